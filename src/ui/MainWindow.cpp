#include "MainWindow.h"

#include "AboutDialog.h"
#include "OptionsDialog.h"
#include "TemplateDesignerDialog.h"
#include "WebLinkHost.h"
#include "WidgetKit.h"

#include <ManagedSettings.h>
#include <Settings.h>
#include <SettingsPath.h>

#include <CardCommands.h>
#include <CardDisplay.h>
#include <CardReader.h>
#include <FillExecutor.h>
#include <FillFormEngine.h>
#include <PlatformFillExecutor.h>

#include <SessionLink.h>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QSystemTrayIcon>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <ReportPreview.h>
#include <QInputDialog>
#include <QMenu>
#include <QShowEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <tuple>

namespace {

// "3B 68 00 …", as the smart-card layer writes bytes.
QString HexText(const std::vector<std::uint8_t>& bytes) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
            .toHex(' ')
            .toUpper());
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ClockReading ReadClock(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    return ClockReading{CalendarDate{d.year(), d.month(), d.day()}, t.hour(), t.minute()};
}

} // namespace

MainWindow::MainWindow(std::filesystem::path settingsPath, QWidget* parent)
    : QMainWindow(parent),
      SettingsPath(settingsPath.empty()
                       ? SettingsFilePath(QFileInfo(QCoreApplication::applicationFilePath()).filesystemFilePath())
                       : std::move(settingsPath)) {
    ui.setupUi(this);

    connect(ui.readModeButton, &QToolButton::clicked, this, [this] { ToggleReadMode(); });
    connect(ui.saveToLogButton, &QToolButton::clicked, this, [this] { SaveToLogToggled(); });
    connect(ui.readPhotoButton, &QToolButton::clicked, this, [this] { ReadPhotoToggled(); });
    connect(ui.chooseFolderButton, &QAbstractButton::clicked, this, [this] { ChooseDataFolder(); });
    connect(ui.readButton, &QAbstractButton::clicked, this, [this] { ReadButtonClicked(); });
    connect(ui.disconnectButton, &QAbstractButton::clicked, this, [this] { DisconnectCard(); });
    connect(ui.connectSharedButton, &QAbstractButton::clicked, this, [this] { ConnectShared(); });
    connect(ui.transmitButton, &QAbstractButton::clicked, this, [this] { TransmitCommand(); });
    connect(ui.commandCombo, &QComboBox::editTextChanged, this, [this] { UpdateButtons(); });
    connect(ui.roundAgeUpCheck, &QCheckBox::toggled, this, [this] { RoundAgeToggled(); });

    // A click on a value shows it as a QR code, with the field's heading under it.
    const std::pair<ClickableLabel*, QLabel*> qrFields[] = {
        {ui.citizenNumberValue, ui.citizenNumberEnglishCaption},
        {ui.thaiNameValue, ui.fullNameCaption},
        {ui.englishNameValue, ui.fullNameEnglishCaption},
        {ui.birthDateValue, ui.birthDateCaption},
        {ui.birthDateEnglishValue, ui.birthDateEnglishCaption},
        {ui.issueDateValue, ui.issueDateCaption},
        {ui.issueDateEnglishValue, ui.issueDateEnglishCaption},
        {ui.expiryDateValue, ui.expiryDateCaption},
        {ui.expiryDateEnglishValue, ui.expiryDateEnglishCaption},
        {ui.sexValue, ui.sexCaption},
        {ui.sexEnglishValue, ui.sexEnglishCaption},
    };
    for (const auto& [value, heading] : qrFields)
        connect(value, &ClickableLabel::clicked, this,
                [this, value = value, heading = heading] { ShowQR(value->text(), heading); });
    // The whole one-line address, not just the first display line.
    connect(ui.addressValue, &ClickableLabel::clicked, this,
            [this] { ShowQR(Q(CardData().FullAddress), ui.addressCaption); });
    const std::pair<QCheckBox*, QLineEdit*> customFields[] = {{ui.customCheck1, ui.customEdit1},
                                                              {ui.customCheck2, ui.customEdit2},
                                                              {ui.customCheck3, ui.customEdit3},
                                                              {ui.customCheck4, ui.customEdit4}};
    int customNumber = 0;
    for (const auto& [check, edit] : customFields) {
        // A text the administrator locked stays as it is, ticked or not.
        const std::string textKey = "CUST" + std::to_string(++customNumber) + "TXT";
        connect(check, &QCheckBox::toggled, edit,
                [edit, textKey](bool on) { edit->setEnabled(on && !SettingIsLocked(SettingsKey::Config, textKey)); });
        connect(edit, &QLineEdit::textChanged, this, [this] { SyncOutputs(); });
    }
    connect(ui.dataFolderEdit, &QLineEdit::textChanged, this, [this] { SyncOutputs(); });
    connect(ui.photoRemark, &ClickableLabel::doubleClicked, this, [this] { EditPhotoRemark(); });
    connect(ui.photoRemark, &ClickableLabel::keyActivated, this, [this] { EditPhotoRemark(); });
    connect(ui.printButton, &QToolButton::clicked, this, [this] { Print(); });
    connect(ui.aboutButton, &QToolButton::clicked, this, [this] { ShowAbout(); });
    connect(ui.optionsButton, &QToolButton::clicked, this, [this] { ShowOptions(); });

    trayIcon = new QSystemTrayIcon(ui.toolImages.at(2), this);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setToolTip(QStringLiteral("VELUNAR fill form mode"));
    // Trays that speak StatusNotifierItem over D-Bus report only single activations, never a
    // double click: either brings the window back, and the menu offers it too.
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            LeaveFillFormMode();
    });
    auto* trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("myTrayMenu"));
    trayMenu->addAction(QStringLiteral("เปิดหน้าต่างโปรแกรม (Show window)"), this, [this] { LeaveFillFormMode(); })
        ->setObjectName(QStringLiteral("actTrayShow"));
    trayMenu->addAction(QStringLiteral("ออกจากโปรแกรม (Quit)"), this, [this] { QuitFromTray(); })
        ->setObjectName(QStringLiteral("actTrayQuit"));
    trayIcon->setContextMenu(trayMenu);
    QuitProgram = [] { QCoreApplication::quit(); };
    connect(ui.fillFormButton, &QToolButton::clicked, this, [this] { FillFormButtonClicked(); });
    m_fillExecutor = CreatePlatformFillExecutor();
    if (m_fillExecutor)
        m_fillForm = std::make_unique<FillFormEngine>(*m_fillExecutor);
    m_outputs = std::make_unique<CardOutputs>();
    // The window shows and prints the photograph from a private temporary file (one left by a crash goes).
    m_outputs->SetKeepPhotoFile(true);
    m_outputs->Clock = [this] { return ReadClock(Now()); };
    // From the bytes, not a file: a pixmap loaded by file name stays in Qt's cache.
    m_outputs->PictureDecodes = [](const std::vector<std::uint8_t>& jpeg) {
        QImage picture;
        return picture.loadFromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPG");
    };
    connect(m_outputs.get(), &CardOutputs::cleared, this, [this] { ClearCard(); });
    connect(m_outputs.get(), &CardOutputs::cardShown, this, [this](const CardOutput& card) { ShowCardOutput(card); });
    connect(m_outputs.get(), &CardOutputs::agesChanged, this, [this](const CardOutput& card) {
        ui.ageAtIssueValue->setText(Q(card.Display.ageAtIssue) + QStringLiteral(" ปี"));
        ui.ageValue->setText(Q(card.Display.ageNow) + QStringLiteral(" ปี"));
    });
    connect(m_outputs.get(), &CardOutputs::photoShown, this, [this](const CardOutput& card) { ShowPhoto(card); });
    connect(m_outputs.get(), &CardOutputs::photoFailed, this, [this](const std::string& message, bool error) {
        ui.readProgress->hide();
        ui.photoView->clear();
        ui.photoView->setToolTip(QString());
        ui.printButton->setEnabled(true);
        if (error)
            ShowError(Q(message));
        else
            AddLog(Q(message));
    });
    connect(m_outputs.get(), &CardOutputs::dataFailed, this,
            [this](const std::string& message) { ShowError(Q(message)); });
    connect(m_outputs.get(), &CardOutputs::notice, this, [this](const std::string& message) { AddLog(Q(message)); });
    connect(m_outputs.get(), &CardOutputs::writeFailed, this, [this](const std::string& message, bool photograph) {
        if (photograph)
            AddLog(Q(message));
        else
            ShowError(Q(message));
    });
    connect(m_outputs.get(), &CardOutputs::writeWarning, this,
            [this](const std::string& message) { AddLog(Q(message)); });
    connect(m_outputs.get(), &CardOutputs::fillRequested, this,
            [this](const FillRequest& fill) { TypeTemplate(fill); });

    Initialize();
    StartWebLink();
}

MainWindow::~MainWindow() {
    // The session's last signals must not reach widgets that are going.
    if (Session)
        Session->disconnect(this);
    m_webLink.reset();
    Session.reset();
}

// The local web link hears of the cards from the session, as the window does; a page's read is a
// read of the session's for the link alone.
void MainWindow::StartWebLink() {
    m_webLink = std::make_unique<WebLinkHost>(*this, SettingsPath, *trayIcon);
    m_webLink->FillFormActive = [this] { return FillFormActive(); };
    m_webLink->Log = [this](const QString& line) { AddLog(line); };
    FeedLink(*Session, m_webLink->Server());
    m_webLink->Reload();
}

int MainWindow::RunMode() const {
    return ui.readModeButton->property("Tag").toInt();
}

void MainWindow::SetStatusPanel(int index, const QString& text) {
    QLabel* panels[] = {ui.readerStatus, ui.cardStatusPanel, ui.atrStatus};
    panels[index]->setText(text);
}

QString MainWindow::StatusPanel(int index) const {
    const QLabel* panels[] = {ui.readerStatus, ui.cardStatusPanel, ui.atrStatus};
    return panels[index]->text();
}

// ---- Window lifecycle ------------------------------------------------------------

void MainWindow::Initialize() {
    const QString caption = QStringLiteral("VELUNAR 2.1") + QStringLiteral(" : โปรแกรมอ่านบัตรประชาชนไทย");
    setWindowTitle(caption);
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(caption);
    ui.logView->clear();
    ClearCard();
    SetStatusPanel(0, QStringLiteral("No Smartcard Reader installed."));
    ui.qrCaption->setText(QStringLiteral("VELUNAR"));
    Activated = false;

    LoadSettings();
    UseCardService({});
    UpdateButtons();
    LoadOptions();
    m_outputs->TidyDataFolder();
    // The administrator's file set aside is said where the clerk and whoever helps them will see it.
    if (const auto managed = ActiveManagedSettings(); managed && managed->State() == ManagedState::SetAside)
        AddLog(Q(ManagedSettingsSetAsideText(*managed)));
}

// Before the window is first shown (a benchmark puts a timed smart-card library in); empty is the system's.
void MainWindow::UseCardService(const std::string& pcscLibrary) {
    ReadSettings settings;
    std::string pinned;
    if (Session) {
        settings = Session->Settings();
        pinned = Session->PinnedReader();
    }
    Session = std::make_unique<ReadSession>(pcscLibrary);
    m_console = std::make_unique<CardConsole>(*Session);
    m_console->OnLine = [this](const std::string& line) { AddLog(Q(line)); };
    m_console->OnDone = [this] { UpdateButtons(); };
    Session->SetSettings(settings);
    Session->SetPinnedReader(pinned);
    // A fill being typed is not interleaved with the next card's events.
    Session->HoldEvents = [this] { return m_fillForm && m_fillForm->Busy(); };
    Session->SetAutomatic(RunMode() == 1);
    Session->SetReadPhoto(ui.readPhotoButton->isChecked());
    m_outputs->Attach(*Session);
    ConnectSession();
    if (m_webLink)
        FeedLink(*Session, m_webLink->Server());
}

void MainWindow::LoadSettings() {
    const MainSettings s = ::LoadSettings(
        SettingsPath,
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filesystemAbsolutePath());
    // Set the opposite mode, then toggle: a stored 0 starts Manual, anything else Automatic.
    ui.readModeButton->setProperty("Tag", s.RunMode == 0 ? 1 : 0);
    ToggleReadMode();
    ui.saveToLogButton->setChecked(s.AutoSave);
    ui.saveToLogButton->setToolTip(QStringLiteral("บันทึกลงไฟล์ ") +
                                   (s.AutoSave ? QStringLiteral("- เปิด") : QStringLiteral("- ปิด")));
    ui.readPhotoButton->setChecked(s.Picture);
    ui.readPhotoButton->setToolTip(QStringLiteral("อ่านข้อมูลภาพถ่าย ") +
                                   (s.Picture ? QStringLiteral("- เปิด") : QStringLiteral("- ปิด")));
    ui.fillFormButton->setProperty("Tag", s.Template);
    ui.fillFormButton->setEnabled(!s.TemplateText.empty());
    ui.roundAgeUpCheck->setChecked(s.YearsOld);
    QCheckBox* checks[] = {ui.customCheck1, ui.customCheck2, ui.customCheck3, ui.customCheck4};
    QLineEdit* edits[] = {ui.customEdit1, ui.customEdit2, ui.customEdit3, ui.customEdit4};
    for (std::size_t i = 0; i < 4; ++i) {
        checks[i]->setChecked(s.Custom[i]);
        edits[i]->setText(Q(s.CustomText[i]));
    }
    ui.photoRemark->setText(Q(s.Remark));
    ui.dataFolderEdit->setText(Q(s.Path));
    ShowLocks();
}

void MainWindow::ShowLocks() {
    using namespace SettingsKey;
    const std::tuple<QWidget*, std::string_view, std::string_view> controls[] = {
        {ui.readModeButton, Main, "AUTORUN"},  {ui.saveToLogButton, Main, "AUTOSAVE"},
        {ui.readPhotoButton, Main, "PICTURE"}, {ui.roundAgeUpCheck, Config, "YEARSOLD"},
        {ui.customCheck1, Config, "CUST1"},    {ui.customCheck2, Config, "CUST2"},
        {ui.customCheck3, Config, "CUST3"},    {ui.customCheck4, Config, "CUST4"},
        {ui.customEdit1, Config, "CUST1TXT"},  {ui.customEdit2, Config, "CUST2TXT"},
        {ui.customEdit3, Config, "CUST3TXT"},  {ui.customEdit4, Config, "CUST4TXT"},
        {ui.dataFolderEdit, Config, "PATH"},   {ui.chooseFolderButton, Config, "PATH"},
    };
    for (const auto& [control, section, key] : controls)
        ShowLocked(control, SettingIsLocked(section, key));
    if (SettingIsLocked(Config, "REMARK"))
        ui.photoRemark->setToolTip(ManagedTip());
}

void MainWindow::LoadOptions() {
    const OptionValues o = ::LoadOptions(SettingsPath);
    ui.fillFormButton->setProperty("Tag", o.Template);
    ui.fillFormButton->setEnabled(!o.TemplateText.empty());
    CIDStyle = o.CIDStyle;
    DateStyle = o.DateStyle;
    LogStyle = o.LogStyle;
    Splitter = o.Splitter;
    DataType = o.DataType;
    AutoFill = o.AutoFill;
    SexForm = o.SexForm;
    m_templateText = o.TemplateText;
    SyncOutputs();
    if (Session) {
        Session->SetReadDelay(o.ReadDelay);
        Session->SetPhotoDelay(o.PhotoDelay);
        Session->SetPinnedReader(o.Reader);
        ShowReaderPanel();
        UpdateButtons();
    }
}

SaveResult MainWindow::SaveSettings() {
    MainSettings s;
    s.RunMode = RunMode();
    s.AutoSave = ui.saveToLogButton->isChecked();
    s.Picture = ui.readPhotoButton->isChecked();
    s.YearsOld = ui.roundAgeUpCheck->isChecked();
    const QCheckBox* checks[] = {ui.customCheck1, ui.customCheck2, ui.customCheck3, ui.customCheck4};
    const QLineEdit* edits[] = {ui.customEdit1, ui.customEdit2, ui.customEdit3, ui.customEdit4};
    for (std::size_t i = 0; i < 4; ++i) {
        s.Custom[i] = checks[i]->isChecked();
        s.CustomText[i] = edits[i]->text().toStdString();
    }
    s.Path = ui.dataFolderEdit->text().toStdString();
    s.Remark = ui.photoRemark->text().toStdString();
    return ::SaveSettings(SettingsPath, s);
}

void MainWindow::ShowAbout() {
    if (aboutDialog != nullptr)
        aboutDialog->exec();
}

void MainWindow::ShowOptions() {
    if (optionsDialog != nullptr)
        optionsDialog->exec();
    LoadOptions();
    m_webLink->Reload();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        StartOnFirstShow();
}

// A window manager may refuse to activate the window (focus-stealing prevention, a second
// screen, a start from a script): readers and cards are watched from the first showing on.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!Activated && !event->spontaneous())
        QMetaObject::invokeMethod(
            this, [this] { StartOnFirstShow(); }, Qt::QueuedConnection);
}

void MainWindow::StartOnFirstShow() {
    if (Activated)
        return;
    Activated = true;
    // Automatic Fill Form belongs to the start of the program only: returning from the tray, the
    // About window or the options must not enter the mode again.
    if (AutoFill && ui.fillFormButton->isEnabled())
        QMetaObject::invokeMethod(
            this, [this] { EnterFillFormMode(); }, Qt::QueuedConnection);
    if (!Session || !Session->ServiceAvailable()) {
        AddLog(QStringLiteral("ERROR! Smartcard Service not found."));
        return;
    }
    AddLog(QStringLiteral("Windows Smartcard Service Ready."));
    Session->Start();
}

bool MainWindow::ConfirmClose() {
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
    DisconnectCard();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closeConfirmed || ConfirmClose()) {
        m_closeConfirmed = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::ToggleReadMode() {
    const int mode = RunMode() == 0 ? 1 : 0;
    ui.readModeButton->setProperty("Tag", mode);
    ui.SetToolImage(ui.readModeButton, mode);
    ui.readButton->setVisible(mode == 0);
    if (Session)
        Session->SetAutomatic(mode == 1);
    ui.readModeButton->setToolTip(QStringLiteral("โหมดการทำงาน ") +
                                  (mode == 1 ? QStringLiteral("- Automatic") : QStringLiteral("- Manual")));
}

void MainWindow::SaveToLogToggled() {
    const bool on = ui.saveToLogButton->isChecked();
    SyncOutputs();
    AddLog(on ? QStringLiteral("Auto save file - ON") : QStringLiteral("Auto save file - OFF"));
    ui.saveToLogButton->setToolTip(QStringLiteral("บันทึกลงไฟล์ ") +
                                   (on ? QStringLiteral("- เปิด") : QStringLiteral("- ปิด")));
}

void MainWindow::ReadPhotoToggled() {
    const bool on = ui.readPhotoButton->isChecked();
    if (Session)
        Session->SetReadPhoto(on);
    SyncOutputs();
    ui.readPhotoButton->setToolTip(QStringLiteral("อ่านข้อมูลภาพถ่าย ") +
                                   (on ? QStringLiteral("- เปิด") : QStringLiteral("- ปิด")));
}

void MainWindow::ChooseDataFolder() {
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), ui.dataFolderEdit->text());
    if (!chosen.isEmpty())
        ui.dataFolderEdit->setText(QDir::toNativeSeparators(chosen));
    QString path = ui.dataFolderEdit->text();
    if (path.endsWith(QDir::separator()) && path.size() > 1)
        path.chop(1);
    ui.dataFolderEdit->setText(path);
}

// ---- Card channel ----------------------------------------------------------------

void MainWindow::AddLog(const QString& text) {
    ui.logView->appendPlainText(text);
}

// A page's read is not the clerk's: it neither greys the read button nor shows anything.
bool MainWindow::ReadInProgress() const {
    return Session && Session->ClerkReading();
}

void MainWindow::UpdateButtons() {
    ui.connectSharedButton->setEnabled(false);
    ui.readButton->setEnabled(false);
    ui.disconnectButton->setEnabled(false);
    ui.commandCombo->setEnabled(false);
    ui.transmitButton->setEnabled(false);
    const std::string reader = ChannelReader();
    if (reader.empty())
        return;
    const bool cardThere = Session->CardPresent(reader);
    // A page's read holds the card only for a moment and lets it go again: the clerk's press waits for it.
    const ReadDescription* read = Session->CurrentRead();
    const bool pageReading = Session->Reading() && !Session->ClerkReading() && read->Reader == reader;
    const bool clerksConnection = Session->HoldsConnection(reader) && !pageReading;
    if (cardThere && !clerksConnection)
        ui.connectSharedButton->setEnabled(!pageReading);
    if (clerksConnection) {
        ui.disconnectButton->setEnabled(true);
        ui.commandCombo->setEnabled(true);
        ui.transmitButton->setEnabled(ui.commandCombo->currentText().trimmed().size() > 1);
    }
    // Only a card the session has heard of: the reader's state can say "card" a moment before its event is taken.
    ui.readButton->setEnabled(cardThere && !clerksConnection && !ReadInProgress() && Session->HoldsCard(reader));
}

void MainWindow::SyncReaderList() {
    for (int i = ui.readerList->count() - 1; i >= 0; --i)
        if (!Session->HasReader(ui.readerList->item(i)->text().toStdString()))
            delete ui.readerList->takeItem(i);
    for (const std::string& name : Session->ReaderNames())
        if (ui.readerList->findItems(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
            ui.readerList->addItem(Q(name));
}

std::vector<std::string> MainWindow::ReaderNames() const {
    return Session ? Session->ReaderNames() : std::vector<std::string>{};
}

std::string MainWindow::ActiveReader() const {
    return m_reader.empty() || !Session || !Session->HasReader(m_reader) ? std::string() : m_reader;
}

// The reader that the read button and the APDU console work on: the one being read while a read
// runs, otherwise the one whose card went in last, otherwise the one read last.
std::string MainWindow::ChannelReader() const {
    if (!Session)
        return {};
    if (!ReadInProgress())
        if (std::string newest = Session->NewestCard(); !newest.empty())
            return newest;
    return ActiveReader();
}

// The console's commands run on the session's card worker; their lines come when the card has answered.
void MainWindow::ConnectShared() {
    if (const std::string reader = ChannelReader(); !reader.empty()) {
        m_reader = reader;
        m_console->Connect(reader);
    }
    UpdateButtons();
}

void MainWindow::DisconnectCard() {
    if (Session && !ActiveReader().empty())
        m_console->Disconnect(m_reader);
    UpdateButtons();
    ui.disconnectButton->hide();
}

void MainWindow::TransmitCommand() {
    if (ChannelReader().empty())
        return;
    m_console->Transmit(ui.commandCombo->currentText().toStdString());
}

void MainWindow::ReaderFound(const std::string& name) {
    SyncReaderList();
    if (!ReadInProgress())
        SetStatusPanel(0, Q(name));
    ShowReaderPanel();
}

void MainWindow::ReaderRemoved(const std::string& name) {
    SyncReaderList();
    const std::vector<std::string> readers = Session->ReaderNames();
    if (name == m_reader || readers.empty()) {
        SetStatusPanel(1, QString());
        SetStatusPanel(2, QString());
    }
    SetStatusPanel(0, readers.empty() ? QStringLiteral("No Smartcard Reader installed.") : Q(readers.front()));
    ShowReaderPanel();
    UpdateButtons();
}

// A pinned reader that is not attached is named in the first panel rather than another being read.
void MainWindow::ShowReaderPanel() {
    const std::string& pinned = Session->PinnedReader();
    if (!pinned.empty() && !Session->HasReader(pinned))
        SetStatusPanel(0, QStringLiteral("Reader not found: ") + Q(pinned));
    else if (!pinned.empty() && !ReadInProgress())
        SetStatusPanel(0, Q(pinned));
}

// ---- Card events and the read workflow ---------------------------------------------
// The session reads; the window shows, logs, saves, fills and prints what it hears. A read asked
// for over the web link is the link's alone: the window neither shows nor keeps nor types it.

bool MainWindow::IsReaderInUse(const std::string& name) const {
    return !Session || Session->IsReaderInUse(name);
}

void MainWindow::ConnectSession() {
    ReadSession* s = Session.get();
    connect(s, &ReadSession::readerFound, this, [this](const std::string& name) { ReaderFound(name); });
    connect(s, &ReadSession::readerRemoved, this, [this](const std::string& name) { ReaderRemoved(name); });
    connect(s, &ReadSession::readerStateChanged, this, [this](const std::string& name) {
        if (!Session->HasReader(name))
            return;
        ui.readerList->update();
        UpdateButtons();
    });
    connect(s, &ReadSession::cardInserted, this,
            [this](const std::string& name, const std::vector<std::uint8_t>& atr) { CardInserted(name, atr); });
    connect(s, &ReadSession::cardRemoved, this, [this](const std::string& name) { CardRemoved(name); });
    connect(s, &ReadSession::cardError, this, [this](const std::string& name) {
        AddLog(QStringLiteral("Card error in ") + Q(name));
        SetStatusPanel(1, QStringLiteral("Bad Card"));
    });
    connect(s, &ReadSession::logLine, this, [this](const std::string& line) { AddLog(Q(line)); });
    connect(s, &ReadSession::readStarted, this, [this](const ReadDescription& read) {
        if (read.Purpose != ReadPurpose::Link)
            ReadStarted(read);
        else
            UpdateButtons();
    });
    connect(s, &ReadSession::cardIdentified, this, [this](const ReadDescription& read) {
        if (read.Purpose != ReadPurpose::Link)
            CardIdentified(read);
    });
    connect(s, &ReadSession::photoProgress, this, [this](const ReadDescription& read, int position) {
        if (read.Purpose == ReadPurpose::Link)
            return;
        ui.readProgress->show();
        ui.readProgress->setValue(position);
    });
    connect(s, &ReadSession::readFailed, this,
            [this](const ReadDescription& read, ReadFailure failure, const std::string& text) {
                if (read.Purpose != ReadPurpose::Link)
                    ReadFailed(read, failure, text);
            });
    connect(s, &ReadSession::readEnded, this, [this](const ReadDescription& read, ReadState state) {
        if (read.Purpose != ReadPurpose::Link)
            ReadEnded(read, state);
        else
            UpdateButtons();
    });
}

void MainWindow::CardInserted(const std::string& name, const std::vector<std::uint8_t>& atr) {
    // In Automatic mode the read's start announces the card; a card that waits for a read is
    // announced when its read begins.
    if (RunMode() == 0 && !ReadInProgress())
        AnnounceCard(name, atr);
    UpdateButtons();
}

void MainWindow::AnnounceCard(const std::string& name, const std::vector<std::uint8_t>& atr) {
    SetStatusPanel(0, Q(name));
    SetStatusPanel(2, QStringLiteral("ATR: ") + HexText(atr));
    SetStatusPanel(1, QStringLiteral("Card inserted"));
    ui.cardStatusValue->setText(QStringLiteral("กำลังอ่านบัตร"));
    UpdateButtons();
}

void MainWindow::CardRemoved(const std::string& name) {
    if (name != m_reader) {
        UpdateButtons();
        return;
    }
    SetStatusPanel(1, QStringLiteral("No Card"));
    ui.cardStatusValue->setText(QStringLiteral("ไม่ได้เสียบบัตร"));
    SetStatusPanel(2, QString());
    ui.readProgress->hide();
    DisconnectCard();
}

// The read button reads the reader whose card went in last.
void MainWindow::StartRead() {
    if (!ui.readButton->isEnabled() || ReadInProgress())
        return;
    if (const std::string reader = ChannelReader(); !reader.empty())
        StartRead(reader);
}

void MainWindow::StartRead(const std::string& readerName) {
    if (Session)
        Session->Read(readerName, ReadPurpose::Button);
}

void MainWindow::ReadStarted(const ReadDescription& read) {
    // The reader read before keeps its connection until its card leaves.
    m_reader = read.Reader;
    AnnounceCard(read.Reader, read.Atr);
}

void MainWindow::CardIdentified(const ReadDescription& read) {
    if (read.CardType < 0) {
        SetStatusPanel(2, QStringLiteral("ไม่ทราบประเภทบัตร"));
        return;
    }
    SetStatusPanel(1, Q(CardTypeNames[static_cast<std::size_t>(read.CardType)]));
}

void MainWindow::ReadFailed(const ReadDescription& read, ReadFailure failure, const std::string& text) {
    ui.readProgress->hide();
    switch (failure) {
    case ReadFailure::NotIdCard:
        if (read.CardType > 0)
            ShowNotAnIdCard(read.CardType);
        return;
    case ReadFailure::Data:
        ShowError(Q(text));
        return;
    case ReadFailure::InUse:
    case ReadFailure::Reset:
        AddLog(Q(text));
        return;
    case ReadFailure::Photo:
    case ReadFailure::Exchange:
        // After the data, the outputs tell of the missing photograph; before, the smart-card layer's line has.
    case ReadFailure::Connect:
    case ReadFailure::NoCard:
        return;
    }
}

void MainWindow::ShowNotAnIdCard(int cardType) {
    const QString notAnIdCard = QStringLiteral("ขออภัย ตรวจพบ") + Q(CardTypeNames[static_cast<std::size_t>(cardType)]) +
                                QStringLiteral(" ไม่ใช่บัตรประชาชน");
    if (FillFormActive()) {
        ShowError(notAnIdCard);
        return;
    }
    OpenBox(QStringLiteral("ข้อผิดพลาด"), notAnIdCard, QStringLiteral("ตกลง"));
}

// The end of a read, good or not. In Manual mode a read that got no data closes the connection, so
// that the read button can try again without the card being pulled.
void MainWindow::ReadEnded(const ReadDescription& read, ReadState state) {
    ui.readProgress->hide();
    ui.toolBar->setEnabled(true);
    if (RunMode() == 0 && state != ReadState::Cancelled) {
        if (read.DataRead)
            ui.disconnectButton->show();
        else if (const std::string reader = ActiveReader(); !reader.empty() && Session->HoldsConnection(reader))
            DisconnectCard();
    }
    UpdateButtons();
    // Manual mode: a card that went in during the read is the one the read button reads now.
    if (RunMode() == 0)
        if (const std::string newest = Session->NewestCard(); !newest.empty() && newest != read.Reader)
            if (Session->HasReader(newest))
                AnnounceCard(newest, Session->CardAtr(newest));
}

void MainWindow::ClearCard() {
    for (QLabel* label :
         std::initializer_list<QLabel*>{ui.citizenNumberValue,     ui.thaiNameValue,         ui.englishNameValue,
                                        ui.birthDateValue,         ui.birthDateEnglishValue, ui.sexValue,
                                        ui.sexEnglishValue,        ui.religionValue,         ui.ageValue,
                                        ui.ageAtIssueValue,        ui.addressValue,          ui.addressSecondLineValue,
                                        ui.issueDateValue,         ui.issueDateEnglishValue, ui.expiryDateValue,
                                        ui.expiryDateEnglishValue, ui.cardNumberValue,       ui.issuerValue,
                                        ui.requestNumberValue,     ui.cardTypeValue,         ui.cardVersionValue,
                                        ui.readDateValue,          ui.readTimeValue})
        label->clear();
    ui.citizenNumberWarning->setVisible(false);
    ui.photoView->clear();
    ui.photoView->setToolTip(QString());
    ui.qrView->setText(QStringLiteral("VELUNAR"));
}

// Step 2's result, as the outputs worked it out.
void MainWindow::ShowCardOutput(const CardOutput& card) {
    const CardDisplay& d = card.Display;
    ui.citizenNumberValue->setText(Q(d.nid));
    ui.citizenNumberWarning->setVisible(!d.nidCheckDigitHolds);
    ui.thaiNameValue->setText(Q(d.thaiName));
    ui.englishNameValue->setText(Q(d.engName));
    ui.birthDateValue->setText(Q(d.birthThai));
    ui.birthDateEnglishValue->setText(Q(d.birthEng));
    ui.sexValue->setText(Q(d.sexThai));
    ui.sexEnglishValue->setText(Q(d.sexEng));
    ui.religionValue->setText(Q(d.religion));
    ui.ageAtIssueValue->setText(Q(d.ageAtIssue) + QStringLiteral(" ปี"));
    ui.ageValue->setText(Q(d.ageNow) + QStringLiteral(" ปี"));
    ui.addressValue->setText(Q(d.address1));
    ui.addressSecondLineValue->setText(Q(d.address2));
    ui.issueDateValue->setText(Q(d.issueThai));
    ui.issueDateEnglishValue->setText(Q(d.issueEng));
    ui.expiryDateValue->setText(Q(d.expiryThai));
    ui.expiryDateEnglishValue->setText(Q(d.expiryEng));
    ui.cardStatusValue->setText(Q(d.cardStatus));
    ui.cardNumberValue->setText(Q(d.cardNumber));
    ui.issuerValue->setText(Q(d.issuePlace));
    ui.requestNumberValue->setText(Q(d.requestNumber));
    ui.cardVersionValue->setText(Q(d.version));
    ui.readDateValue->setText(Q(d.readDateThai));
    ui.readTimeValue->setText(Q(d.readTime));
    ui.printButton->setEnabled(true);
    // The template log layout empties the clipboard as a fill would.
    if (LogStyle == 1)
        QGuiApplication::clipboard()->clear();
}

// Step 3's result; the outputs have checked that the picture decodes.
void MainWindow::ShowPhoto(const CardOutput& card) {
    ui.readProgress->hide();
    QPixmap picture;
    picture.loadFromData(card.Photo.data(), static_cast<uint>(card.Photo.size()), "JPG");
    ui.photoView->setPixmap(picture);
    ui.photoView->setToolTip(QString::fromStdString(card.PhotoPath));
    ui.printButton->setEnabled(true);
}

void MainWindow::RoundAgeToggled() {
    SyncOutputs();
}

OutputSettings MainWindow::MakeOutputSettings() const {
    OutputSettings settings;
    OutputOptions& options = settings.Options;
    options.CIDStyle = CIDStyle;
    options.DateStyle = DateStyle;
    options.SexForm = SexForm;
    options.DataType = DataType;
    options.LogStyle = LogStyle;
    options.Splitter = Splitter;
    options.DataPath = ui.dataFolderEdit->text().toStdString();
    options.ReadPhoto = ui.readPhotoButton->isChecked();
    settings.AutoSave = ui.saveToLogButton->isChecked();
    settings.RoundAgesUp = ui.roundAgeUpCheck->isChecked();
    const QLineEdit* edits[] = {ui.customEdit1, ui.customEdit2, ui.customEdit3, ui.customEdit4};
    for (std::size_t i = 0; i < settings.CustomText.size(); ++i)
        settings.CustomText[i] = edits[i]->text().toStdString();
    settings.TemplateText = m_templateText;
    return settings;
}

void MainWindow::SyncOutputs() {
    if (m_outputs)
        m_outputs->SetSettings(MakeOutputSettings());
}

// The mode is a state of its own: the Fill Form button is disabled with the whole tool bar
// during step 2, so its enabled state says nothing about the mode.
bool MainWindow::FillFormActive() const {
    return m_fillFormMode;
}

bool MainWindow::FillFormBusy() const {
    return m_fillForm && m_fillForm->Busy();
}

void MainWindow::TypeTemplate(const FillRequest& fill) {
    if (!m_fillForm) {
        AddLog(QStringLiteral("Fill Form needs an X11 session."));
        return;
    }
    m_fillForm->Type(fill.TemplateText, fill.Record, fill.Options, fill.Photo);
}

void MainWindow::FillFormButtonClicked() {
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

void MainWindow::EnterFillFormMode() {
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
    if (ui.readButton->isVisibleTo(this)) {
        WasManual = true;
        ToggleReadMode();
    }
    hide();
    m_fillFormMode = true;
    m_outputs->SetFillActive(true);
    trayIcon->setToolTip(QStringLiteral("VELUNAR: โหมด Fill Form ทำงานอยู่ คลิกเพื่อเปิดหน้าต่างโปรแกรม\n"
                                        "Fill Form mode is on. Click to bring the window back."));
    trayIcon->show();
    trayIcon->showMessage(windowTitle() + QStringLiteral("-Fill form mode"), QString(), QSystemTrayIcon::Information,
                          2000);
}

void MainWindow::LeaveFillFormMode() {
    if (!m_fillFormMode)
        return;
    m_fillFormMode = false;
    m_outputs->SetFillActive(false);
    trayIcon->hide();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    if (WasManual) {
        ToggleReadMode();
        WasManual = false;
    }
    if (RunMode() == 0)
        ui.disconnectButton->show();
    ui.toolBar->setEnabled(true);
    ui.printButton->setEnabled(true);
    show();
    raise();
    activateWindow();
}

// Quitting from the tray asks and saves as closing the window does.
void MainWindow::QuitFromTray() {
    if (m_closeConfirmed || !ConfirmClose())
        return;
    m_closeConfirmed = true;
    m_fillFormMode = false;
    m_outputs->SetFillActive(false);
    trayIcon->hide();
    close();
    if (QuitProgram)
        QuitProgram();
}

void MainWindow::ShowQR(const QString& text, const QLabel* heading) {
    ui.qrView->setText(text);
    ui.qrCaption->setText(heading->text());
}

void MainWindow::Print() {
    ReportData report;
    report.Card = CardData();
    report.CIDStyle = CIDStyle;
    report.DateStyle = DateStyle;
    report.Remark = ui.photoRemark->text().toStdString();
    report.PhotoPath = PhotoPath();
    OpenReportPreview(this, report, QDir::currentPath().toStdString(),
                      QCoreApplication::applicationDirPath().toStdString(),
                      [this](const QString& message) { ShowError(message); });
}

void MainWindow::EditPhotoRemark() {
    if (SettingIsLocked(SettingsKey::Config, "REMARK"))
        return;
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("แก้ไขหมายเหตุ"), QStringLiteral("ระบุข้อความที่ต้องการพิมพ์ลงในภาพ"),
                              QLineEdit::Normal, ui.photoRemark->text(), &ok);
    if (ok)
        ui.photoRemark->setText(text);
}

// Every error shown also stays in the log panel. In Fill Form mode the clerk's focus is in another
// program, where the fill types next: a modal box would take the focus and catch the keys, so the
// error goes to the tray as a notification instead and the fill goes on.
void MainWindow::ShowError(const QString& message) {
    AddLog(message);
    if (FillFormActive()) {
        trayIcon->showMessage(QApplication::applicationName(), message, QSystemTrayIcon::Critical, ErrorNotificationMs);
        return;
    }
    OpenBox(QApplication::applicationName(), message, QString());
}

// Boxes are opened from the event loop, one at a time, never inside a card or link event: the
// session goes on reading while one is open, and the next message waits for the clerk's answer.
void MainWindow::OpenBox(const QString& title, const QString& text, const QString& button) {
    m_boxes.push_back(PendingBox{title, text, button});
    QMetaObject::invokeMethod(
        this, [this] { OpenNextBox(); }, Qt::QueuedConnection);
}

void MainWindow::OpenNextBox() {
    if (m_openBox != nullptr || m_boxes.empty())
        return;
    const PendingBox next = m_boxes.front();
    m_boxes.pop_front();
    m_openBox = new QMessageBox(QMessageBox::Critical, next.title, next.text, QMessageBox::NoButton, this);
    m_openBox->setAttribute(Qt::WA_DeleteOnClose);
    if (next.button.isEmpty())
        m_openBox->addButton(QMessageBox::Ok);
    else
        m_openBox->addButton(next.button, QMessageBox::AcceptRole);
    connect(m_openBox, &QMessageBox::finished, this, [this] {
        m_openBox = nullptr;
        QMetaObject::invokeMethod(
            this, [this] { OpenNextBox(); }, Qt::QueuedConnection);
    });
    m_openBox->open();
}
