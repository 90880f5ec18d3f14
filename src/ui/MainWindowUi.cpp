#include "MainWindowUi.h"

#include "AccessibleValue.h"

#include "ToolbarIcons.h"
#include "WidgetKit.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QKeySequence>
#include <QPalette>
#include <QPoint>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <iterator>
#include <tuple>

namespace {

const QColor Maroon(0x80, 0x00, 0x00);
const QColor Navy(0x00, 0x00, 0x80);
const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor Red(0xFF, 0x00, 0x00);

// Columns and rows of the data panel. A 13-pixel Thai line needs 21 pixels (stacked tone marks above,
// vowels below), so each sub-heading strip starts 20 pixels under its heading, clear of any vowel below.
constexpr int LeftHeadingX = 16;
constexpr int LeftValueX = 128;
constexpr int LeftValueWidth = 165;
constexpr int RightHeadingX = 297;
constexpr int RightValueX = 407;
constexpr int RightValueWidth = 137;
constexpr int HeadingWidth = 108;
constexpr int StripWidth = 104;
constexpr int LineHeight = 21;      // Tahoma 13
constexpr int SmallLineHeight = 18; // Tahoma 11
constexpr int StripOffset = 20;
constexpr int StripHeight = 15;
constexpr int SmallValueOffset = 18;

// The read button, the label it covers and the Disconnect button share this place.
constexpr QRect ReadButtonGeometry{560, 440, 144, 70};

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

void SetBackground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

template <typename Label = QLabel>
Label* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text = {}) {
    auto* label = Create<Label>(parent, name);
    label->setGeometry(geometry);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel* Heading(QWidget* parent, const char* name, int x, int y, const char* text, int width = HeadingWidth) {
    auto* label = MakeLabel(parent, name, QRect(x, y, width, LineHeight), Utf8(text));
    label->setFont(Tahoma(13, true));
    SetTextColor(label, Maroon);
    return label;
}

// The English line under a heading: white on a navy strip. `headingY` is the row of the heading.
QLabel* SubHeading(QWidget* parent, const char* name, int x, int headingY, const char* text, int width = StripWidth) {
    auto* label = MakeLabel(parent, name, QRect(x, headingY + StripOffset, width, StripHeight), Utf8(text));
    label->setFont(Tahoma(11));
    SetTextColor(label, Qt::white);
    SetBackground(label, Navy);
    return label;
}

// Values shrink their font, or are cut past that, rather than run into the next column.
template <typename Label = FittingLabel> Label* Value(QWidget* parent, const char* name, int x, int y, int width) {
    return MakeLabel<Label>(parent, name, QRect(x, y, width, LineHeight));
}

// The navy 11-pixel line under a value (English date, English sex).
template <typename Label = QLabel> Label* SmallValue(QWidget* parent, const char* name, int x, int y, int width) {
    auto* label = MakeLabel<Label>(parent, name, QRect(x, y + SmallValueOffset, width, SmallLineHeight));
    label->setFont(Tahoma(11));
    SetTextColor(label, Navy);
    return label;
}

QToolButton* ToolButton(QToolBar* bar, const char* name, const char* hint) {
    auto* button = Create<QToolButton>(bar, name);
    button->setFixedSize(48, 48);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(Utf8(hint));
    bar->addWidget(button);
    return button;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* box = Create<QCheckBox>(parent, name);
    box->setGeometry(geometry);
    box->setText(Utf8(text));
    return box;
}

QLineEdit* CustomEdit(QWidget* parent, const char* name, const QRect& geometry) {
    auto* edit = Create<QLineEdit>(parent, name);
    edit->setGeometry(geometry);
    edit->setEnabled(false);
    return edit;
}

} // namespace

void MainWindowUi::setupUi(QMainWindow* form) {
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("mainWindow"));
    // Fixed size, system menu and close box only.
    form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    form->setFixedSize(ClientWidth, ClientHeight);
    form->setFont(Tahoma(13));

    // ---- Toolbar
    toolImages = MakeToolbarIcons();
    toolBar = Create<QToolBar>(form, "toolBar");
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setFixedHeight(54);
    toolBar->setIconSize(QSize(32, 32));
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    form->addToolBar(Qt::TopToolBarArea, toolBar);

    readModeButton = ToolButton(toolBar, "readModeButton", "โหมดการทำงาน");
    readModeButton->setProperty("Tag", 0);
    SetToolImage(readModeButton, ToolImage::Manual);
    toolBar->addSeparator();
    saveToLogButton = ToolButton(toolBar, "saveToLogButton", "บันทึกลงไฟล์");
    saveToLogButton->setCheckable(true);
    SetToolImage(saveToLogButton, ToolImage::Save);
    readPhotoButton = ToolButton(toolBar, "readPhotoButton", "อ่านข้อมูลภาพถ่าย");
    readPhotoButton->setCheckable(true);
    SetToolImage(readPhotoButton, ToolImage::Photo);
    toolBar->addSeparator();
    printButton = ToolButton(toolBar, "printButton", "พิมพ์เอกสาร");
    printButton->setEnabled(false);
    SetToolImage(printButton, ToolImage::Print);
    optionsButton = ToolButton(toolBar, "optionsButton", "การตั้งค่า");
    SetToolImage(optionsButton, ToolImage::Options);
    toolBar->addSeparator();
    aboutButton = ToolButton(toolBar, "aboutButton", "เกี่ยวกับโปรแกรม");
    SetToolImage(aboutButton, ToolImage::Info);
    toolBar->addSeparator();
    fillFormButton = ToolButton(toolBar, "fillFormButton", "เริ่มใช้โหมด Fill form");
    fillFormButton->setProperty("Tag", 1);
    SetToolImage(fillFormButton, ToolImage::FillForm);

    centralArea = Create<QWidget>(form, "centralArea");
    form->setCentralWidget(centralArea);

    // ---- Data panel
    dataPanel = Create<QFrame>(centralArea, "dataPanel");
    dataPanel->setGeometry(0, 0, ClientWidth, 400);
    dataPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    // Citizen number
    citizenNumberCaption = Heading(dataPanel, "citizenNumberCaption", LeftHeadingX, 16, "เลขประจำตัวประชาชน", 170);
    citizenNumberEnglishCaption =
        SubHeading(dataPanel, "citizenNumberEnglishCaption", LeftHeadingX, 16, " Identification Number", 168);
    citizenNumberValue = MakeLabel<ClickableLabel>(dataPanel, "citizenNumberValue", QRect(192, 14, 352, 39));
    {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(24);
        font.setBold(true);
        citizenNumberValue->setFont(font);
    }
    SetTextColor(citizenNumberValue, Maroon);
    // At the right end of the number's row, clear of the widest number style.
    citizenNumberWarning = MakeLabel(dataPanel, "citizenNumberWarning", QRect(404, 12, 144, 42),
                                     Utf8("เลขตรวจสอบไม่ถูกต้อง\nCheck digit fails"));
    citizenNumberWarning->setFont(Tahoma(11, true));
    citizenNumberWarning->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetTextColor(citizenNumberWarning, Red);
    citizenNumberWarning->setToolTip(
        Utf8("หลักสุดท้ายของเลขประจำตัวประชาชนไม่ตรงกับเลขตรวจสอบของ 12 หลักแรก: อ่านบัตรผิดพลาด หรือบัตรไม่ใช่ของจริง\n"
             "The last digit of the citizen number is not the check digit of the first twelve: the card was misread, "
             "or it is not genuine."));
    citizenNumberWarning->setVisible(false);

    // Names; sex and religion on the right
    fullNameCaption = Heading(dataPanel, "fullNameCaption", LeftHeadingX, 56, "ชื่อตัวและชื่อสกุล");
    fullNameEnglishCaption = SubHeading(dataPanel, "fullNameEnglishCaption", LeftHeadingX, 56, " Full name");
    thaiNameValue = MakeLabel<ClickableLabel>(dataPanel, "thaiNameValue", QRect(LeftValueX, 53, LeftValueWidth, 25));
    thaiNameValue->setFont(Tahoma(16, true));
    englishNameValue =
        MakeLabel<ClickableLabel>(dataPanel, "englishNameValue", QRect(LeftValueX, 74, LeftValueWidth, LineHeight));
    SetTextColor(englishNameValue, Navy);
    sexCaption = Heading(dataPanel, "sexCaption", RightHeadingX, 56, "เพศ");
    sexEnglishCaption = SubHeading(dataPanel, "sexEnglishCaption", RightHeadingX, 56, " Sex");
    sexValue = Value<ClickableLabel>(dataPanel, "sexValue", RightValueX, 56, RightValueWidth);
    sexEnglishValue = SmallValue<ClickableLabel>(dataPanel, "sexEnglishValue", RightValueX, 56, RightValueWidth);
    religionCaption = Heading(dataPanel, "religionCaption", RightHeadingX, 88, "นับถือศาสนา");
    religionValue = Value(dataPanel, "religionValue", RightValueX, 88, RightValueWidth);

    // Birth; ages on the right
    birthDateCaption = Heading(dataPanel, "birthDateCaption", LeftHeadingX, 104, "เกิดวันที่");
    birthDateEnglishCaption = SubHeading(dataPanel, "birthDateEnglishCaption", LeftHeadingX, 104, " Date of Birth");
    birthDateValue = Value<ClickableLabel>(dataPanel, "birthDateValue", LeftValueX, 104, LeftValueWidth);
    birthDateEnglishValue =
        SmallValue<ClickableLabel>(dataPanel, "birthDateEnglishValue", LeftValueX, 104, LeftValueWidth);
    ageCaption = Heading(dataPanel, "ageCaption", RightHeadingX, 104, "อายุปัจจุบัน");
    ageValue = Value(dataPanel, "ageValue", RightValueX, 104, RightValueWidth);
    ageAtIssueCaption = Heading(dataPanel, "ageAtIssueCaption", RightHeadingX, 120, "อายุขณะทำบัตร");
    ageAtIssueValue = Value(dataPanel, "ageAtIssueValue", RightValueX, 120, RightValueWidth);
    // Squeezed between the age rows and the address line, which runs under this column.
    roundAgeUpCheck = CheckBox(dataPanel, "roundAgeUpCheck", QRect(RightHeadingX, 137, 140, 18), "ปัดเศษขึ้น");

    // Address: its values run under the empty right column
    addressCaption = Heading(dataPanel, "addressCaption", LeftHeadingX, 152, "ที่อยู่ขณะขอมีบัตร");
    addressEnglishCaption = SubHeading(dataPanel, "addressEnglishCaption", LeftHeadingX, 152, " Address");
    constexpr int addressWidth = RightValueX + RightValueWidth - LeftValueX;
    addressValue = Value<ClickableLabel>(dataPanel, "addressValue", LeftValueX, 152, addressWidth);
    addressSecondLineValue = Value(dataPanel, "addressSecondLineValue", LeftValueX, 171, addressWidth);

    // Issue and expiry
    issueDateCaption = Heading(dataPanel, "issueDateCaption", LeftHeadingX, 200, "วันออกบัตร");
    issueDateEnglishCaption = SubHeading(dataPanel, "issueDateEnglishCaption", LeftHeadingX, 200, " Date of Issue");
    issueDateValue = Value<ClickableLabel>(dataPanel, "issueDateValue", LeftValueX, 200, LeftValueWidth);
    issueDateEnglishValue =
        SmallValue<ClickableLabel>(dataPanel, "issueDateEnglishValue", LeftValueX, 200, LeftValueWidth);
    expiryDateCaption = Heading(dataPanel, "expiryDateCaption", RightHeadingX, 200, "วันบัตรหมดอายุ");
    expiryDateEnglishCaption = SubHeading(dataPanel, "expiryDateEnglishCaption", RightHeadingX, 200, " Date of Expiry");
    expiryDateValue = Value<ClickableLabel>(dataPanel, "expiryDateValue", RightValueX, 200, RightValueWidth);
    expiryDateEnglishValue =
        SmallValue<ClickableLabel>(dataPanel, "expiryDateEnglishValue", RightValueX, 200, RightValueWidth);

    // Card details on the left, card status box on the right
    issuerCaption = Heading(dataPanel, "issuerCaption", LeftHeadingX, 240, "สถานที่ออกบัตร");
    issuerValue = Value(dataPanel, "issuerValue", LeftValueX, 240, LeftValueWidth);
    requestNumberCaption = Heading(dataPanel, "requestNumberCaption", LeftHeadingX, 264, "เลขหมายคำขอ");
    requestNumberValue = Value(dataPanel, "requestNumberValue", LeftValueX, 264, LeftValueWidth);
    readDateCaption = Heading(dataPanel, "readDateCaption", LeftHeadingX, 288, "วันที่ทำรายการ");
    readDateValue = Value(dataPanel, "readDateValue", LeftValueX, 288, LeftValueWidth);
    readTimeCaption = Heading(dataPanel, "readTimeCaption", LeftHeadingX, 312, "เวลาที่ทำรายการ");
    readTimeValue = Value(dataPanel, "readTimeValue", LeftValueX, 312, LeftValueWidth);

    cardStatusCaption = Heading(dataPanel, "cardStatusCaption", RightHeadingX, 240, "สถานะบัตรประชาชน", 237);
    cardStatusEnglishCaption =
        SubHeading(dataPanel, "cardStatusEnglishCaption", RightHeadingX, 240, " ID Card Status", 237);
    const QRect statusBox(RightHeadingX, 278, 237, 42);
    cardStatusBox = Create<QFrame>(dataPanel, "cardStatusBox");
    cardStatusBox->setGeometry(statusBox);
    cardStatusBox->setStyleSheet(QStringLiteral(
        "QFrame#cardStatusBox { background-color: #c0c0c0; border: 1px solid #808080; border-radius: 9px; }"));
    cardStatusValue = MakeLabel(dataPanel, "cardStatusValue", statusBox);
    cardStatusValue->setFont(Tahoma(19, true));
    cardStatusValue->setAlignment(Qt::AlignCenter);

    // Kept for the record's sake; the window never shows them.
    cardVersionCaption = Heading(dataPanel, "cardVersionCaption", RightHeadingX, 304, "เวอร์ชั่นของบัตร");
    cardVersionValue = Value(dataPanel, "cardVersionValue", RightValueX, 304, RightValueWidth);
    cardTypeCaption = Heading(dataPanel, "cardTypeCaption", RightHeadingX, 312, "ประเภทของบัตร");
    cardTypeValue = Value(dataPanel, "cardTypeValue", RightValueX, 312, RightValueWidth);
    for (QWidget* hidden : {static_cast<QWidget*>(cardVersionCaption), static_cast<QWidget*>(cardVersionValue),
                            static_cast<QWidget*>(cardTypeCaption), static_cast<QWidget*>(cardTypeValue)})
        hidden->setVisible(false);

    // Custom fields
    customCheck1 = CheckBox(dataPanel, "customCheck1", QRect(LeftHeadingX, 336, HeadingWidth, 24), "กำหนดเอง 1");
    customEdit1 = CustomEdit(dataPanel, "customEdit1", QRect(LeftValueX, 336, 162, 24));
    customCheck2 = CheckBox(dataPanel, "customCheck2", QRect(RightHeadingX, 336, HeadingWidth, 24), "กำหนดเอง 2");
    customEdit2 = CustomEdit(dataPanel, "customEdit2", QRect(RightValueX, 336, RightValueWidth, 24));
    customCheck3 = CheckBox(dataPanel, "customCheck3", QRect(LeftHeadingX, 364, HeadingWidth, 24), "กำหนดเอง 3");
    customEdit3 = CustomEdit(dataPanel, "customEdit3", QRect(LeftValueX, 364, 162, 24));
    customCheck4 = CheckBox(dataPanel, "customCheck4", QRect(RightHeadingX, 364, HeadingWidth, 24), "กำหนดเอง 4");
    customEdit4 = CustomEdit(dataPanel, "customEdit4", QRect(RightValueX, 364, RightValueWidth, 24));

    // ---- Photo column
    photoFrame = Create<QFrame>(dataPanel, "photoFrame");
    photoFrame->setGeometry(552, 8, 156, 184);
    SetBackground(photoFrame, Navy);
    photoView = Create<QLabel>(dataPanel, "photoView");
    photoView->setGeometry(556, 12, 148, 177);
    photoView->setScaledContents(true);
    SetBackground(photoView, Qt::white);
    photoRemark = MakeLabel<ClickableLabel>(dataPanel, "photoRemark", QRect(558, 12, 143, 48));
    photoRemark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    photoRemark->setWordWrap(true);
    photoRemark->setFont(Tahoma(9));
    SetTextColor(photoRemark, Red);
    photoRemark->setToolTip(Utf8("Double Click บริเวณนี้เพื่อแก้ไขข้อความหมายเหตุบนภาพ"));

    const QRect cardNumberPlace(552, 192, 156, 24);
    cardNumberValue = MakeLabel(dataPanel, "cardNumberValue", cardNumberPlace);
    cardNumberValue->setAlignment(Qt::AlignCenter);
    cardNumberValue->setFont(Tahoma(15));
    SetTextColor(cardNumberValue, Yellow);
    SetBackground(cardNumberValue, Navy);
    readProgress = Create<QProgressBar>(dataPanel, "readProgress");
    readProgress->setGeometry(cardNumberPlace);
    readProgress->setRange(0, 20);
    readProgress->setValue(0);
    readProgress->setTextVisible(false);
    readProgress->setVisible(false);

    qrView = Create<QRCodeView>(dataPanel, "qrView");
    qrView->setGeometry(QrGeometry);
    qrCaption = MakeLabel(dataPanel, "qrCaption", QRect(552, 380, 156, 19));
    qrCaption->setAlignment(Qt::AlignCenter);
    qrCaption->setFont(Tahoma(12));
    SetBackground(qrCaption, Qt::white);

    // ---- Data folder row
    dataFolderCaption = MakeLabel(centralArea, "dataFolderCaption", QRect(8, 408, 98, LineHeight), Utf8("ที่เก็บแฟ้มข้อมูล"));
    dataFolderEdit = Create<QLineEdit>(centralArea, "dataFolderEdit");
    dataFolderEdit->setGeometry(108, 406, 566, 25);
    dataFolderEdit->setReadOnly(true);
    chooseFolderButton = Create<QPushButton>(centralArea, "chooseFolderButton");
    chooseFolderButton->setGeometry(678, 406, 26, 25);
    chooseFolderButton->setText(QStringLiteral("..."));

    // ---- Log box
    logBox = Create<QGroupBox>(centralArea, "logBox");
    logBox->setGeometry(8, 434, 544, 82);
    logBox->setTitle(QStringLiteral("System Logs"));
    logView = Create<QPlainTextEdit>(logBox, "logView");
    logView->setGeometry(6, 20, 532, 56);
    logView->setReadOnly(true);
    logView->setFont(Tahoma(11));
    {
        QPalette palette = logView->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
        palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
        logView->setPalette(palette);
    }

    // ---- Read button area; created bottom to top so that the button covers the label
    automaticModeCaption = MakeLabel(centralArea, "automaticModeCaption", ReadButtonGeometry, Utf8("\nโหมดอัตโนมัติ"));
    automaticModeCaption->setFont(Tahoma(13, true));
    automaticModeCaption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    automaticModeCaption->setToolTip(Utf8("โปรแกรมอ่านบัตรทันทีเมื่อเสียบบัตร"));
    readButton = Create<QPushButton>(centralArea, "readButton");
    readButton->setGeometry(ReadButtonGeometry);
    readButton->setText(Utf8("  อ่านบัตร"));
    readButton->setIcon(MakeReadCardIcon());
    readButton->setIconSize(QSize(32, 32));
    disconnectButton = Create<QPushButton>(centralArea, "disconnectButton");
    disconnectButton->setGeometry(ReadButtonGeometry);
    disconnectButton->setText(QStringLiteral("Disconnect"));
    disconnectButton->setVisible(false);

    // ---- Card channel controls, present but never shown
    readerList = Create<QListWidget>(centralArea, "readerList");
    readerList->setGeometry(8, 434, 200, 60);
    readerList->setEnabled(false);
    readerList->setVisible(false);
    connectSharedButton = Create<QPushButton>(centralArea, "connectSharedButton");
    connectSharedButton->setGeometry(216, 434, 90, 25);
    connectSharedButton->setText(QStringLiteral("Connect"));
    connectSharedButton->setVisible(false);
    commandCombo = Create<QComboBox>(centralArea, "commandCombo");
    commandCombo->setGeometry(216, 462, 240, 25);
    commandCombo->setEditable(true);
    commandCombo->addItems({QStringLiteral("00A4040008A000000054480001"), QStringLiteral("80B00000020004"),
                            QStringLiteral("80B0000402000D"), QStringLiteral("80B000110200D1"),
                            QStringLiteral("80B0161902000E"), QStringLiteral("80B015790200A0"),
                            QStringLiteral("80B000F6020064"), QStringLiteral("80B00167020012"),
                            QStringLiteral("00C00000")});
    commandCombo->setVisible(false);
    transmitButton = Create<QPushButton>(centralArea, "transmitButton");
    transmitButton->setGeometry(460, 462, 90, 25);
    transmitButton->setText(QStringLiteral("Transmit"));
    transmitButton->setVisible(false);

    // ---- Status bar
    statusLine = Create<QStatusBar>(form, "statusLine");
    statusLine->setSizeGripEnabled(false);
    statusLine->setFixedHeight(24);
    form->setStatusBar(statusLine);
    const auto panel = [this](const char* name, int width, Qt::Alignment alignment) {
        auto* label = Create<QLabel>(statusLine, name);
        label->setMinimumWidth(width);
        label->setAlignment(alignment | Qt::AlignVCenter);
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        return label;
    };
    readerStatus = panel("readerStatus", 250, Qt::AlignHCenter);
    readerStatus->setLayoutDirection(Qt::RightToLeft);
    cardStatusPanel = panel("cardStatusPanel", 150, Qt::AlignHCenter);
    atrStatus = panel("atrStatus", 200, Qt::AlignLeft);
    // The last panel takes the rest of the bar, as a native status bar's last part does; a long ATR fits.
    readerStatus->setMaximumWidth(250);
    cardStatusPanel->setMaximumWidth(150);
    statusLine->addWidget(readerStatus);
    statusLine->addWidget(cardStatusPanel);
    statusLine->addWidget(atrStatus, 1);

    SetUpAccessibility();

    // Centre of the desktop, as the window is first placed.
    if (const QScreen* screen = form->screen()) {
        const QRect desktop = screen->availableGeometry();
        form->move(desktop.center() - QPoint(ClientWidth / 2, ClientHeight / 2));
    }
}

void MainWindowUi::SetUpAccessibility() {
    // Each value named by its caption, Thai and English, as the window shows them side by side.
    const std::pair<QLabel*, const char*> values[] = {
        {citizenNumberValue, "เลขประจำตัวประชาชน Identification Number"},
        {citizenNumberWarning, "คำเตือนเลขประจำตัวประชาชน Identification Number warning"},
        {thaiNameValue, "ชื่อตัวและชื่อสกุล ภาษาไทย Full name in Thai"},
        {englishNameValue, "ชื่อตัวและชื่อสกุล ภาษาอังกฤษ Full name in English"},
        {birthDateValue, "เกิดวันที่ Date of Birth"},
        {birthDateEnglishValue, "เกิดวันที่ ภาษาอังกฤษ Date of Birth in English"},
        {sexValue, "เพศ Sex"},
        {sexEnglishValue, "เพศ ภาษาอังกฤษ Sex in English"},
        {religionValue, "นับถือศาสนา Religion"},
        {ageValue, "อายุปัจจุบัน Age"},
        {ageAtIssueValue, "อายุขณะทำบัตร Age at issue"},
        {addressValue, "ที่อยู่ขณะขอมีบัตร Address"},
        {addressSecondLineValue, "ที่อยู่ขณะขอมีบัตร บรรทัดที่สอง Address, second line"},
        {issueDateValue, "วันออกบัตร Date of Issue"},
        {issueDateEnglishValue, "วันออกบัตร ภาษาอังกฤษ Date of Issue in English"},
        {expiryDateValue, "วันบัตรหมดอายุ Date of Expiry"},
        {expiryDateEnglishValue, "วันบัตรหมดอายุ ภาษาอังกฤษ Date of Expiry in English"},
        {cardStatusValue, "สถานะบัตรประชาชน ID Card Status"},
        {issuerValue, "สถานที่ออกบัตร Place of issue"},
        {requestNumberValue, "เลขหมายคำขอ Request number"},
        {readDateValue, "วันที่ทำรายการ Date read"},
        {readTimeValue, "เวลาที่ทำรายการ Time read"},
        {cardNumberValue, "เลขใต้รูปถ่าย Number under the photograph"},
        {photoRemark, "หมายเหตุบนภาพ Remark on the photograph"},
    };
    for (const auto& [value, caption] : values)
        SetAccessibleCaption(value, Utf8(caption));
    photoView->setAccessibleName(Utf8("รูปถ่าย Photograph"));

    // The buttons by what they do, each with a key of its own; the keys also reach a button a mouse cannot.
    const std::tuple<QAbstractButton*, const char*, QKeySequence> buttons[] = {
        {readModeButton, "โหมดการทำงาน Read mode", QKeySequence(Qt::CTRL | Qt::Key_M)},
        {saveToLogButton, "บันทึกลงไฟล์ Save to the data log", QKeySequence(Qt::CTRL | Qt::Key_L)},
        {readPhotoButton, "อ่านข้อมูลภาพถ่าย Read the photograph", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {printButton, "พิมพ์เอกสาร Print", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {optionsButton, "การตั้งค่า Options", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {aboutButton, "เกี่ยวกับโปรแกรม About", QKeySequence(Qt::Key_F1)},
        {fillFormButton, "Fill Form", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {readButton, "อ่านบัตร Read the card", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {chooseFolderButton, "เลือกที่เก็บแฟ้มข้อมูล Choose the data folder", QKeySequence()},
    };
    for (const auto& [button, name, key] : buttons) {
        button->setAccessibleName(Utf8(name));
        if (!key.isEmpty())
            button->setShortcut(key);
    }
    // Tool buttons take the focus from the keyboard only: a click leaves it where it was.
    for (QToolButton* button :
         {readModeButton, saveToLogButton, readPhotoButton, printButton, optionsButton, aboutButton, fillFormButton})
        button->setFocusPolicy(Qt::TabFocus);
    const std::pair<QWidget*, const char*> fields[] = {
        {roundAgeUpCheck, nullptr},
        {customEdit1, "ข้อมูลเพิ่มเติม 1 Custom field 1"},
        {customEdit2, "ข้อมูลเพิ่มเติม 2 Custom field 2"},
        {customEdit3, "ข้อมูลเพิ่มเติม 3 Custom field 3"},
        {customEdit4, "ข้อมูลเพิ่มเติม 4 Custom field 4"},
        {dataFolderEdit, "ที่เก็บแฟ้มข้อมูล Data folder"},
        {logView, "บันทึกการทำงาน System Logs"},
    };
    for (const auto& [field, name] : fields)
        if (name != nullptr)
            field->setAccessibleName(Utf8(name));

    // The values a click acts on (a QR code of the value, the remark's editor) act on Space or Enter too.
    for (ClickableLabel* value : {citizenNumberValue, thaiNameValue, englishNameValue, birthDateValue,
                                  birthDateEnglishValue, sexValue, sexEnglishValue, addressValue, issueDateValue,
                                  issueDateEnglishValue, expiryDateValue, expiryDateEnglishValue, photoRemark})
        value->setFocusPolicy(Qt::TabFocus);

    // The tab order follows the page: toolbar, the values left to right and top to bottom, the fields under them,
    // the photograph's remark, the data folder, the read button and the log.
    QWidget* const order[] = {
        readModeButton,
        saveToLogButton,
        readPhotoButton,
        printButton,
        optionsButton,
        aboutButton,
        fillFormButton,
        citizenNumberValue,
        thaiNameValue,
        englishNameValue,
        birthDateValue,
        birthDateEnglishValue,
        sexValue,
        sexEnglishValue,
        addressValue,
        issueDateValue,
        issueDateEnglishValue,
        expiryDateValue,
        expiryDateEnglishValue,
        roundAgeUpCheck,
        customCheck1,
        customEdit1,
        customCheck2,
        customEdit2,
        customCheck3,
        customEdit3,
        customCheck4,
        customEdit4,
        photoRemark,
        dataFolderEdit,
        chooseFolderButton,
        readButton,
        logView,
    };
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void MainWindowUi::SetToolImage(QToolButton* button, int index) const {
    ::SetToolImage(button, toolImages, index);
}
