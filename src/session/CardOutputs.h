#pragma once

#include "ReadTypes.h"

#include <CardDisplay.h>
#include <OutputOptions.h>
#include <ThaiNationalID.h>

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ReadSession;
class RecordWriter;

// What shapes one card's outputs; the settings file fills it once, the front end's controls change it.
struct OutputSettings {
    // The log line's and the fill's layout; DataPath is the data folder's box, ReadPhoto the photo switch.
    OutputOptions Options;
    bool AutoSave = false;
    bool RoundAgesUp = false;
    std::array<std::string, 4> CustomText{};
    std::string TemplateText; // the chosen fill template, also the template log layout
};

// The settings file's output settings. documentsFolder stands in for a missing data folder.
OutputSettings LoadOutputSettings(const std::filesystem::path& settingsPath,
                                  const std::filesystem::path& documentsFolder);

// The outputs of the card read last for the clerk: what is shown, logged, saved and printed.
struct CardOutput {
    int ReadId = 0;
    bool HasData = false;
    // The card's record with what the read adds: the ages, the read's date and time, the custom fields.
    ThaiNationalID Record;
    CardDisplay Display;
    std::string LogLine;
    std::vector<std::uint8_t> Photo; // empty when the read gave none
    std::string PhotoPath;           // the temporary photograph for display and printing, or empty
};

// One fill for the front end that types it.
struct FillRequest {
    std::string TemplateText;
    ThaiNationalID Record;
    OutputOptions Options;
    std::vector<std::uint8_t> Photo;
};

// The one owner of what follows a clerk's read (an insertion or the read button): the display fields worked
// out once, the data log's line and the photographs (written off the event loop by a writer thread), the
// temporary photograph, and the fill. Reads for the web link are the link's alone and make none of these.
// The window, the headless agent and any other front end show or type what it hands them.
class CardOutputs : public QObject {
    Q_OBJECT

public:
    explicit CardOutputs(QObject* parent = nullptr);
    // The writer finishes what was handed to it before it goes.
    ~CardOutputs() override;

    // Listens to the session's reads from now on.
    void Attach(ReadSession& session);
    // Removes what a crash left half written in the data folder, before anyone trips over it.
    void TidyDataFolder() const;

    void SetSettings(OutputSettings settings);
    const OutputSettings& Settings() const { return m_settings; }
    void SetAutoSave(bool on) { m_settings.AutoSave = on; }
    void SetReadPhoto(bool on) { m_settings.Options.ReadPhoto = on; }
    void SetDataPath(std::string path) { m_settings.Options.DataPath = std::move(path); }
    void SetCustomText(std::size_t index, std::string text);
    // Works the current card's ages out again (agesChanged) when it has data.
    void SetRoundAgesUp(bool on);
    // Fill Form mode: each read's fill is requested.
    void SetFillActive(bool on) { m_fillActive = on; }
    bool FillActive() const { return m_fillActive; }
    // Keeps the photograph in the private temporary file for display and printing (the window does).
    void SetKeepPhotoFile(bool on);

    // The card read last for the clerk; its record stays while the next card's read has not given its data.
    const CardOutput& Current() const { return m_current; }
    // Nothing is waiting to be written.
    bool Idle() const;

    // "Now" for the read's date, time and ages; tests fix it.
    std::function<ClockReading()> Clock;
    // Whether the display can decode a photograph; a picture it cannot is no photograph. Unset: any is.
    std::function<bool(const std::vector<std::uint8_t>& jpeg)> PictureDecodes;

    // The session's events, as Attach connects them (tests call them directly).
    void CardIdentified(const ReadDescription& read);
    void DataRead(const ReadDescription& read, const ThaiNationalID& record);
    void PhotoRead(const ReadDescription& read, const std::vector<std::uint8_t>& jpeg);
    void ReadFailed(const ReadDescription& read, ReadFailure failure, const std::string& text);

signals:
    // A new card is being read: what was shown of the last one goes.
    void cleared();
    void cardShown(const CardOutput& card);
    void agesChanged(const CardOutput& card);
    void photoShown(const CardOutput& card);
    // The read gave no photograph after its data: error says whether a box (rather than a log line) tells it.
    void photoFailed(const std::string& message, bool error);
    // The card's data cannot be shown or logged; nothing was made of it.
    void dataFailed(const std::string& message);
    // A line that could not be written; photograph = the photograph, else the log line.
    void writeFailed(const std::string& message, bool photograph);
    // Something about where the lines go that did not stop them (a data folder other accounts may read); each
    // warning once per run of the program.
    void writeWarning(const std::string& message);
    // A problem that does not stop the read (the temporary photograph could not be kept).
    void notice(const std::string& message);
    void fillRequested(const FillRequest& fill);

private:
    bool ForClerk(const ReadDescription& read) const { return read.Purpose != ReadPurpose::Link; }
    bool Showing(const ReadDescription& read) const { return m_current.HasData && m_current.ReadId == read.Id; }
    ClockReading Now() const;
    void DropPhoto();
    void RequestFill();

    OutputSettings m_settings;
    ReadSession* m_session = nullptr;
    bool m_fillActive = false;
    bool m_keepPhotoFile = false;
    CardOutput m_current;
    std::unique_ptr<RecordWriter> m_writer;
    std::set<std::string> m_warned;
};
