#pragma once

#include "MainWindowUi.h"

#include <QDateTime>
#include <QMainWindow>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <CardConsole.h>
#include <CardOutputs.h>
#include <ReadSession.h>
#include <SettingsFile.h>
#include <ThaiNationalID.h>

class QMessageBox;
class AboutDialog;
class TemplateDesignerDialog;
class OptionsDialog;
class FillExecutor;
class FillFormEngine;
class QSystemTrayIcon;
class WebLinkHost;

// The main window: a view of the read session. It shows what the session and the owner of a read's
// outputs (CardOutputs: the display fields, the data log, the photographs, the fill) hand it, types the
// fills it is asked for and prints; its read button and options call the session. Decoding, formatting,
// the read and the smart-card layer live in their libraries.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // An empty settings path means the one the program finds for itself (SettingsFilePath).
    explicit MainWindow(std::filesystem::path settingsPath = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindowUi ui;
    std::filesystem::path SettingsPath;
    // Created by the program body after this window, in this order; not owned here.
    AboutDialog* aboutDialog = nullptr;
    TemplateDesignerDialog* templateDesigner = nullptr;
    OptionsDialog* optionsDialog = nullptr;
    // Owns the smart-card layer; reset it to stop watching readers before the window goes.
    std::unique_ptr<ReadSession> Session;
    bool Activated = false;
    // What follows each of the clerk's reads.
    CardOutputs& Outputs() { return *m_outputs; }
    // The card shown (the record with its ages, read date and time, custom fields) and its photograph.
    const ThaiNationalID& CardData() const { return m_outputs->Current().Record; }
    const std::string& PhotoPath() const { return m_outputs->Current().PhotoPath; }
    const std::vector<std::uint8_t>& PhotoJpeg() const { return m_outputs->Current().Photo; }

    // Shared option values; the settings file fills them.
    int CIDStyle = 0;
    int DateStyle = 0;
    int LogStyle = 0;
    int SexForm = 0;
    int DataType = 0;
    bool AutoFill = false;
    std::string Splitter = ",";

    // The one clock of the window, so that tests can fix "today".
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    int RunMode() const;

    // Card channel.
    void AddLog(const QString& text);
    void UpdateButtons();
    void SyncReaderList();
    void ConnectShared();
    void DisconnectCard();
    void TransmitCommand();

    // Readers. A card in any reader is read, one at a time; a pinned reader (the READER option)
    // is the only one read.
    bool IsReaderInUse(const std::string& name) const;
    std::string ReadingReader() const { return m_reader; }
    bool ReadInProgress() const;
    std::vector<std::string> ReaderNames() const;

    // What the session reports.
    void ReaderFound(const std::string& name);
    void ReaderRemoved(const std::string& name);
    void CardInserted(const std::string& name, const std::vector<std::uint8_t>& atr);
    void CardRemoved(const std::string& name);
    void ReadStarted(const ReadDescription& read);
    void CardIdentified(const ReadDescription& read);
    void ReadFailed(const ReadDescription& read, ReadFailure failure, const std::string& text);
    void ReadEnded(const ReadDescription& read, ReadState state);
    // What the outputs hand over.
    void ShowCardOutput(const CardOutput& card);
    void ShowPhoto(const CardOutput& card);

    // Read workflow.
    void StartRead();
    void StartRead(const std::string& readerName);
    void ReadButtonClicked() { StartRead(); }
    void ClearCard();
    // Log lines or photographs still being written, or a box open or waiting to open.
    bool OutputsPending() const { return !m_outputs->Idle() || !m_boxes.empty() || m_openBox != nullptr; }

    // Display fields, QR code, custom fields and remark.
    void ShowQR(const QString& text, const QLabel* heading);

    // Printing.
    void Print();

    // Outputs: data log, saved photographs, Fill Form. The controls' values reach the outputs at once.
    OutputSettings MakeOutputSettings() const;
    void SyncOutputs();
    bool FillFormActive() const;
    void TypeTemplate(const FillRequest& fill);
    // A fill is being typed.
    bool FillFormBusy() const;
    void FillFormButtonClicked();
    void EnterFillFormMode();
    void LeaveFillFormMode();
    void QuitFromTray();
    QSystemTrayIcon* trayIcon = nullptr;
    // Ends the program after a confirmed quit from the tray; tests replace it.
    std::function<void()> QuitProgram;
    // How long an error stays on screen as a tray notification in Fill Form mode.
    static constexpr int ErrorNotificationMs = 10000;
    bool WasManual = false;
    void EditPhotoRemark();
    void RoundAgeToggled();

    // Window and toggles.
    void Initialize();
    void LoadSettings();
    void UseCardService(const std::string& pcscLibrary);
    void LoadOptions();
    // Disables the controls of the settings the administrator locked.
    void ShowLocks();
    SaveResult SaveSettings();
    WebLinkHost& WebLink() { return *m_webLink; }
    void ShowAbout();
    void ShowOptions();
    void StartOnFirstShow();
    bool ConfirmClose();
    void ToggleReadMode();
    void SaveToLogToggled();
    void ReadPhotoToggled();
    void ChooseDataFolder();

    void SetStatusPanel(int index, const QString& text);
    QString StatusPanel(int index) const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowError(const QString& message);
    void ShowNotAnIdCard(int cardType);
    void OpenBox(const QString& title, const QString& text, const QString& button);
    void OpenNextBox();
    void ConnectSession();
    std::string ActiveReader() const;
    std::string ChannelReader() const;
    void AnnounceCard(const std::string& name, const std::vector<std::uint8_t>& atr);
    void ShowReaderPanel();

    std::string m_reader;       // the reader read last, or being read
    std::string m_templateText; // the chosen fill template's text
    bool m_fillFormMode = false;
    struct PendingBox {
        QString title, text, button;
    };
    std::deque<PendingBox> m_boxes;
    QMessageBox* m_openBox = nullptr;
    std::unique_ptr<CardOutputs> m_outputs;
    std::unique_ptr<CardConsole> m_console;

    // Serves the local web link when the settings enable it.
    void StartWebLink();
    std::unique_ptr<WebLinkHost> m_webLink;
    std::unique_ptr<FillExecutor> m_fillExecutor;
    std::unique_ptr<FillFormEngine> m_fillForm;
    bool m_closeConfirmed = false;
};
