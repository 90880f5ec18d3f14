#pragma once

#include "Form1Ui.h"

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

#include <CardCommands.h>
#include <SettingsFile.h>
#include <ThaiNationalID.h>

class TPCSC;
class TfrmAbout;
class TfrmMacro;
class TfrmOption;
class FillExecutor;
class FillFormEngine;
class QSystemTrayIcon;
class TPCSCReader;
class WebLinkHost;
struct OutputOptions;

// The main window: the card channel, the card events and the read workflow. Decoding,
// formatting and the smart-card layer live in their libraries; this class wires them
// to the widgets.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // An empty settings path means the one the program finds for itself (SettingsFilePath).
    explicit TForm1(std::filesystem::path settingsPath = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    Form1Ui ui;
    std::filesystem::path SettingsPath;
    // Created by the program body after this window, in this order; not owned here.
    TfrmAbout* frmAbout = nullptr;
    TfrmMacro* frmMacro = nullptr;
    TfrmOption* frmOption = nullptr;
    std::unique_ptr<TPCSC> PCSC;
    bool Activated = false;
    QTimer Timer1;
    QTimer Timer2;
    ThaiNationalID CardData;
    std::string TemplateText;
    std::string LogLine;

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
    bool SendAPDU(std::string& response, const std::string& command);
    void ConnectSharedButtonClick();
    void DisconnectButtonClick();
    void TransmitButtonClick();
    void AppIdle();

    // Reader and card events.
    void PCSCReaderFound(TPCSC& sender, const std::string& name);
    void PCSCReaderRemoved(TPCSC& sender, const std::string& name);
    void PCSCReaderStateChange(TPCSC& sender, const std::string& name);
    void PCSCCardInserted(TPCSC& sender, const std::string& name, const std::vector<std::uint8_t>& atr);
    void PCSCCardRemoved(TPCSC& sender, const std::string& name);
    void PCSCCardError(TPCSC& sender, const std::string& name);

    // Readers. A card in any reader is read, one at a time; a pinned reader (the READER option)
    // is the only one read.
    bool IsReaderInUse(const std::string& name) const;
    std::string ReadingReader() const { return m_reader; }
    bool ReadInProgress() const { return m_reading; }
    std::vector<std::string> ReaderNames() const;

    // Read workflow.
    void StartRead();
    void StartRead(const std::string& readerName);
    void btnStartClick() { StartRead(); }
    void ShowCard(bool clear);
    bool ReadCardData();
    void ReadPhoto();
    std::string PhotoPath; // the photograph of the last read, for printing

    // Display fields, QR code, custom fields and remark.
    void ShowQR(const QString& text, const QLabel* heading);

    // Printing.
    void btPrintClick();

    // Outputs: data log, saved photographs, Fill Form.
    OutputOptions MakeOutputOptions() const;
    bool FillFormActive() const;
    void TypeTemplate(const std::string& templateText);
    void btnFillformClick();
    void EnterFillFormMode();
    void myTrayDblClick();
    void TrayQuitClick();
    QSystemTrayIcon* myTray = nullptr;
    // Ends the program after a confirmed quit from the tray; tests replace it.
    std::function<void()> QuitProgram;
    // How long an error stays on screen as a tray notification in Fill Form mode.
    static constexpr int ErrorNotificationMs = 10000;
    bool WasManual = false;
    std::vector<std::uint8_t> PhotoJpeg; // the photograph of the last read, for pasting
    void picREMDblClick();
    void ckAgeChange();
    void Timer1Timer();
    void Timer2Timer();

    // Window and toggles.
    void FormCreate();
    void LoadSettings();
    void LoadOptions();
    SaveResult SaveSettings();
    WebLinkHost& WebLink() { return *m_webLink; }
    void btInfoClick();
    void btnOptionClick();
    void FormActivate();
    bool FormCloseQuery();
    void btRUNClick();
    void btAutoSaveClick();
    void btReadPicClick();
    void btnSelFolderClick();

    void SetStatusPanel(int index, const QString& text);
    QString StatusPanel(int index) const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowError(const QString& message);
    void ShowPhotoFailure(const QString& message, bool showError);
    void WatchIdle();
    TPCSCReader* ActiveReader() const;
    TPCSCReader* ChannelReader() const;
    std::string NewestCardReader() const;
    void AnnounceCard(const std::string& name, const std::vector<std::uint8_t>& atr);
    void EndRead(bool dataRead);
    void ReadWaitingCards();
    void ShowReaderPanel();

    std::string m_reader;   // the reader read last, or being read
    bool m_reading = false; // from the connect of step 1 to the end of the last step
    std::string m_pinnedReader;
    std::vector<std::string> m_cardOrder; // readers holding a card, oldest insertion first
    std::deque<std::string> m_waiting;    // cards that arrived during a read, read after it
    bool m_fillFormMode = false;

    void StartWebLink();
    std::unique_ptr<WebLinkHost> m_webLink;
    std::unique_ptr<FillExecutor> m_fillExecutor;
    std::unique_ptr<FillFormEngine> m_fillForm;
    bool m_idleScheduled = false;
    bool m_closeConfirmed = false;
    // Chosen from the ATR when the card goes in; steps 2 and 3 fetch every 61xx answer with it.
    std::string_view m_getResponsePrefix = GetResponsePrefix;
};
