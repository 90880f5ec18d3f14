#include "MainWindow.h"

#include "AboutWindow.h"
#include "OptionsWindow.h"
#include "TemplateDesigner.h"
#include "WebLinkHost.h"

#include <Settings.h>
#include <SettingsPath.h>

#include <CardCommands.h>
#include <CardDisplay.h>
#include <CardError.h>
#include <CardReader.h>
#include <CardText.h>
#include <FieldDecoding.h>
#include <DataLog.h>
#include <FillExecutor.h>
#include <FillFormEngine.h>
#include <HexText.h>
#include <LogLine.h>
#include <OutputOptions.h>
#include <PhotoStore.h>
#include <PlatformFillExecutor.h>
#include <PhotoReader.h>
#include <TempPhoto.h>
#include <PCSC.h>
#include <ResultTexts.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <ReportPreview.h>
#include <QInputDialog>
#include <QMenu>
#include <QShowEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace {

QString Hex8(LONG code) {
    return QStringLiteral("%1").arg(static_cast<std::uint32_t>(code), 8, 16, QLatin1Char('0')).toUpper();
}

QString Failure(const char* format, LONG code) {
    return QString::fromUtf8(format).arg(Hex8(code),
                                         QString::fromStdString(ErrorText(static_cast<std::uint32_t>(code))));
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TForm1::TForm1(std::filesystem::path settingsPath, QWidget* parent)
    : QMainWindow(parent),
      SettingsPath(settingsPath.empty() ? SettingsFilePath(QCoreApplication::applicationFilePath().toStdString())
                                        : std::move(settingsPath)) {
    ui.setupUi(this);

    Timer1.setSingleShot(true);
    Timer1.setInterval(1000);
    Timer2.setSingleShot(true);
    Timer2.setInterval(500);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(&Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });

    connect(ui.btRUN, &QToolButton::clicked, this, [this] { btRUNClick(); });
    connect(ui.btAutoSave, &QToolButton::clicked, this, [this] { btAutoSaveClick(); });
    connect(ui.btReadPic, &QToolButton::clicked, this, [this] { btReadPicClick(); });
    connect(ui.btnSelFolder, &QAbstractButton::clicked, this, [this] { btnSelFolderClick(); });
    connect(ui.btnStart, &QAbstractButton::clicked, this, [this] { btnStartClick(); });
    connect(ui.DisconnectButton, &QAbstractButton::clicked, this, [this] { DisconnectButtonClick(); });
    connect(ui.ConnectSharedButton, &QAbstractButton::clicked, this, [this] { ConnectSharedButtonClick(); });
    connect(ui.TransmitButton, &QAbstractButton::clicked, this, [this] { TransmitButtonClick(); });
    connect(ui.CommandComboBox, &QComboBox::editTextChanged, this, [this] { UpdateButtons(); });
    connect(ui.ckAge, &QCheckBox::toggled, this, [this] { ckAgeChange(); });

    // A click on a value shows it as a QR code, with the field's heading under it.
    const std::pair<ClickableLabel*, QLabel*> qrFields[] = {
        {ui.lbNID, ui.Label4},      {ui.lbTName, ui.Label2}, {ui.lbEName, ui.Label3},   {ui.lbBirth1, ui.Label5},
        {ui.lbBirth2, ui.Label6},   {ui.lbIssue, ui.Label9}, {ui.lbIssue2, ui.Label10}, {ui.lbExpire, ui.Label11},
        {ui.lbExpire2, ui.Label12}, {ui.lbSex, ui.Label14},  {ui.lbSex2, ui.Label13},
    };
    for (const auto& [value, heading] : qrFields)
        connect(value, &ClickableLabel::clicked, this,
                [this, value = value, heading = heading] { ShowQR(value->text(), heading); });
    // The whole one-line address, not just the first display line.
    connect(ui.lbAddr1, &ClickableLabel::clicked, this, [this] { ShowQR(Q(CardData.FullAddress), ui.Label7); });
    const std::pair<QCheckBox*, QLineEdit*> customFields[] = {{ui.ckCust1, ui.txtCustom1},
                                                              {ui.ckCust2, ui.txtCustom2},
                                                              {ui.ckCust3, ui.txtCustom3},
                                                              {ui.ckCust4, ui.txtCustom4}};
    for (const auto& [check, edit] : customFields)
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    connect(ui.picREM, &ClickableLabel::doubleClicked, this, [this] { picREMDblClick(); });
    connect(ui.btPrint, &QToolButton::clicked, this, [this] { btPrintClick(); });
    connect(ui.btInfo, &QToolButton::clicked, this, [this] { btInfoClick(); });
    connect(ui.btnOption, &QToolButton::clicked, this, [this] { btnOptionClick(); });

    myTray = new QSystemTrayIcon(ui.ImageList1.at(2), this);
    myTray->setObjectName(QStringLiteral("myTray"));
    myTray->setToolTip(QStringLiteral("VELUNAR fill form mode"));
    // Trays that speak StatusNotifierItem over D-Bus report only single activations, never a
    // double click: either brings the window back, and the menu offers it too.
    connect(myTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            myTrayDblClick();
    });
    auto* trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("myTrayMenu"));
    trayMenu->addAction(QStringLiteral("เปิดหน้าต่างโปรแกรม (Show window)"), this, [this] { myTrayDblClick(); })
        ->setObjectName(QStringLiteral("actTrayShow"));
    trayMenu->addAction(QStringLiteral("ออกจากโปรแกรม (Quit)"), this, [this] { TrayQuitClick(); })
        ->setObjectName(QStringLiteral("actTrayQuit"));
    myTray->setContextMenu(trayMenu);
    QuitProgram = [] { QCoreApplication::quit(); };
    connect(ui.btnFillform, &QToolButton::clicked, this, [this] { btnFillformClick(); });
    m_fillExecutor = CreatePlatformFillExecutor();
    if (m_fillExecutor)
        m_fillForm = std::make_unique<FillFormEngine>(*m_fillExecutor);

    FormCreate();
    StartWebLink();
}

TForm1::~TForm1() = default;

// The local web link only hears of the window's card events and reads; it never drives the window
// except to read the card in the reader again, as the read button would.
void TForm1::StartWebLink() {
    m_webLink = std::make_unique<WebLinkHost>(*this, SettingsPath, *myTray);
    m_webLink->FillFormActive = [this] { return FillFormActive(); };
    m_webLink->ReaderBeingRead = [this] { return m_reader; };
    m_webLink->Log = [this](const QString& line) { AddLog(line); };
    // The card that went in last is read again on its open connection: closing it first would
    // make the card "available" again, which is reported as a new card and read twice.
    m_webLink->OnReadRequested = [this] {
        if (m_reading || !ui.TBar->isEnabled())
            return; // a read is under way: its result goes to every client anyway
        if (const std::string newest = NewestCardReader(); !newest.empty())
            StartRead(newest);
        else
            m_webLink->ReadFailed("no card in the reader");
    };
    m_webLink->Reload();
}

int TForm1::RunMode() const {
    return ui.btRUN->property("Tag").toInt();
}

void TForm1::SetStatusPanel(int index, const QString& text) {
    QLabel* panels[] = {ui.sBarPanel0, ui.sBarPanel1, ui.sBarPanel2};
    panels[index]->setText(text);
}

QString TForm1::StatusPanel(int index) const {
    const QLabel* panels[] = {ui.sBarPanel0, ui.sBarPanel1, ui.sBarPanel2};
    return panels[index]->text();
}

// ---- Window lifecycle ------------------------------------------------------------

void TForm1::FormCreate() {
    const QString caption = QStringLiteral("VELUNAR 2.1") + QStringLiteral(" : โปรแกรมอ่านบัตรประชาชนไทย");
    setWindowTitle(caption);
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(caption);
    WatchIdle();
    ui.LogMemo->clear();
    ShowCard(true);
    SetStatusPanel(0, QStringLiteral("No Smartcard Reader installed."));
    ui.lbQRinfo->setText(QStringLiteral("VELUNAR"));
    Activated = false;

    LoadSettings();
    // What a crash left half written in the data folder goes now, before anyone trips over it.
    RemoveLeftoverTempFiles(DataFolderPath(ui.txtDataPath->text().toStdString()));
    PCSC = std::make_unique<TPCSC>();
    UpdateButtons();
    LoadOptions();
}

void TForm1::LoadSettings() {
    const MainSettings s =
        ::LoadSettings(SettingsPath, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    // Set the opposite mode, then toggle: a stored 0 starts Manual, anything else Automatic.
    ui.btRUN->setProperty("Tag", s.RunMode == 0 ? 1 : 0);
    btRUNClick();
    ui.btAutoSave->setChecked(s.AutoSave);
    ui.btAutoSave->setToolTip(QStringLiteral("บันทึกลงไฟล์ ") +
                              (s.AutoSave ? QStringLiteral("- เปิด") : QStringLiteral("- ปิด")));
    ui.btReadPic->setChecked(s.Picture);
    ui.btReadPic->setToolTip(QStringLiteral("อ่านข้อมูลภาพถ่าย ") +
                             (s.Picture ? QStringLiteral("- เปิด") : QStringLiteral("- ปิด")));
    ui.btnFillform->setProperty("Tag", s.Template);
    ui.btnFillform->setEnabled(!s.TemplateText.empty());
    ui.ckAge->setChecked(s.YearsOld);
    QCheckBox* checks[] = {ui.ckCust1, ui.ckCust2, ui.ckCust3, ui.ckCust4};
    QLineEdit* edits[] = {ui.txtCustom1, ui.txtCustom2, ui.txtCustom3, ui.txtCustom4};
    for (std::size_t i = 0; i < 4; ++i) {
        checks[i]->setChecked(s.Custom[i]);
        edits[i]->setText(Q(s.CustomText[i]));
    }
    ui.picREM->setText(Q(s.Remark));
    ui.txtDataPath->setText(Q(s.Path));
}

void TForm1::LoadOptions() {
    const OptionValues o = ::LoadOptions(SettingsPath);
    ui.btnFillform->setProperty("Tag", o.Template);
    ui.btnFillform->setEnabled(!o.TemplateText.empty());
    CIDStyle = o.CIDStyle;
    DateStyle = o.DateStyle;
    LogStyle = o.LogStyle;
    Splitter = o.Splitter;
    DataType = o.DataType;
    AutoFill = o.AutoFill;
    SexForm = o.SexForm;
    Timer1.setInterval(o.ReadDelay);
    Timer2.setInterval(o.PhotoDelay);
    m_pinnedReader = o.Reader;
    if (PCSC) {
        ShowReaderPanel();
        UpdateButtons();
    }
}

SaveResult TForm1::SaveSettings() {
    MainSettings s;
    s.RunMode = RunMode();
    s.AutoSave = ui.btAutoSave->isChecked();
    s.Picture = ui.btReadPic->isChecked();
    s.YearsOld = ui.ckAge->isChecked();
    const QCheckBox* checks[] = {ui.ckCust1, ui.ckCust2, ui.ckCust3, ui.ckCust4};
    const QLineEdit* edits[] = {ui.txtCustom1, ui.txtCustom2, ui.txtCustom3, ui.txtCustom4};
    for (std::size_t i = 0; i < 4; ++i) {
        s.Custom[i] = checks[i]->isChecked();
        s.CustomText[i] = edits[i]->text().toStdString();
    }
    s.Path = ui.txtDataPath->text().toStdString();
    s.Remark = ui.picREM->text().toStdString();
    return ::SaveSettings(SettingsPath, s);
}

void TForm1::btInfoClick() {
    if (frmAbout != nullptr)
        frmAbout->exec();
}

void TForm1::btnOptionClick() {
    if (frmOption != nullptr)
        frmOption->exec();
    LoadOptions();
    m_webLink->Reload();
}

// The toolkit has no "application idle" hook: each time the event loop is about to
// wait, one queued card event is dispatched by a queued call. Modal dialogs run the
// same dispatcher, so events keep arriving while they are open.
void TForm1::WatchIdle() {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr)
        return;
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        // Card events wait while a fill is being delivered: nothing may slip in between.
        if (m_idleScheduled || !PCSC || !PCSC->HasPendingEvents() || (m_fillForm && m_fillForm->Busy()))
            return;
        m_idleScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_idleScheduled = false;
                AppIdle();
            },
            Qt::QueuedConnection);
    });
}

void TForm1::AppIdle() {
    if (!PCSC || !PCSC->Valid)
        return;
    try {
        PCSC->ProcessEvents();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// A window manager may refuse to activate the window (focus-stealing prevention, a second
// screen, a start from a script): readers and cards are watched from the first showing on.
void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!Activated && !event->spontaneous())
        QMetaObject::invokeMethod(
            this, [this] { FormActivate(); }, Qt::QueuedConnection);
}

void TForm1::FormActivate() {
    if (Activated)
        return;
    Activated = true;
    // Automatic Fill Form belongs to the start of the program only: returning from the tray, the
    // About window or the options must not enter the mode again.
    if (AutoFill && ui.btnFillform->isEnabled())
        QMetaObject::invokeMethod(
            this, [this] { EnterFillFormMode(); }, Qt::QueuedConnection);
    if (!PCSC->Valid) {
        AddLog(QStringLiteral("ERROR! Smartcard Service not found."));
        return;
    }
    AddLog(QStringLiteral("Windows Smartcard Service Ready."));
    PCSC->OnReaderFound = [this](TPCSC& s, const std::string& n) { PCSCReaderFound(s, n); };
    PCSC->OnReaderRemoved = [this](TPCSC& s, const std::string& n) { PCSCReaderRemoved(s, n); };
    PCSC->OnReaderStateChange = [this](TPCSC& s, const std::string& n) { PCSCReaderStateChange(s, n); };
    PCSC->OnCardInserted = [this](TPCSC& s, const std::string& n, const std::vector<std::uint8_t>& atr) {
        PCSCCardInserted(s, n, atr);
    };
    PCSC->OnCardRemoved = [this](TPCSC& s, const std::string& n) { PCSCCardRemoved(s, n); };
    PCSC->OnCardError = [this](TPCSC& s, const std::string& n) { PCSCCardError(s, n); };
    PCSC->Start();
}

bool TForm1::FormCloseQuery() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Please Confirm"),
                    QStringLiteral("ท่านต้องการออกจากโปรแกรม ใช่หรือไม่ ?"), QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(QStringLiteral("ใช่"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("ไม่ใช่"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() != yes)
        return false;
    // The program closes either way; the user hears once that the settings were not kept.
    if (const SaveResult saved = SaveSettings(); !saved)
        QMessageBox::warning(this, QStringLiteral("ข้อผิดพลาด"), QString::fromStdString(SettingsNotSavedText(saved)));
    DisconnectButtonClick();
    return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_closeConfirmed || FormCloseQuery()) {
        m_closeConfirmed = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::btRUNClick() {
    const int mode = RunMode() == 0 ? 1 : 0;
    ui.btRUN->setProperty("Tag", mode);
    ui.SetToolImage(ui.btRUN, mode);
    ui.btnStart->setVisible(mode == 0);
    ui.btRUN->setToolTip(QStringLiteral("โหมดการทำงาน ") +
                         (mode == 1 ? QStringLiteral("- Automatic") : QStringLiteral("- Manual")));
}

void TForm1::btAutoSaveClick() {
    const bool on = ui.btAutoSave->isChecked();
    AddLog(on ? QStringLiteral("Auto save file - ON") : QStringLiteral("Auto save file - OFF"));
    ui.btAutoSave->setToolTip(QStringLiteral("บันทึกลงไฟล์ ") + (on ? QStringLiteral("- เปิด") : QStringLiteral("- ปิด")));
}

void TForm1::btReadPicClick() {
    const bool on = ui.btReadPic->isChecked();
    ui.btReadPic->setToolTip(QStringLiteral("อ่านข้อมูลภาพถ่าย ") +
                             (on ? QStringLiteral("- เปิด") : QStringLiteral("- ปิด")));
}

void TForm1::btnSelFolderClick() {
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), ui.txtDataPath->text());
    if (!chosen.isEmpty())
        ui.txtDataPath->setText(QDir::toNativeSeparators(chosen));
    QString path = ui.txtDataPath->text();
    if (path.endsWith(QDir::separator()) && path.size() > 1)
        path.chop(1);
    ui.txtDataPath->setText(path);
}

// ---- Card channel ----------------------------------------------------------------

void TForm1::AddLog(const QString& text) {
    ui.LogMemo->appendPlainText(text);
}

void TForm1::UpdateButtons() {
    ui.ConnectSharedButton->setEnabled(false);
    ui.btnStart->setEnabled(false);
    ui.DisconnectButton->setEnabled(false);
    ui.CommandComboBox->setEnabled(false);
    ui.TransmitButton->setEnabled(false);
    TPCSCReader* reader = ChannelReader();
    if (reader == nullptr)
        return;
    const bool cardThere = reader->State == TReaderState::rsAvailable || reader->State == TReaderState::rsExclusive ||
                           reader->State == TReaderState::rsShared;
    if (cardThere && !reader->Connected())
        ui.ConnectSharedButton->setEnabled(true);
    if (reader->Connected()) {
        ui.DisconnectButton->setEnabled(true);
        ui.CommandComboBox->setEnabled(true);
        ui.TransmitButton->setEnabled(ui.CommandComboBox->currentText().trimmed().size() > 1);
    }
    ui.btnStart->setEnabled(ui.ConnectSharedButton->isEnabled() && !m_reading);
}

void TForm1::SyncReaderList() {
    for (int i = ui.ReaderListBox->count() - 1; i >= 0; --i)
        if (PCSC->FindReader(ui.ReaderListBox->item(i)->text().toStdString()) == nullptr)
            delete ui.ReaderListBox->takeItem(i);
    for (const auto& [name, reader] : PCSC->Readers)
        if (ui.ReaderListBox->findItems(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
            ui.ReaderListBox->addItem(Q(name));
}

std::vector<std::string> TForm1::ReaderNames() const {
    std::vector<std::string> names;
    if (PCSC)
        for (const auto& [name, reader] : PCSC->Readers)
            names.push_back(name);
    return names;
}

namespace {
bool HoldsCard(const TPCSCReader& reader) {
    return reader.State == TReaderState::rsAvailable || reader.State == TReaderState::rsExclusive ||
           reader.State == TReaderState::rsShared;
}
} // namespace

TPCSCReader* TForm1::ActiveReader() const {
    return m_reader.empty() ? nullptr : PCSC->FindReader(m_reader);
}

// The reader that the read button and the APDU console work on: the one being read while a read
// runs, otherwise the one whose card went in last, otherwise the one read last.
TPCSCReader* TForm1::ChannelReader() const {
    if (!m_reading)
        if (const std::string newest = NewestCardReader(); !newest.empty())
            return PCSC->FindReader(newest);
    return ActiveReader();
}

std::string TForm1::NewestCardReader() const {
    for (auto it = m_cardOrder.rbegin(); it != m_cardOrder.rend(); ++it)
        if (const TPCSCReader* reader = PCSC->FindReader(*it); reader && IsReaderInUse(*it) && HoldsCard(*reader))
            return *it;
    return {};
}

bool TForm1::SendAPDU(std::string& response, const std::string& command) {
    TPCSCReader* reader = ActiveReader();
    if (reader == nullptr)
        return false;
    std::vector<std::uint8_t> received;
    std::uint16_t statusWord = 0;
    const LONG rc = reader->Transmit(HexToBytes(command), received, statusWord);
    if (rc != SCARD_S_SUCCESS) {
        AddLog(Failure("Command Transmit failed with error code %1 (%2)", rc));
        return false;
    }
    response = ResponseText(received, statusWord);
    return true;
}

void TForm1::ConnectSharedButtonClick() {
    TPCSCReader* reader = ChannelReader();
    if (reader != nullptr) {
        m_reader = reader->Name;
        const LONG rc = reader->Connect(SCARD_SHARE_SHARED);
        if (rc != SCARD_S_SUCCESS)
            AddLog(Failure("Card connect failed with error code %1 (%2)", rc));
        else
            AddLog(QStringLiteral("Step 1 Card Connected."));
    }
    UpdateButtons();
}

void TForm1::DisconnectButtonClick() {
    TPCSCReader* reader = ActiveReader();
    if (reader != nullptr) {
        const LONG rc = reader->Disconnect(SCARD_UNPOWER_CARD);
        if (rc != SCARD_S_SUCCESS)
            AddLog(Failure("Card Disconnect failed with error code %1 (%2)", rc));
        else
            AddLog(QStringLiteral("Card Disconnected."));
    }
    UpdateButtons();
    ui.DisconnectButton->hide();
}

void TForm1::TransmitButtonClick() {
    TPCSCReader* reader = ChannelReader();
    if (reader == nullptr)
        return;
    const std::vector<std::uint8_t> command = HexToBytes(ui.CommandComboBox->currentText().toStdString());
    AddLog(QStringLiteral("Sending APDU to card: ") + Q(BytesToHex(command)));
    std::vector<std::uint8_t> received;
    std::uint16_t statusWord = 0;
    const LONG rc = reader->Transmit(command, received, statusWord);
    if (rc != SCARD_S_SUCCESS) {
        AddLog(Failure("SCardTransmit failed with error code %1 (%2)", rc));
        return;
    }
    AddLog(QStringLiteral("SCardTransmit succeeded."));
    AddLog(QStringLiteral("Card response status word: %1 (%2)")
               .arg(QStringLiteral("%1").arg(statusWord, 4, 16, QLatin1Char('0')).toUpper(),
                    Q(StatusWordText(statusWord))));
    if (!received.empty())
        AddLog(QStringLiteral("Card response data: ") + Q(CardText(HexToText(BytesToHex(received)))));
}

void TForm1::PCSCReaderFound(TPCSC&, const std::string& name) {
    SyncReaderList();
    if (!m_reading)
        SetStatusPanel(0, Q(name));
    ShowReaderPanel();
}

void TForm1::PCSCReaderRemoved(TPCSC&, const std::string& name) {
    std::erase(m_cardOrder, name);
    std::erase(m_waiting, name);
    SyncReaderList();
    if (name == m_reader || PCSC->Readers.empty()) {
        SetStatusPanel(1, QString());
        SetStatusPanel(2, QString());
    }
    SetStatusPanel(0, PCSC->Readers.empty() ? QStringLiteral("No Smartcard Reader installed.")
                                            : Q(PCSC->Readers.front().first));
    ShowReaderPanel();
    UpdateButtons();
}

// A pinned reader that is not attached is named in the first panel rather than another being read.
void TForm1::ShowReaderPanel() {
    if (!m_pinnedReader.empty() && PCSC->FindReader(m_pinnedReader) == nullptr)
        SetStatusPanel(0, QStringLiteral("Reader not found: ") + Q(m_pinnedReader));
    else if (!m_pinnedReader.empty() && !m_reading)
        SetStatusPanel(0, Q(m_pinnedReader));
}

void TForm1::PCSCReaderStateChange(TPCSC& sender, const std::string& name) {
    if (sender.FindReader(name) == nullptr)
        return;
    ui.ReaderListBox->update();
    UpdateButtons();
}

// ---- Card events and the read workflow ---------------------------------------------

// Every reader is read unless one is pinned by name.
bool TForm1::IsReaderInUse(const std::string& name) const {
    return m_pinnedReader.empty() || name == m_pinnedReader;
}

// Cards arriving while another card is read wait for the end of that read: nothing may close
// or take over the connection of a read in progress.
void TForm1::PCSCCardInserted(TPCSC& sender, const std::string& name, const std::vector<std::uint8_t>& atr) {
    if (sender.FindReader(name) == nullptr || atr.empty())
        return;
    m_webLink->CardInserted(name);
    if (!IsReaderInUse(name))
        return;
    std::erase(m_cardOrder, name);
    m_cardOrder.push_back(name);
    if (m_reading) {
        if (std::find(m_waiting.begin(), m_waiting.end(), name) == m_waiting.end())
            m_waiting.push_back(name);
        return;
    }
    AnnounceCard(name, atr);
}

void TForm1::AnnounceCard(const std::string& name, const std::vector<std::uint8_t>& atr) {
    SetStatusPanel(0, Q(name));
    SetStatusPanel(2, QStringLiteral("ATR: ") + Q(BytesToHex(atr)));
    SetStatusPanel(1, QStringLiteral("Card inserted"));
    ui.lbCardStat->setText(QStringLiteral("กำลังอ่านบัตร"));
    UpdateButtons();
    if (!ui.btnStart->isVisibleTo(this))
        StartRead(name);
}

void TForm1::PCSCCardRemoved(TPCSC&, const std::string& name) {
    m_webLink->CardRemoved(name);
    std::erase(m_cardOrder, name);
    std::erase(m_waiting, name);
    if (name != m_reader) {
        // A card read earlier in another reader leaves: let its connection go quietly.
        if (TPCSCReader* reader = PCSC->FindReader(name); reader != nullptr && reader->Connected())
            reader->Disconnect(SCARD_LEAVE_CARD);
        UpdateButtons();
        return;
    }
    SetStatusPanel(1, QStringLiteral("No Card"));
    ui.lbCardStat->setText(QStringLiteral("ไม่ได้เสียบบัตร"));
    SetStatusPanel(2, QString());
    DisconnectButtonClick();
}

void TForm1::PCSCCardError(TPCSC&, const std::string& name) {
    AddLog(QStringLiteral("Card error in ") + Q(name));
    SetStatusPanel(1, QStringLiteral("Bad Card"));
}

// The read button reads the reader whose card went in last.
void TForm1::StartRead() {
    if (!ui.ConnectSharedButton->isEnabled() || m_reading)
        return;
    if (const TPCSCReader* reader = ChannelReader())
        StartRead(reader->Name);
}

void TForm1::StartRead(const std::string& readerName) {
    TPCSCReader* reader = PCSC->FindReader(readerName);
    if (reader == nullptr || m_reading)
        return;
    m_reading = true;
    // The reader read before keeps its connection until its card leaves: letting it go here would
    // make its card "available" again, which is reported as a new card.
    m_reader = readerName;
    // Chosen once per card, from the ATR its reader reported at insertion.
    m_getResponsePrefix = GetResponsePrefixForAtr(reader->ATR);
    SetStatusPanel(0, Q(readerName));
    const LONG rc = reader->Connected() ? SCARD_S_SUCCESS : reader->Connect(SCARD_SHARE_SHARED);
    if (rc != SCARD_S_SUCCESS)
        AddLog(Failure("Card connect failed with error code %1 (%2)", rc));
    else
        AddLog(QStringLiteral("Step 1 Card Connected."));
    UpdateButtons();
    const int cardType = IdentifyCard([this](std::string& r, const std::string& c) { return SendAPDU(r, c); });
    if (cardType < 0 || cardType >= static_cast<int>(CardTypeNames.size())) {
        SetStatusPanel(2, QStringLiteral("ไม่ทราบประเภทบัตร"));
        m_webLink->ReadFailed("the card is not a Thai national ID card");
        EndRead(false);
        return;
    }
    ShowCard(true);
    SetStatusPanel(1, Q(CardTypeNames[static_cast<std::size_t>(cardType)]));
    if (cardType == ThaiIDCardType) {
        Timer1.start();
        return;
    }
    m_webLink->ReadFailed("the card is not a Thai national ID card");
    const QString notAnIdCard = QStringLiteral("ขออภัย ตรวจพบ") + Q(CardTypeNames[static_cast<std::size_t>(cardType)]) +
                                QStringLiteral(" ไม่ใช่บัตรประชาชน");
    if (FillFormActive()) {
        ShowError(notAnIdCard);
        EndRead(false);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("ข้อผิดพลาด"), notAnIdCard, QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("ตกลง"), QMessageBox::AcceptRole);
    box.exec();
    EndRead(false);
}

// The end of a read, good or not. In Manual mode a read that got no data closes the connection, so
// that the read button can try again without the card being pulled.
void TForm1::EndRead(bool dataRead) {
    if (!m_reading)
        return;
    m_reading = false;
    if (ui.btnStart->isVisibleTo(this)) {
        if (dataRead)
            ui.DisconnectButton->show();
        else if (const TPCSCReader* reader = ActiveReader(); reader != nullptr && reader->Connected())
            DisconnectButtonClick();
    }
    UpdateButtons();
    if (!m_waiting.empty())
        QMetaObject::invokeMethod(
            this, [this] { ReadWaitingCards(); }, Qt::QueuedConnection);
}

// Cards that arrived during the last read, in the order they came; one still in its reader is
// announced (and read in Automatic mode) as if it had just been inserted.
void TForm1::ReadWaitingCards() {
    if (m_reading)
        return;
    if (m_fillForm && m_fillForm->Busy()) {
        QTimer::singleShot(50, this, [this] { ReadWaitingCards(); });
        return;
    }
    const auto waiting = [this](const std::string& name) {
        const TPCSCReader* reader = PCSC->FindReader(name);
        return reader != nullptr && HoldsCard(*reader) && IsReaderInUse(name) && !reader->ATR.empty() ? reader
                                                                                                      : nullptr;
    };
    if (ui.btnStart->isVisibleTo(this)) {
        // Manual mode: the newest card is the one the read button will read.
        std::deque<std::string> names;
        names.swap(m_waiting);
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            if (const TPCSCReader* reader = waiting(*it)) {
                AnnounceCard(*it, reader->ATR);
                break;
            }
        return;
    }
    while (!m_waiting.empty() && !m_reading) {
        const std::string name = m_waiting.front();
        m_waiting.pop_front();
        if (const TPCSCReader* reader = waiting(name))
            AnnounceCard(name, reader->ATR);
    }
}

namespace {
ClockReading ReadClock(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    return ClockReading{CalendarDate{d.year(), d.month(), d.day()}, t.hour(), t.minute()};
}
} // namespace

void TForm1::ShowCard(bool clear) {
    if (clear) {
        for (QLabel* label : std::initializer_list<QLabel*>{
                 ui.lbNID,    ui.lbTName, ui.lbEName, ui.lbBirth1, ui.lbBirth2, ui.lbSex,    ui.lbSex2,   ui.lbRel,
                 ui.lbAge,    ui.lbOAge,  ui.lbAddr1, ui.lbAddr2,  ui.lbIssue,  ui.lbIssue2, ui.lbExpire, ui.lbExpire2,
                 ui.lbCardNo, ui.lbOrg,   ui.lbDoc,   ui.lbType,   ui.lbVer,    ui.lbDate,   ui.lbTime})
            label->clear();
        ui.MyPIC->clear();
        ui.MyPIC->setToolTip(QString());
        ui.myQR->setText(QStringLiteral("VELUNAR"));
        DeleteTempPhoto();
        PhotoPath.clear();
        PhotoJpeg.clear();
        LogLine.clear();
        return;
    }

    // Everything is worked out first: a conversion error leaves the display untouched.
    const CardDisplay d =
        MakeCardDisplay(CardData, DisplayOptions{CIDStyle, DateStyle, ui.ckAge->isChecked()}, ReadClock(Now()));
    ThaiNationalID shown = CardData;
    shown.AgeAtIssue = d.ageAtIssue;
    shown.AgeNow = d.ageNow;
    shown.ReadDate = d.readDate;
    shown.ReadTime = d.readTime;
    shown.Custom1 = ui.txtCustom1->text().toStdString();
    shown.Custom2 = ui.txtCustom2->text().toStdString();
    shown.Custom3 = ui.txtCustom3->text().toStdString();
    shown.Custom4 = ui.txtCustom4->text().toStdString();
    const std::string line = BuildLogLine(shown, MakeOutputOptions(), TemplateText);

    ui.lbNID->setText(Q(d.nid));
    ui.lbTName->setText(Q(d.thaiName));
    ui.lbEName->setText(Q(d.engName));
    ui.lbBirth1->setText(Q(d.birthThai));
    ui.lbBirth2->setText(Q(d.birthEng));
    ui.lbSex->setText(Q(d.sexThai));
    ui.lbSex2->setText(Q(d.sexEng));
    ui.lbRel->setText(Q(d.religion));
    CardData.AgeAtIssue = d.ageAtIssue;
    ui.lbOAge->setText(Q(d.ageAtIssue) + QStringLiteral(" ปี"));
    CardData.AgeNow = d.ageNow;
    ui.lbAge->setText(Q(d.ageNow) + QStringLiteral(" ปี"));
    ui.lbAddr1->setText(Q(d.address1));
    ui.lbAddr2->setText(Q(d.address2));
    ui.lbIssue->setText(Q(d.issueThai));
    ui.lbIssue2->setText(Q(d.issueEng));
    ui.lbExpire->setText(Q(d.expiryThai));
    ui.lbExpire2->setText(Q(d.expiryEng));
    ui.lbCardStat->setText(Q(d.cardStatus));
    ui.lbCardNo->setText(Q(d.cardNumber));
    ui.lbOrg->setText(Q(d.issuePlace));
    ui.lbDoc->setText(Q(d.requestNumber));
    ui.lbVer->setText(Q(d.version));
    CardData.ReadDate = d.readDate;
    ui.lbDate->setText(Q(d.readDateThai));
    ui.lbTime->setText(Q(d.readTime));
    CardData.ReadTime = d.readTime;
    CardData.Custom1 = ui.txtCustom1->text().toStdString();
    CardData.Custom2 = ui.txtCustom2->text().toStdString();
    CardData.Custom3 = ui.txtCustom3->text().toStdString();
    CardData.Custom4 = ui.txtCustom4->text().toStdString();

    LogLine = line;
    if (LogStyle == 1)
        QGuiApplication::clipboard()->clear();
    if (ui.btReadPic->isChecked())
        Timer2.start();
    else if (FillFormActive())
        TypeTemplate(TemplateText);
}

void TForm1::ckAgeChange() {
    if (ui.lbAge->text().isEmpty())
        return; // nothing read yet
    try {
        MakeAges(CardData, ui.ckAge->isChecked(), ReadClock(Now()).today, CardData.AgeAtIssue, CardData.AgeNow);
        ui.lbOAge->setText(Q(CardData.AgeAtIssue) + QStringLiteral(" ปี"));
        ui.lbAge->setText(Q(CardData.AgeNow) + QStringLiteral(" ปี"));
    } catch (const CardError& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

// Step 2: the seven reads, the display, and the tool bar back. A failed exchange or a
// card that cannot be decoded ends the read with nothing shown or logged; the tool bar
// always comes back. True when the data was read and shown.
bool TForm1::ReadCardData() {
    TemplateText = LoadTemplateText(SettingsPath, ui.btnFillform->property("Tag").toInt());
    AddLog(QStringLiteral("Step 2 Read card information."));
    ThaiNationalID record = CardData;
    if (!ReadCardFields([this](std::string& r, const std::string& c) { return SendAPDU(r, c); }, record,
                        m_getResponsePrefix)) {
        m_webLink->ReadFailed("the card stopped answering while its data was read");
        return false;
    }
    const ThaiNationalID previous = CardData;
    CardData = record;
    try {
        ShowCard(false);
    } catch (...) {
        CardData = previous;
        throw;
    }
    m_webLink->CardRead(CardData, ReadClock(Now()).today);
    ui.btPrint->setEnabled(true);
    if (ui.btAutoSave->isChecked()) {
        // Waiting for another counter's lock on a shared log runs the event loop, as every wait here does.
        DataLogLocking locking;
        locking.Pause = [](std::chrono::milliseconds span) {
            QEventLoop loop;
            QTimer::singleShot(span, &loop, &QEventLoop::quit);
            loop.exec();
        };
        const WriteResult written =
            AppendDataLog(DataFolderPath(ui.txtDataPath->text().toStdString()), LogLine, LogStyle, locking);
        if (!written.Ok())
            ShowError(QString::fromStdString(written.Error));
    }
    return true;
}

void TForm1::Timer1Timer() {
    ui.TBar->setEnabled(false);
    Timer1.stop();
    bool dataRead = false;
    try {
        dataRead = ReadCardData();
    } catch (const std::exception& e) {
        m_webLink->ReadFailed(e.what());
        ShowError(QString::fromUtf8(e.what()));
    }
    ui.TBar->setEnabled(true);
    // With the photograph on, the read goes on in step 3.
    if (!dataRead || !Timer2.isActive())
        EndRead(dataRead);
}

void TForm1::Timer2Timer() {
    Timer2.stop();
    try {
        ReadPhoto();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    ui.TBar->setEnabled(true);
    EndRead(true);
}

// Step 3: the photograph in 21 chunks. A read that fails (the card pulled out, a chunk that comes
// back short) or bytes that are no picture end the step without a photograph: nothing is shown,
// kept for printing or saved, so an earlier saved photograph of the card stays as it was. The data
// of step 2 stays, and in Fill Form mode the form is still filled.
void TForm1::ReadPhoto() {
    AddLog(QStringLiteral("Step 3 Read the picture."));
    ui.pgBar->setValue(0);
    ui.pgBar->show();
    std::vector<std::uint8_t> photo;
    const PhotoReadResult read =
        ReadCardPhoto([this](std::string& r, const std::string& c) { return SendAPDU(r, c); }, photo,
                      [this](int position) {
                          ui.pgBar->setValue(position);
                          ui.pgBar->repaint();
                      },
                      m_getResponsePrefix);
    ui.pgBar->hide();
    std::string problem = read.Ok() ? PhotoPictureProblem(photo) : read.Error;
    // From the bytes, not the file: a pixmap loaded by file name stays in Qt's cache, and
    // every read writes a new file.
    QPixmap picture;
    if (problem.empty() && !picture.loadFromData(photo.data(), static_cast<uint>(photo.size()), "JPG"))
        problem = PhotoNotDecodedText;
    if (!problem.empty()) {
        m_webLink->ReadFailed(problem);
        ShowPhotoFailure(Q(problem), read.Status != PhotoReadStatus::ExchangeFailed);
    } else {
        const std::filesystem::path file = SaveTempPhoto(photo);
        PhotoPath = file.string();
        PhotoJpeg = photo;
        ui.MyPIC->setPixmap(picture);
        ui.MyPIC->setToolTip(QString::fromStdString(PhotoPath));
        if (ui.btAutoSave->isChecked()) {
            const WriteResult saved = SavePhoto(ui.txtDataPath->text().toStdString(), CardData.CID, photo);
            if (!saved.Ok())
                AddLog(QString::fromStdString(saved.Error));
        }
        m_webLink->PhotoRead(CardData.CID, photo);
    }
    ui.TBar->setEnabled(true);
    ui.btPrint->setEnabled(true);
    if (FillFormActive())
        TypeTemplate(TemplateText);
}

// No photograph from this read: neither on screen nor for printing nor for pasting. A card
// pulled out has been reported by the card channel already, so its line is enough.
void TForm1::ShowPhotoFailure(const QString& message, bool showError) {
    ui.MyPIC->clear();
    ui.MyPIC->setToolTip(QString());
    DeleteTempPhoto();
    PhotoPath.clear();
    PhotoJpeg.clear();
    if (showError)
        ShowError(message);
    else
        AddLog(message);
}

OutputOptions TForm1::MakeOutputOptions() const {
    OutputOptions options;
    options.CIDStyle = CIDStyle;
    options.DateStyle = DateStyle;
    options.SexForm = SexForm;
    options.DataType = DataType;
    options.LogStyle = LogStyle;
    options.Splitter = Splitter;
    options.DataPath = ui.txtDataPath->text().toStdString();
    options.ReadPhoto = ui.btReadPic->isChecked();
    return options;
}

// The mode is a state of its own: the Fill Form button is disabled with the whole tool bar
// during step 2, so its enabled state says nothing about the mode.
bool TForm1::FillFormActive() const {
    return m_fillFormMode;
}

void TForm1::TypeTemplate(const std::string& templateText) {
    if (!m_fillForm) {
        AddLog(QStringLiteral("Fill Form needs an X11 session."));
        return;
    }
    m_fillForm->Type(templateText, CardData, MakeOutputOptions(), PhotoJpeg);
}

void TForm1::btnFillformClick() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Please Confirm"),
                    QStringLiteral("โหมด Fill Form จำเป็นต้องเก็บหน้าแสดงผลหลักไปไว้ที่ System Tray เพื่อทำงานเบื้องหลัง "
                                   "ต้องการทำต่อหรือไม่ ?"),
                    QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(QStringLiteral("ใช่"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("ไม่ใช่"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() == yes)
        EnterFillFormMode();
}

void TForm1::EnterFillFormMode() {
    // Without a tray the hidden window would have no way back, and without X11 nothing
    // could be typed: stay in the window and say why.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        AddLog(QStringLiteral("Fill Form mode needs a system tray; it is not available."));
        return;
    }
    if (!m_fillForm) {
        AddLog(QStringLiteral("Fill Form needs an X11 session."));
        return;
    }
    if (ui.btnStart->isVisibleTo(this)) {
        WasManual = true;
        btRUNClick();
    }
    hide();
    m_fillFormMode = true;
    myTray->setToolTip(QStringLiteral("VELUNAR: โหมด Fill Form ทำงานอยู่ คลิกเพื่อเปิดหน้าต่างโปรแกรม\n"
                                      "Fill Form mode is on. Click to bring the window back."));
    myTray->show();
    myTray->showMessage(windowTitle() + QStringLiteral("-Fill form mode"), QString(), QSystemTrayIcon::Information,
                        2000);
}

void TForm1::myTrayDblClick() {
    if (!m_fillFormMode)
        return;
    m_fillFormMode = false;
    myTray->hide();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    if (WasManual) {
        btRUNClick();
        WasManual = false;
    }
    if (RunMode() == 0)
        ui.DisconnectButton->show();
    ui.TBar->setEnabled(true);
    ui.btPrint->setEnabled(true);
    show();
    raise();
    activateWindow();
}

// Quitting from the tray asks and saves as closing the window does.
void TForm1::TrayQuitClick() {
    if (m_closeConfirmed || !FormCloseQuery())
        return;
    m_closeConfirmed = true;
    m_fillFormMode = false;
    myTray->hide();
    close();
    if (QuitProgram)
        QuitProgram();
}

void TForm1::ShowQR(const QString& text, const QLabel* heading) {
    ui.myQR->setText(text);
    ui.lbQRinfo->setText(heading->text());
}

void TForm1::btPrintClick() {
    ReportData report;
    report.Card = CardData;
    report.CIDStyle = CIDStyle;
    report.DateStyle = DateStyle;
    report.Remark = ui.picREM->text().toStdString();
    report.PhotoPath = PhotoPath;
    OpenReportPreview(this, report, QDir::currentPath().toStdString(),
                      QCoreApplication::applicationDirPath().toStdString(),
                      [this](const QString& message) { ShowError(message); });
}

void TForm1::picREMDblClick() {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("แก้ไขหมายเหตุ"), QStringLiteral("ระบุข้อความที่ต้องการพิมพ์ลงในภาพ"),
                              QLineEdit::Normal, ui.picREM->text(), &ok);
    if (ok)
        ui.picREM->setText(text);
}

// Every error shown also stays in the log panel. In Fill Form mode the clerk's focus is in another
// program, where the fill types next: a modal box would take the focus and catch the keys, so the
// error goes to the tray as a notification instead and the fill goes on.
void TForm1::ShowError(const QString& message) {
    AddLog(message);
    if (FillFormActive()) {
        myTray->showMessage(QApplication::applicationName(), message, QSystemTrayIcon::Critical, ErrorNotificationMs);
        return;
    }
    QMessageBox::critical(this, QApplication::applicationName(), message);
}
