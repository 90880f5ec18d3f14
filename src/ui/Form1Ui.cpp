#include "Form1Ui.h"

#include "ToolbarIcons.h"
#include "WidgetKit.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPoint>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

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

void Form1Ui::setupUi(QMainWindow* form) {
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("Form1"));
    // Fixed size, system menu and close box only.
    form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    form->setFixedSize(ClientWidth, ClientHeight);
    form->setFont(Tahoma(13));

    // ---- Toolbar
    ImageList1 = MakeToolbarIcons();
    TBar = Create<QToolBar>(form, "TBar");
    TBar->setMovable(false);
    TBar->setFloatable(false);
    TBar->setFixedHeight(54);
    TBar->setIconSize(QSize(32, 32));
    TBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    TBar->setContextMenuPolicy(Qt::PreventContextMenu);
    form->addToolBar(Qt::TopToolBarArea, TBar);

    btRUN = ToolButton(TBar, "btRUN", "โหมดการทำงาน");
    btRUN->setProperty("Tag", 0);
    SetToolImage(btRUN, ToolImage::Manual);
    TBar->addSeparator();
    btAutoSave = ToolButton(TBar, "btAutoSave", "บันทึกลงไฟล์");
    btAutoSave->setCheckable(true);
    SetToolImage(btAutoSave, ToolImage::Save);
    btReadPic = ToolButton(TBar, "btReadPic", "อ่านข้อมูลภาพถ่าย");
    btReadPic->setCheckable(true);
    SetToolImage(btReadPic, ToolImage::Photo);
    TBar->addSeparator();
    btPrint = ToolButton(TBar, "btPrint", "พิมพ์เอกสาร");
    btPrint->setEnabled(false);
    SetToolImage(btPrint, ToolImage::Print);
    btnOption = ToolButton(TBar, "btnOption", "การตั้งค่า");
    SetToolImage(btnOption, ToolImage::Options);
    TBar->addSeparator();
    btInfo = ToolButton(TBar, "btInfo", "เกี่ยวกับโปรแกรม");
    SetToolImage(btInfo, ToolImage::Info);
    TBar->addSeparator();
    btnFillform = ToolButton(TBar, "btnFillform", "เริ่มใช้โหมด Fill form");
    btnFillform->setProperty("Tag", 1);
    SetToolImage(btnFillform, ToolImage::FillForm);

    centralwidget = Create<QWidget>(form, "centralwidget");
    form->setCentralWidget(centralwidget);

    // ---- Data panel
    Panel1 = Create<QFrame>(centralwidget, "Panel1");
    Panel1->setGeometry(0, 0, ClientWidth, 400);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    // Citizen number
    Label1 = Heading(Panel1, "Label1", LeftHeadingX, 16, "เลขประจำตัวประชาชน", 170);
    Label4 = SubHeading(Panel1, "Label4", LeftHeadingX, 16, " Identification Number", 168);
    lbNID = MakeLabel<ClickableLabel>(Panel1, "lbNID", QRect(192, 14, 352, 39));
    {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(24);
        font.setBold(true);
        lbNID->setFont(font);
    }
    SetTextColor(lbNID, Maroon);

    // Names; sex and religion on the right
    Label2 = Heading(Panel1, "Label2", LeftHeadingX, 56, "ชื่อตัวและชื่อสกุล");
    Label3 = SubHeading(Panel1, "Label3", LeftHeadingX, 56, " Full name");
    lbTName = MakeLabel<ClickableLabel>(Panel1, "lbTName", QRect(LeftValueX, 53, LeftValueWidth, 25));
    lbTName->setFont(Tahoma(16, true));
    lbEName = MakeLabel<ClickableLabel>(Panel1, "lbEName", QRect(LeftValueX, 74, LeftValueWidth, LineHeight));
    SetTextColor(lbEName, Navy);
    Label14 = Heading(Panel1, "Label14", RightHeadingX, 56, "เพศ");
    Label13 = SubHeading(Panel1, "Label13", RightHeadingX, 56, " Sex");
    lbSex = Value<ClickableLabel>(Panel1, "lbSex", RightValueX, 56, RightValueWidth);
    lbSex2 = SmallValue<ClickableLabel>(Panel1, "lbSex2", RightValueX, 56, RightValueWidth);
    Label15 = Heading(Panel1, "Label15", RightHeadingX, 88, "นับถือศาสนา");
    lbRel = Value(Panel1, "lbRel", RightValueX, 88, RightValueWidth);

    // Birth; ages on the right
    Label5 = Heading(Panel1, "Label5", LeftHeadingX, 104, "เกิดวันที่");
    Label6 = SubHeading(Panel1, "Label6", LeftHeadingX, 104, " Date of Birth");
    lbBirth1 = Value<ClickableLabel>(Panel1, "lbBirth1", LeftValueX, 104, LeftValueWidth);
    lbBirth2 = SmallValue<ClickableLabel>(Panel1, "lbBirth2", LeftValueX, 104, LeftValueWidth);
    Label16 = Heading(Panel1, "Label16", RightHeadingX, 104, "อายุปัจจุบัน");
    lbAge = Value(Panel1, "lbAge", RightValueX, 104, RightValueWidth);
    Label17 = Heading(Panel1, "Label17", RightHeadingX, 120, "อายุขณะทำบัตร");
    lbOAge = Value(Panel1, "lbOAge", RightValueX, 120, RightValueWidth);
    // Squeezed between the age rows and the address line, which runs under this column.
    ckAge = CheckBox(Panel1, "ckAge", QRect(RightHeadingX, 137, 140, 18), "ปัดเศษขึ้น");

    // Address: its values run under the empty right column
    Label7 = Heading(Panel1, "Label7", LeftHeadingX, 152, "ที่อยู่ขณะขอมีบัตร");
    Label8 = SubHeading(Panel1, "Label8", LeftHeadingX, 152, " Address");
    constexpr int addressWidth = RightValueX + RightValueWidth - LeftValueX;
    lbAddr1 = Value<ClickableLabel>(Panel1, "lbAddr1", LeftValueX, 152, addressWidth);
    lbAddr2 = Value(Panel1, "lbAddr2", LeftValueX, 171, addressWidth);

    // Issue and expiry
    Label9 = Heading(Panel1, "Label9", LeftHeadingX, 200, "วันออกบัตร");
    Label10 = SubHeading(Panel1, "Label10", LeftHeadingX, 200, " Date of Issue");
    lbIssue = Value<ClickableLabel>(Panel1, "lbIssue", LeftValueX, 200, LeftValueWidth);
    lbIssue2 = SmallValue<ClickableLabel>(Panel1, "lbIssue2", LeftValueX, 200, LeftValueWidth);
    Label11 = Heading(Panel1, "Label11", RightHeadingX, 200, "วันบัตรหมดอายุ");
    Label12 = SubHeading(Panel1, "Label12", RightHeadingX, 200, " Date of Expiry");
    lbExpire = Value<ClickableLabel>(Panel1, "lbExpire", RightValueX, 200, RightValueWidth);
    lbExpire2 = SmallValue<ClickableLabel>(Panel1, "lbExpire2", RightValueX, 200, RightValueWidth);

    // Card details on the left, card status box on the right
    Label18 = Heading(Panel1, "Label18", LeftHeadingX, 240, "สถานที่ออกบัตร");
    lbOrg = Value(Panel1, "lbOrg", LeftValueX, 240, LeftValueWidth);
    Label19 = Heading(Panel1, "Label19", LeftHeadingX, 264, "เลขหมายคำขอ");
    lbDoc = Value(Panel1, "lbDoc", LeftValueX, 264, LeftValueWidth);
    Label20 = Heading(Panel1, "Label20", LeftHeadingX, 288, "วันที่ทำรายการ");
    lbDate = Value(Panel1, "lbDate", LeftValueX, 288, LeftValueWidth);
    Label21 = Heading(Panel1, "Label21", LeftHeadingX, 312, "เวลาที่ทำรายการ");
    lbTime = Value(Panel1, "lbTime", LeftValueX, 312, LeftValueWidth);

    Label24 = Heading(Panel1, "Label24", RightHeadingX, 240, "สถานะบัตรประชาชน", 237);
    Label25 = SubHeading(Panel1, "Label25", RightHeadingX, 240, " ID Card Status", 237);
    const QRect statusBox(RightHeadingX, 278, 237, 42);
    Shape2 = Create<QFrame>(Panel1, "Shape2");
    Shape2->setGeometry(statusBox);
    Shape2->setStyleSheet(
        QStringLiteral("QFrame#Shape2 { background-color: #c0c0c0; border: 1px solid #808080; border-radius: 9px; }"));
    lbCardStat = MakeLabel(Panel1, "lbCardStat", statusBox);
    lbCardStat->setFont(Tahoma(19, true));
    lbCardStat->setAlignment(Qt::AlignCenter);

    // Kept for the record's sake; the window never shows them.
    Label22 = Heading(Panel1, "Label22", RightHeadingX, 304, "เวอร์ชั่นของบัตร");
    lbVer = Value(Panel1, "lbVer", RightValueX, 304, RightValueWidth);
    Label23 = Heading(Panel1, "Label23", RightHeadingX, 312, "ประเภทของบัตร");
    lbType = Value(Panel1, "lbType", RightValueX, 312, RightValueWidth);
    for (QWidget* hidden : {static_cast<QWidget*>(Label22), static_cast<QWidget*>(lbVer),
                            static_cast<QWidget*>(Label23), static_cast<QWidget*>(lbType)})
        hidden->setVisible(false);

    // Custom fields
    ckCust1 = CheckBox(Panel1, "ckCust1", QRect(LeftHeadingX, 336, HeadingWidth, 24), "กำหนดเอง 1");
    txtCustom1 = CustomEdit(Panel1, "txtCustom1", QRect(LeftValueX, 336, 162, 24));
    ckCust2 = CheckBox(Panel1, "ckCust2", QRect(RightHeadingX, 336, HeadingWidth, 24), "กำหนดเอง 2");
    txtCustom2 = CustomEdit(Panel1, "txtCustom2", QRect(RightValueX, 336, RightValueWidth, 24));
    ckCust3 = CheckBox(Panel1, "ckCust3", QRect(LeftHeadingX, 364, HeadingWidth, 24), "กำหนดเอง 3");
    txtCustom3 = CustomEdit(Panel1, "txtCustom3", QRect(LeftValueX, 364, 162, 24));
    ckCust4 = CheckBox(Panel1, "ckCust4", QRect(RightHeadingX, 364, HeadingWidth, 24), "กำหนดเอง 4");
    txtCustom4 = CustomEdit(Panel1, "txtCustom4", QRect(RightValueX, 364, RightValueWidth, 24));

    // ---- Photo column
    Shape1 = Create<QFrame>(Panel1, "Shape1");
    Shape1->setGeometry(552, 8, 156, 184);
    SetBackground(Shape1, Navy);
    MyPIC = Create<QLabel>(Panel1, "MyPIC");
    MyPIC->setGeometry(556, 12, 148, 177);
    MyPIC->setScaledContents(true);
    SetBackground(MyPIC, Qt::white);
    picREM = MakeLabel<ClickableLabel>(Panel1, "picREM", QRect(558, 12, 143, 48));
    picREM->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    picREM->setWordWrap(true);
    picREM->setFont(Tahoma(9));
    SetTextColor(picREM, Red);
    picREM->setToolTip(Utf8("Double Click บริเวณนี้เพื่อแก้ไขข้อความหมายเหตุบนภาพ"));

    const QRect cardNumberPlace(552, 192, 156, 24);
    lbCardNo = MakeLabel(Panel1, "lbCardNo", cardNumberPlace);
    lbCardNo->setAlignment(Qt::AlignCenter);
    lbCardNo->setFont(Tahoma(15));
    SetTextColor(lbCardNo, Yellow);
    SetBackground(lbCardNo, Navy);
    pgBar = Create<QProgressBar>(Panel1, "pgBar");
    pgBar->setGeometry(cardNumberPlace);
    pgBar->setRange(0, 20);
    pgBar->setValue(0);
    pgBar->setTextVisible(false);
    pgBar->setVisible(false);

    myQR = Create<QRCodeView>(Panel1, "myQR");
    myQR->setGeometry(myQRGeometry);
    lbQRinfo = MakeLabel(Panel1, "lbQRinfo", QRect(552, 380, 156, 19));
    lbQRinfo->setAlignment(Qt::AlignCenter);
    lbQRinfo->setFont(Tahoma(12));
    SetBackground(lbQRinfo, Qt::white);

    // ---- Data folder row
    Label26 = MakeLabel(centralwidget, "Label26", QRect(8, 408, 98, LineHeight), Utf8("ที่เก็บแฟ้มข้อมูล"));
    txtDataPath = Create<QLineEdit>(centralwidget, "txtDataPath");
    txtDataPath->setGeometry(108, 406, 566, 25);
    txtDataPath->setReadOnly(true);
    btnSelFolder = Create<QPushButton>(centralwidget, "btnSelFolder");
    btnSelFolder->setGeometry(678, 406, 26, 25);
    btnSelFolder->setText(QStringLiteral("..."));

    // ---- Log box
    GroupBox1 = Create<QGroupBox>(centralwidget, "GroupBox1");
    GroupBox1->setGeometry(8, 434, 544, 82);
    GroupBox1->setTitle(QStringLiteral("System Logs"));
    LogMemo = Create<QPlainTextEdit>(GroupBox1, "LogMemo");
    LogMemo->setGeometry(6, 20, 532, 56);
    LogMemo->setReadOnly(true);
    LogMemo->setFont(Tahoma(11));
    {
        QPalette palette = LogMemo->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
        palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
        LogMemo->setPalette(palette);
    }

    // ---- Read button area; created bottom to top so that the button covers the label
    Label27 = MakeLabel(centralwidget, "Label27", ReadButtonGeometry, Utf8("\nโหมดอัตโนมัติ"));
    Label27->setFont(Tahoma(13, true));
    Label27->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label27->setToolTip(Utf8("โปรแกรมอ่านบัตรทันทีเมื่อเสียบบัตร"));
    btnStart = Create<QPushButton>(centralwidget, "btnStart");
    btnStart->setGeometry(ReadButtonGeometry);
    btnStart->setText(Utf8("  อ่านบัตร"));
    btnStart->setIcon(MakeReadCardIcon());
    btnStart->setIconSize(QSize(32, 32));
    DisconnectButton = Create<QPushButton>(centralwidget, "DisconnectButton");
    DisconnectButton->setGeometry(ReadButtonGeometry);
    DisconnectButton->setText(QStringLiteral("Disconnect"));
    DisconnectButton->setVisible(false);

    // ---- Card channel controls, present but never shown
    ReaderListBox = Create<QListWidget>(centralwidget, "ReaderListBox");
    ReaderListBox->setGeometry(8, 434, 200, 60);
    ReaderListBox->setEnabled(false);
    ReaderListBox->setVisible(false);
    ConnectSharedButton = Create<QPushButton>(centralwidget, "ConnectSharedButton");
    ConnectSharedButton->setGeometry(216, 434, 90, 25);
    ConnectSharedButton->setText(QStringLiteral("Connect"));
    ConnectSharedButton->setVisible(false);
    CommandComboBox = Create<QComboBox>(centralwidget, "CommandComboBox");
    CommandComboBox->setGeometry(216, 462, 240, 25);
    CommandComboBox->setEditable(true);
    CommandComboBox->addItems({QStringLiteral("00A4040008A000000054480001"), QStringLiteral("80B00000020004"),
                               QStringLiteral("80B0000402000D"), QStringLiteral("80B000110200D1"),
                               QStringLiteral("80B0161902000E"), QStringLiteral("80B015790200A0"),
                               QStringLiteral("80B000F6020064"), QStringLiteral("80B00167020012"),
                               QStringLiteral("00C00000")});
    CommandComboBox->setVisible(false);
    TransmitButton = Create<QPushButton>(centralwidget, "TransmitButton");
    TransmitButton->setGeometry(460, 462, 90, 25);
    TransmitButton->setText(QStringLiteral("Transmit"));
    TransmitButton->setVisible(false);

    // ---- Status bar
    sBar = Create<QStatusBar>(form, "sBar");
    sBar->setSizeGripEnabled(false);
    sBar->setFixedHeight(24);
    form->setStatusBar(sBar);
    const auto panel = [this](const char* name, int width, Qt::Alignment alignment) {
        auto* label = Create<QLabel>(sBar, name);
        label->setMinimumWidth(width);
        label->setAlignment(alignment | Qt::AlignVCenter);
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        return label;
    };
    sBarPanel0 = panel("sBarPanel0", 250, Qt::AlignHCenter);
    sBarPanel0->setLayoutDirection(Qt::RightToLeft);
    sBarPanel1 = panel("sBarPanel1", 150, Qt::AlignHCenter);
    sBarPanel2 = panel("sBarPanel2", 200, Qt::AlignLeft);
    // The last panel takes the rest of the bar, as a native status bar's last part does; a long ATR fits.
    sBarPanel0->setMaximumWidth(250);
    sBarPanel1->setMaximumWidth(150);
    sBar->addWidget(sBarPanel0);
    sBar->addWidget(sBarPanel1);
    sBar->addWidget(sBarPanel2, 1);

    // Centre of the desktop, as the window is first placed.
    if (const QScreen* screen = form->screen()) {
        const QRect desktop = screen->availableGeometry();
        form->move(desktop.center() - QPoint(ClientWidth / 2, ClientHeight / 2));
    }
}

void Form1Ui::SetToolImage(QToolButton* button, int index) const {
    ::SetToolImage(button, ImageList1, index);
}
