#include "CardOutputs.h"

#include "ReadSession.h"
#include "RecordWriter.h"

#include <CardError.h>
#include <DataFolder.h>
#include <LogLine.h>
#include <PhotoReader.h>
#include <PortableFile.h>
#include <Settings.h>
#include <TempPhoto.h>

#include <QDateTime>

#include <system_error>

OutputSettings LoadOutputSettings(const std::filesystem::path& settingsPath,
                                  const std::filesystem::path& documentsFolder) {
    const MainSettings main = LoadSettings(settingsPath, documentsFolder);
    const OptionValues options = LoadOptions(settingsPath);
    OutputSettings s;
    s.Options.CIDStyle = options.CIDStyle;
    s.Options.DateStyle = options.DateStyle;
    s.Options.SexForm = options.SexForm;
    s.Options.DataType = options.DataType;
    s.Options.LogStyle = options.LogStyle;
    s.Options.Splitter = options.Splitter;
    s.Options.DataPath = main.Path;
    s.Options.ReadPhoto = main.Picture;
    s.AutoSave = main.AutoSave;
    s.RoundAgesUp = main.YearsOld;
    s.CustomText = main.CustomText;
    s.TemplateText = options.TemplateText;
    return s;
}

CardOutputs::CardOutputs(QObject* parent) : QObject(parent), m_writer(std::make_unique<RecordWriter>()) {
    connect(m_writer.get(), &RecordWriter::writeFailed, this,
            [this](const QString& message, bool photograph) { emit writeFailed(message.toStdString(), photograph); });
    connect(m_writer.get(), &RecordWriter::writeWarning, this, [this](const QString& message) {
        if (m_warned.insert(message.toStdString()).second)
            emit writeWarning(message.toStdString());
    });
}

CardOutputs::~CardOutputs() {
    m_writer.reset();
}

void CardOutputs::Attach(ReadSession& session) {
    m_session = &session;
    connect(&session, &ReadSession::cardIdentified, this,
            [this](const ReadDescription& read) { CardIdentified(read); });
    connect(&session, &ReadSession::dataRead, this,
            [this](const ReadDescription& read, const ThaiNationalID& record) { DataRead(read, record); });
    connect(&session, &ReadSession::photoRead, this,
            [this](const ReadDescription& read, const std::vector<std::uint8_t>& jpeg) { PhotoRead(read, jpeg); });
    connect(&session, &ReadSession::readFailed, this,
            [this](const ReadDescription& read, ReadFailure failure, const std::string& text) {
                ReadFailed(read, failure, text);
            });
}

void CardOutputs::SetSettings(OutputSettings settings) {
    // A change of the rounding also shows the current card's ages anew.
    const bool roundUp = settings.RoundAgesUp;
    settings.RoundAgesUp = m_settings.RoundAgesUp;
    m_settings = std::move(settings);
    SetRoundAgesUp(roundUp);
}

void CardOutputs::SetCustomText(std::size_t index, std::string text) {
    if (index < m_settings.CustomText.size())
        m_settings.CustomText[index] = std::move(text);
}

void CardOutputs::SetKeepPhotoFile(bool on) {
    m_keepPhotoFile = on;
    DropPhoto();
}

void CardOutputs::TidyDataFolder() const {
    RemoveLeftoverTempFiles(DataFolderPath(m_settings.Options.DataPath));
}

bool CardOutputs::Idle() const {
    return m_writer->Idle();
}

ClockReading CardOutputs::Now() const {
    if (Clock)
        return Clock();
    const QDateTime now = QDateTime::currentDateTime();
    return ClockReading{CalendarDate{now.date().year(), now.date().month(), now.date().day()}, now.time().hour(),
                        now.time().minute()};
}

void CardOutputs::SetRoundAgesUp(bool on) {
    if (on == m_settings.RoundAgesUp)
        return;
    m_settings.RoundAgesUp = on;
    if (!m_current.HasData)
        return;
    try {
        std::string ageAtIssue, ageNow;
        MakeAges(m_current.Record, on, Now().today, ageAtIssue, ageNow);
        m_current.Record.AgeAtIssue = m_current.Display.ageAtIssue = ageAtIssue;
        m_current.Record.AgeNow = m_current.Display.ageNow = ageNow;
    } catch (const CardError& e) {
        emit dataFailed(e.what());
        return;
    }
    emit agesChanged(m_current);
}

// A card of any known kind clears what was shown and the last photograph; one that cannot be told apart
// leaves them. The last card's record stays until this one's data has come, so that a read cancelled on
// the way leaves nothing half read.
void CardOutputs::CardIdentified(const ReadDescription& read) {
    if (!ForClerk(read) || read.CardType < 0)
        return;
    DropPhoto();
    m_current.ReadId = read.Id;
    m_current.HasData = false;
    m_current.LogLine.clear();
    emit cleared();
}

// Everything is worked out before anything is shown or written: a field that cannot be converted
// leaves the last card's outputs as they were.
void CardOutputs::DataRead(const ReadDescription& read, const ThaiNationalID& record) {
    if (!ForClerk(read))
        return;
    CardOutput card;
    card.ReadId = read.Id;
    card.HasData = true;
    try {
        const OutputOptions& o = m_settings.Options;
        card.Display = MakeCardDisplay(record, DisplayOptions{o.CIDStyle, o.DateStyle, m_settings.RoundAgesUp}, Now());
        card.Record = record;
        card.Record.AgeAtIssue = card.Display.ageAtIssue;
        card.Record.AgeNow = card.Display.ageNow;
        card.Record.ReadDate = card.Display.readDate;
        card.Record.ReadTime = card.Display.readTime;
        card.Record.Custom1 = m_settings.CustomText[0];
        card.Record.Custom2 = m_settings.CustomText[1];
        card.Record.Custom3 = m_settings.CustomText[2];
        card.Record.Custom4 = m_settings.CustomText[3];
        card.LogLine = BuildLogLine(card.Record, o, m_settings.TemplateText);
    } catch (const CardError& e) {
        emit dataFailed(e.what());
        return;
    }
    m_current = std::move(card);
    emit cardShown(m_current);
    if (m_settings.AutoSave)
        m_writer->AppendLog(DataFolderPath(m_settings.Options.DataPath), m_current.LogLine,
                            m_settings.Options.LogStyle);
    const bool photoFollows = m_session != nullptr ? m_session->Settings().ReadPhoto : m_settings.Options.ReadPhoto;
    if (!photoFollows)
        RequestFill();
}

void CardOutputs::PhotoRead(const ReadDescription& read, const std::vector<std::uint8_t>& jpeg) {
    if (!ForClerk(read) || !Showing(read))
        return;
    if (PictureDecodes && !PictureDecodes(jpeg)) {
        DropPhoto();
        emit photoFailed(PhotoNotDecodedText, true);
        RequestFill();
        return;
    }
    DropPhoto();
    m_current.Photo = jpeg;
    if (m_keepPhotoFile) {
        try {
            m_current.PhotoPath = PathText(SaveTempPhoto(jpeg));
        } catch (const std::system_error& e) {
            // Shown, saved and typed still; only printing goes without it.
            emit notice(e.what());
        }
    }
    emit photoShown(m_current);
    if (m_settings.AutoSave)
        m_writer->SavePhoto(m_settings.Options.DataPath, m_current.Record.CID, jpeg);
    RequestFill();
}

void CardOutputs::ReadFailed(const ReadDescription& read, ReadFailure failure, const std::string& text) {
    if (!ForClerk(read) || !read.DataRead || !Showing(read))
        return;
    if (failure != ReadFailure::Photo && failure != ReadFailure::Exchange)
        return;
    // No photograph from this read; the data came through, so the form is still filled.
    DropPhoto();
    emit photoFailed(text, failure == ReadFailure::Photo);
    RequestFill();
}

void CardOutputs::DropPhoto() {
    if (!m_current.PhotoPath.empty() || m_keepPhotoFile)
        DeleteTempPhoto();
    m_current.Photo.clear();
    m_current.PhotoPath.clear();
}

void CardOutputs::RequestFill() {
    if (!m_fillActive)
        return;
    emit fillRequested(FillRequest{m_settings.TemplateText, m_current.Record, m_settings.Options, m_current.Photo});
}
