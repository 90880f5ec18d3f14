#include "TemplateDesignerDialog.h"

#include "DialogPictures.h"
#include "WidgetKit.h"

#include <Settings.h>
#include <TemplateItems.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

#include <array>

namespace {

struct DataItem {
    const char* label;
    const char* token;
};

// The data items in the order the designer offers them; entry i of ListBox1 stands for entry i of lbScript.
constexpr std::array<DataItem, 38> DataItems{{
    {"1.เวอร์ชั่น", "VER"},
    {"2.เลขประจำตัวประชาชน", "CID"},
    {"3.ชื่อเต็ม (ไทย)", "TFULL"},
    {"4.คำนำหน้าชื่อ (ไทย)", "TPRE"},
    {"5.ชื่อตัว (ไทย)", "TNAME"},
    {"6.ชื่อกลาง (ไทย)", "TMIDDLE"},
    {"7.นามสกุล (ไทย)", "TLAST"},
    {"8.ชื่อเต็ม (อังกฤษ)", "EFULL"},
    {"9.คำนำหน้าชื่อ (อังกฤษ)", "EPRE"},
    {"10.ชื่อตัว (อังกฤษ)", "ENAME"},
    {"11.ชื่อกลาง (อังกฤษ)", "EMIDDLE"},
    {"12.นามสกุล (อังกฤษ)", "ELAST"},
    {"13.วันเกิด", "BIRTH"},
    {"14.เพศ", "SEX"},
    {"15.เลขที่บัตร", "CARDNO"},
    {"16.ที่อยู่ทั้งหมด", "ADDRESS"},
    {"17.บ้านเลขที่", "ADDRNO"},
    {"18.หมู่ที่", "ADDRMU"},
    {"19.ตรอก", "ADDRTR"},
    {"20.ซอย", "ADDRSOI"},
    {"21.ถนน", "ADDRRD"},
    {"22.ตำบล", "ADDRTB"},
    {"23.อำเภอ", "ADDRAP"},
    {"24.จังหวัด", "ADDRCW"},
    {"25.เลขที่คำขอ", "DOCREF"},
    {"26.หน่วยงานที่ออกบัตร", "ORGREF"},
    {"27.วันออกบัตร", "ISSUE"},
    {"28.วันบัตรหมดอายุ", "EXPIRY"},
    {"29.ศาสนา", "RELIGION"},
    {"30.อายุขณะทำบัตร", "AGECARD"},
    {"31.อายุปัจจุบัน", "AGENOW"},
    {"32.วันที่ทำรายการ", "DATESTAMP"},
    {"33.เวลาที่ทำรายการ", "TIMESTAMP"},
    {"34.กำหนดเอง1", "CUSTOM1"},
    {"35.กำหนดเอง2", "CUSTOM2"},
    {"36.กำหนดเอง3", "CUSTOM3"},
    {"37.กำหนดเอง4", "CUSTOM4"},
    {"38.ภาพถ่ายหน้าตรง", "PHOTO"},
}};

QPushButton* MakeButton(QWidget* parent, const char* name, const QRect& geometry, const QString& caption) {
    auto* button = Create<QPushButton>(parent, name, geometry);
    button->setText(caption);
    button->setAutoDefault(false);
    return button;
}

// The list's chosen entry, as a list box's item index: -1 when nothing is selected.
int SelectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

void SelectRow(QListWidget* list, int row) {
    if (row < 0) {
        list->setCurrentRow(-1);
        list->clearSelection();
    } else {
        list->setCurrentRow(row);
    }
}

} // namespace

TemplateDesignerDialog::TemplateDesignerDialog(std::filesystem::path settingsPath, QWidget* parent)
    : QDialog(parent), m_settingsPath(std::move(settingsPath)) {
    // The title names the template being edited; it is set when the designer opens.
    SetUpFixedDialog(this, "templateDesigner", QString(), QSize(396, 317), 12);

    itemsGroup = Create<QGroupBox>(this, "itemsGroup", QRect(8, 4, 174, 268));
    itemsGroup->setTitle(QStringLiteral("ตัวเลือกข้อมูล"));
    ListBox1 = Create<QListWidget>(itemsGroup, "ListBox1", QRect(8, 22, 158, 238));
    lbScript = Create<QListWidget>(this, "lbScript", QRect(0, 0, 10, 10));
    lbScript->hide();
    for (const DataItem& item : DataItems) {
        ListBox1->addItem(QString::fromUtf8(item.label));
        lbScript->addItem(QString::fromLatin1(item.token));
    }

    cmdAdd = MakeButton(this, "cmdAdd", QRect(188, 40, 56, 28), QStringLiteral(">>"));
    cmdAdd->setProperty("Tag", 0);
    btnCLS = MakeButton(this, "btnCLS", QRect(188, 80, 56, 28), QStringLiteral("Clear"));
    btnTAB = MakeButton(this, "btnTAB", QRect(188, 120, 56, 28), QStringLiteral("Tab"));
    btnENT = MakeButton(this, "btnENT", QRect(188, 160, 56, 28), QStringLiteral("Enter"));

    templateGroup = Create<QGroupBox>(this, "templateGroup", QRect(250, 4, 138, 268));
    templateGroup->setTitle(QStringLiteral("ชุดคำสั่ง Template"));
    lbMacro = Create<QListWidget>(templateGroup, "lbMacro", QRect(8, 22, 122, 238));

    typeCaption = Create<QLabel>(this, "typeCaption", QRect(8, 282, 44, 24));
    typeCaption->setText(QStringLiteral("ประเภท"));
    LbType = Create<QComboBox>(this, "LbType", QRect(56, 281, 126, 26));
    LbType->addItems({QStringLiteral("ข้อมูลต้นฉบับ"), QStringLiteral("ข้อมูลจัดรูปแบบ")});
    LbType->setCurrentIndex(-1);

    btnSave = MakeButton(this, "btnSave", QRect(250, 279, 66, 30), QStringLiteral("บันทึก"));
    btClose = MakeButton(this, "btClose", QRect(322, 279, 66, 30), QStringLiteral("ปิด"));

    ReportError = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("ข้อผิดพลาด"), text); };

    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
    connect(lbMacro, &QListWidget::itemClicked, this, [this] { lbMacroClick(); });
    connect(lbMacro, &QListWidget::itemDoubleClicked, this, [this] { lbMacroDblClick(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(); });
    connect(btnCLS, &QPushButton::clicked, this, [this] { btnCLSClick(); });
    connect(btnTAB, &QPushButton::clicked, this, [this] { btnTABClick(); });
    connect(btnENT, &QPushButton::clicked, this, [this] { btnENTClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { btCloseClick(); });
}

void TemplateDesignerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TemplateDesignerDialog::FormShow() {
    setWindowTitle(QStringLiteral("Template Design : Template No.") + QString::number(Tag));
    lbMacro->clear();
    LoadTemplate();
}

void TemplateDesignerDialog::LoadTemplate() {
    const std::string text = LoadTemplateText(m_settingsPath, Tag);
    // The list has no entry for data type 2: it then shows none, and saving leaves the stored 2 alone.
    const int dataType = LoadDataType(m_settingsPath);
    LbType->setCurrentIndex(dataType < LbType->count() ? dataType : -1);
    for (const std::string& item : TemplateItems(text))
        lbMacro->addItem(QString::fromStdString(item));
    SelectRow(lbMacro, -1);
}

SaveResult TemplateDesignerDialog::SaveTemplate() {
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(lbMacro->count()));
    for (int i = 0; i < lbMacro->count(); ++i)
        items.push_back(lbMacro->item(i)->text().toStdString());
    const int dataType = LbType->currentIndex();
    return StoreTemplate(m_settingsPath, Tag, JoinTemplateItems(items),
                         dataType >= 0 ? std::optional<int>(dataType) : std::nullopt);
}

void TemplateDesignerDialog::ListBox1Click() {
    cmdAdd->setProperty("Tag", 0);
    cmdAdd->setText(QStringLiteral(">>"));
}

void TemplateDesignerDialog::lbMacroClick() {
    cmdAdd->setProperty("Tag", 1);
    cmdAdd->setText(QStringLiteral("<<"));
}

void TemplateDesignerDialog::ListBox1DblClick() {
    const int row = SelectedRow(ListBox1);
    if (row < 0 || row >= lbScript->count())
        return;
    InsertEntry(lbScript->item(row)->text());
}

void TemplateDesignerDialog::lbMacroDblClick() {
    RemoveSelectedEntry();
}

void TemplateDesignerDialog::cmdAddClick() {
    if (cmdAdd->property("Tag").toInt() == 0)
        ListBox1DblClick();
    else
        RemoveSelectedEntry();
}

void TemplateDesignerDialog::btnCLSClick() {
    lbMacro->clear();
}

void TemplateDesignerDialog::btnTABClick() {
    InsertEntry(QStringLiteral("[TAB]"));
}

void TemplateDesignerDialog::btnENTClick() {
    InsertEntry(QStringLiteral("[CRLF]"));
}

void TemplateDesignerDialog::btnSaveClick() {
    const SaveResult result = SaveTemplate();
    if (!result) {
        if (ReportError)
            ReportError(QString::fromStdString(SettingsNotSavedText(result)));
        return;
    }
    accept();
}

void TemplateDesignerDialog::btCloseClick() {
    reject();
}

void TemplateDesignerDialog::InsertEntry(const QString& token) {
    const int row = SelectedRow(lbMacro) + 1;
    lbMacro->insertItem(row, token);
    SelectRow(lbMacro, row);
}

void TemplateDesignerDialog::RemoveSelectedEntry() {
    const int row = SelectedRow(lbMacro);
    if (row < 0)
        return;
    delete lbMacro->takeItem(row);
    SelectRow(lbMacro, lbMacro->count() - 1);
}
