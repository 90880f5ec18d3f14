#include "MainWindow.h"

#include "AboutWindow.h"
#include "OptionsWindow.h"
#include "TemplateDesigner.h"
#include "WebLinkHost.h"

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

TForm1::TForm1(std::filesystem::path settingsPath, QWidget* parent)
    : QMainWindow(parent),
      SettingsPath(settingsPath.empty()
                       ? SettingsFilePath(QFileInfo(QCoreApplication::applicationFilePath()).filesystemFilePath())
                       : std::move(settingsPath)) {
    ui.setupUi(this);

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
    connect(ui.lbAddr1, &ClickableLabel::clicked, this, [this] { ShowQR(Q(CardData().FullAddress), ui.Label7); });
    const std::pair<QCheckBox*, QLineEdit*> customFields[] = {{ui.ckCust1, ui.txtCustom1},
                                                              {ui.ckCust2, ui.txtCustom2},
                                                              {ui.ckCust3, ui.txtCustom3},
                                                              {ui.ckCust4, ui.txtCustom4}};
    for (const auto& [check, edit] : customFields) {
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        connect(edit, &QLineEdit::textChanged, this, [this] { SyncOutputs(); });
    }
    connect(ui.txtDataPath, &QLineEdit::textChanged, this, [this] { SyncOutputs(); });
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
        ui.lbOAge->setText(Q(card.Display.ageAtIssue) + QStringLiteral(" ปี"));
        ui.lbAge->setText(Q(card.Display.ageNow) + QStringLiteral(" ปี"));
    });
    connect(m_outputs.get(), &CardOutputs::photoShown, this, [this](const CardOutput& card) { ShowPhoto(card); });
    connect(m_outputs.get(), &CardOutputs::photoFailed, this, [this](const std::string& message, bool error) {
        ui.pgBar->hide();
        ui.MyPIC->clear();
        ui.MyPIC->setToolTip(QString());
        ui.btPrint->setEnabled(true);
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

    FormCreate();
    StartWebLink();
}

TForm1::~TForm1() {
    // The session's last signals must not reach widgets that are going.
    if (Session)
        Session->disconnect(this);
    m_webLink.reset();
    Session.reset();
}

// The local web link hears of the cards from the session, as the window does; a page's read is a
// read of the session's for the link alone.
void TForm1::StartWebLink() {
    m_webLink = std::make_unique<WebLinkHost>(*this, SettingsPath, *myTray);
    m_webLink->FillFormActive = [this] { return FillFormActive(); };
    m_webLink->Log = [this](const QString& line) { AddLog(line); };
    FeedLink(*Session, m_webLink->Server());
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
    ui.LogMemo->clear();
    ClearCard();
    SetStatusPanel(0, QStringLiteral("No Smartcard Reader installed."));
    ui.lbQRinfo->setText(QStringLiteral("VELUNAR"));
    Activated = false;

    LoadSettings();
    UseCardService({});
    UpdateButtons();
    LoadOptions();
    m_outputs->TidyDataFolder();
}

// Before the window is first shown (a benchmark puts a timed smart-card library in); empty is the system's.
void TForm1::UseCardService(const std::string& pcscLibrary) {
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
    Session->SetReadPhoto(ui.btReadPic->isChecked());
    m_outputs->Attach(*Session);
    ConnectSession();
    if (m_webLink)
        FeedLink(*Session, m_webLink->Server());
}

void TForm1::LoadSettings() {
    const MainSettings s = ::LoadSettings(
        SettingsPath,
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filesystemAbsolutePath());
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
    if (!Session || !Session->ServiceAvailable()) {
        AddLog(QStringLiteral("ERROR! Smartcard Service not found."));
        return;
    }
    AddLog(QStringLiteral("Windows Smartcard Service Ready."));
    Session->Start();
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
    if (Session)
        Session->SetAutomatic(mode == 1);
    ui.btRUN->setToolTip(QStringLiteral("โหมดการทำงาน ") +
                         (mode == 1 ? QStringLiteral("- Automatic") : QStringLiteral("- Manual")));
}

void TForm1::btAutoSaveClick() {
    const bool on = ui.btAutoSave->isChecked();
    SyncOutputs();
    AddLog(on ? QStringLiteral("Auto save file - ON") : QStringLiteral("Auto save file - OFF"));
    ui.btAutoSave->setToolTip(QStringLiteral("บันทึกลงไฟล์ ") + (on ? QStringLiteral("- เปิด") : QStringLiteral("- ปิด")));
}

void TForm1::btReadPicClick() {
    const bool on = ui.btReadPic->isChecked();
    if (Session)
        Session->SetReadPhoto(on);
    SyncOutputs();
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

// A page's read is not the clerk's: it neither greys the read button nor shows anything.
bool TForm1::ReadInProgress() const {
    return Session && Session->ClerkReading();
}

void TForm1::UpdateButtons() {
    ui.ConnectSharedButton->setEnabled(false);
    ui.btnStart->setEnabled(false);
    ui.DisconnectButton->setEnabled(false);
    ui.CommandComboBox->setEnabled(false);
    ui.TransmitButton->setEnabled(false);
    const std::string reader = ChannelReader();
    if (reader.empty())
        return;
    const bool cardThere = Session->CardPresent(reader);
    // A page's read holds the card only for a moment and lets it go again: the clerk's press waits for it.
    const ReadInfo* read = Session->CurrentRead();
    const bool pageReading = Session->Reading() && !Session->ClerkReading() && read->Reader == reader;
    const bool clerksConnection = Session->HoldsConnection(reader) && !pageReading;
    if (cardThere && !clerksConnection)
        ui.ConnectSharedButton->setEnabled(!pageReading);
    if (clerksConnection) {
        ui.DisconnectButton->setEnabled(true);
        ui.CommandComboBox->setEnabled(true);
        ui.TransmitButton->setEnabled(ui.CommandComboBox->currentText().trimmed().size() > 1);
    }
    // Only a card the session has heard of: the reader's state can say "card" a moment before its event is taken.
    ui.btnStart->setEnabled(cardThere && !clerksConnection && !ReadInProgress() && Session->HoldsCard(reader));
}

void TForm1::SyncReaderList() {
    for (int i = ui.ReaderListBox->count() - 1; i >= 0; --i)
        if (!Session->HasReader(ui.ReaderListBox->item(i)->text().toStdString()))
            delete ui.ReaderListBox->takeItem(i);
    for (const std::string& name : Session->ReaderNames())
        if (ui.ReaderListBox->findItems(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
            ui.ReaderListBox->addItem(Q(name));
}

std::vector<std::string> TForm1::ReaderNames() const {
    return Session ? Session->ReaderNames() : std::vector<std::string>{};
}

std::string TForm1::ActiveReader() const {
    return m_reader.empty() || !Session || !Session->HasReader(m_reader) ? std::string() : m_reader;
}

// The reader that the read button and the APDU console work on: the one being read while a read
// runs, otherwise the one whose card went in last, otherwise the one read last.
std::string TForm1::ChannelReader() const {
    if (!Session)
        return {};
    if (!ReadInProgress())
        if (std::string newest = Session->NewestCard(); !newest.empty())
            return newest;
    return ActiveReader();
}

// The console's commands run on the session's card worker; their lines come when the card has answered.
void TForm1::ConnectSharedButtonClick() {
    if (const std::string reader = ChannelReader(); !reader.empty()) {
        m_reader = reader;
        m_console->Connect(reader);
    }
    UpdateButtons();
}

void TForm1::DisconnectButtonClick() {
    if (Session && !ActiveReader().empty())
        m_console->Disconnect(m_reader);
    UpdateButtons();
    ui.DisconnectButton->hide();
}

void TForm1::TransmitButtonClick() {
    if (ChannelReader().empty())
        return;
    m_console->Transmit(ui.CommandComboBox->currentText().toStdString());
}

void TForm1::ReaderFound(const std::string& name) {
    SyncReaderList();
    if (!ReadInProgress())
        SetStatusPanel(0, Q(name));
    ShowReaderPanel();
}

void TForm1::ReaderRemoved(const std::string& name) {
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
void TForm1::ShowReaderPanel() {
    const std::string& pinned = Session->PinnedReader();
    if (!pinned.empty() && !Session->HasReader(pinned))
        SetStatusPanel(0, QStringLiteral("Reader not found: ") + Q(pinned));
    else if (!pinned.empty() && !ReadInProgress())
        SetStatusPanel(0, Q(pinned));
}

// ---- Card events and the read workflow ---------------------------------------------
// The session reads; the window shows, logs, saves, fills and prints what it hears. A read asked
// for over the web link is the link's alone: the window neither shows nor keeps nor types it.

bool TForm1::IsReaderInUse(const std::string& name) const {
    return !Session || Session->IsReaderInUse(name);
}

void TForm1::ConnectSession() {
    ReadSession* s = Session.get();
    connect(s, &ReadSession::readerFound, this, [this](const std::string& name) { ReaderFound(name); });
    connect(s, &ReadSession::readerRemoved, this, [this](const std::string& name) { ReaderRemoved(name); });
    connect(s, &ReadSession::readerStateChanged, this, [this](const std::string& name) {
        if (!Session->HasReader(name))
            return;
        ui.ReaderListBox->update();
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
    connect(s, &ReadSession::readStarted, this, [this](const ReadInfo& read) {
        if (read.Purpose != ReadPurpose::Link)
            ReadStarted(read);
        else
            UpdateButtons();
    });
    connect(s, &ReadSession::cardIdentified, this, [this](const ReadInfo& read) {
        if (read.Purpose != ReadPurpose::Link)
            CardIdentified(read);
    });
    connect(s, &ReadSession::photoProgress, this, [this](const ReadInfo& read, int position) {
        if (read.Purpose == ReadPurpose::Link)
            return;
        ui.pgBar->show();
        ui.pgBar->setValue(position);
    });
    connect(s, &ReadSession::readFailed, this,
            [this](const ReadInfo& read, ReadFailure failure, const std::string& text) {
                if (read.Purpose != ReadPurpose::Link)
                    ReadFailed(read, failure, text);
            });
    connect(s, &ReadSession::readEnded, this, [this](const ReadInfo& read, ReadState state) {
        if (read.Purpose != ReadPurpose::Link)
            ReadEnded(read, state);
        else
            UpdateButtons();
    });
}

void TForm1::CardInserted(const std::string& name, const std::vector<std::uint8_t>& atr) {
    // In Automatic mode the read's start announces the card; a card that waits for a read is
    // announced when its read begins.
    if (RunMode() == 0 && !ReadInProgress())
        AnnounceCard(name, atr);
    UpdateButtons();
}

void TForm1::AnnounceCard(const std::string& name, const std::vector<std::uint8_t>& atr) {
    SetStatusPanel(0, Q(name));
    SetStatusPanel(2, QStringLiteral("ATR: ") + HexText(atr));
    SetStatusPanel(1, QStringLiteral("Card inserted"));
    ui.lbCardStat->setText(QStringLiteral("กำลังอ่านบัตร"));
    UpdateButtons();
}

void TForm1::CardRemoved(const std::string& name) {
    if (name != m_reader) {
        UpdateButtons();
        return;
    }
    SetStatusPanel(1, QStringLiteral("No Card"));
    ui.lbCardStat->setText(QStringLiteral("ไม่ได้เสียบบัตร"));
    SetStatusPanel(2, QString());
    ui.pgBar->hide();
    DisconnectButtonClick();
}

// The read button reads the reader whose card went in last.
void TForm1::StartRead() {
    if (!ui.btnStart->isEnabled() || ReadInProgress())
        return;
    if (const std::string reader = ChannelReader(); !reader.empty())
        StartRead(reader);
}

void TForm1::StartRead(const std::string& readerName) {
    if (Session)
        Session->Read(readerName, ReadPurpose::Button);
}

void TForm1::ReadStarted(const ReadInfo& read) {
    // The reader read before keeps its connection until its card leaves.
    m_reader = read.Reader;
    AnnounceCard(read.Reader, read.Atr);
}

void TForm1::CardIdentified(const ReadInfo& read) {
    if (read.CardType < 0) {
        SetStatusPanel(2, QStringLiteral("ไม่ทราบประเภทบัตร"));
        return;
    }
    SetStatusPanel(1, Q(CardTypeNames[static_cast<std::size_t>(read.CardType)]));
}

void TForm1::ReadFailed(const ReadInfo& read, ReadFailure failure, const std::string& text) {
    ui.pgBar->hide();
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

void TForm1::ShowNotAnIdCard(int cardType) {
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
void TForm1::ReadEnded(const ReadInfo& read, ReadState state) {
    ui.pgBar->hide();
    ui.TBar->setEnabled(true);
    if (RunMode() == 0 && state != ReadState::Cancelled) {
        if (read.DataRead)
            ui.DisconnectButton->show();
        else if (const std::string reader = ActiveReader(); !reader.empty() && Session->HoldsConnection(reader))
            DisconnectButtonClick();
    }
    UpdateButtons();
    // Manual mode: a card that went in during the read is the one the read button reads now.
    if (RunMode() == 0)
        if (const std::string newest = Session->NewestCard(); !newest.empty() && newest != read.Reader)
            if (Session->HasReader(newest))
                AnnounceCard(newest, Session->CardAtr(newest));
}

void TForm1::ClearCard() {
    for (QLabel* label : std::initializer_list<QLabel*>{
             ui.lbNID,    ui.lbTName, ui.lbEName, ui.lbBirth1, ui.lbBirth2, ui.lbSex,    ui.lbSex2,   ui.lbRel,
             ui.lbAge,    ui.lbOAge,  ui.lbAddr1, ui.lbAddr2,  ui.lbIssue,  ui.lbIssue2, ui.lbExpire, ui.lbExpire2,
             ui.lbCardNo, ui.lbOrg,   ui.lbDoc,   ui.lbType,   ui.lbVer,    ui.lbDate,   ui.lbTime})
        label->clear();
    ui.MyPIC->clear();
    ui.MyPIC->setToolTip(QString());
    ui.myQR->setText(QStringLiteral("VELUNAR"));
}

// Step 2's result, as the outputs worked it out.
void TForm1::ShowCardOutput(const CardOutput& card) {
    const CardDisplay& d = card.Display;
    ui.lbNID->setText(Q(d.nid));
    ui.lbTName->setText(Q(d.thaiName));
    ui.lbEName->setText(Q(d.engName));
    ui.lbBirth1->setText(Q(d.birthThai));
    ui.lbBirth2->setText(Q(d.birthEng));
    ui.lbSex->setText(Q(d.sexThai));
    ui.lbSex2->setText(Q(d.sexEng));
    ui.lbRel->setText(Q(d.religion));
    ui.lbOAge->setText(Q(d.ageAtIssue) + QStringLiteral(" ปี"));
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
    ui.lbDate->setText(Q(d.readDateThai));
    ui.lbTime->setText(Q(d.readTime));
    ui.btPrint->setEnabled(true);
    // The template log layout empties the clipboard as a fill would.
    if (LogStyle == 1)
        QGuiApplication::clipboard()->clear();
}

// Step 3's result; the outputs have checked that the picture decodes.
void TForm1::ShowPhoto(const CardOutput& card) {
    ui.pgBar->hide();
    QPixmap picture;
    picture.loadFromData(card.Photo.data(), static_cast<uint>(card.Photo.size()), "JPG");
    ui.MyPIC->setPixmap(picture);
    ui.MyPIC->setToolTip(QString::fromStdString(card.PhotoPath));
    ui.btPrint->setEnabled(true);
}

void TForm1::ckAgeChange() {
    SyncOutputs();
}

OutputSettings TForm1::MakeOutputSettings() const {
    OutputSettings settings;
    OutputOptions& options = settings.Options;
    options.CIDStyle = CIDStyle;
    options.DateStyle = DateStyle;
    options.SexForm = SexForm;
    options.DataType = DataType;
    options.LogStyle = LogStyle;
    options.Splitter = Splitter;
    options.DataPath = ui.txtDataPath->text().toStdString();
    options.ReadPhoto = ui.btReadPic->isChecked();
    settings.AutoSave = ui.btAutoSave->isChecked();
    settings.RoundAgesUp = ui.ckAge->isChecked();
    const QLineEdit* edits[] = {ui.txtCustom1, ui.txtCustom2, ui.txtCustom3, ui.txtCustom4};
    for (std::size_t i = 0; i < settings.CustomText.size(); ++i)
        settings.CustomText[i] = edits[i]->text().toStdString();
    settings.TemplateText = m_templateText;
    return settings;
}

void TForm1::SyncOutputs() {
    if (m_outputs)
        m_outputs->SetSettings(MakeOutputSettings());
}

// The mode is a state of its own: the Fill Form button is disabled with the whole tool bar
// during step 2, so its enabled state says nothing about the mode.
bool TForm1::FillFormActive() const {
    return m_fillFormMode;
}

bool TForm1::FillFormBusy() const {
    return m_fillForm && m_fillForm->Busy();
}

void TForm1::TypeTemplate(const FillRequest& fill) {
    if (!m_fillForm) {
        AddLog(QStringLiteral("Fill Form needs an X11 session."));
        return;
    }
    m_fillForm->Type(fill.TemplateText, fill.Record, fill.Options, fill.Photo);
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
    m_outputs->SetFillActive(true);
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
    m_outputs->SetFillActive(false);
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
    m_outputs->SetFillActive(false);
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
    report.Card = CardData();
    report.CIDStyle = CIDStyle;
    report.DateStyle = DateStyle;
    report.Remark = ui.picREM->text().toStdString();
    report.PhotoPath = PhotoPath();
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
    OpenBox(QApplication::applicationName(), message, QString());
}

// Boxes are opened from the event loop, one at a time, never inside a card or link event: the
// session goes on reading while one is open, and the next message waits for the clerk's answer.
void TForm1::OpenBox(const QString& title, const QString& text, const QString& button) {
    m_boxes.push_back(PendingBox{title, text, button});
    QMetaObject::invokeMethod(
        this, [this] { OpenNextBox(); }, Qt::QueuedConnection);
}

void TForm1::OpenNextBox() {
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
