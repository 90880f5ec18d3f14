#include "OptionsDialog.h"

#include "ApiOptionsGroup.h"
#include "DialogPictures.h"
#include "TemplateDesignerDialog.h"
#include "WidgetKit.h"

#include <ApiSettings.h>
#include <ManagedSettings.h>
#include <Settings.h>

#include <algorithm>
#include <tuple>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
    auto* label = Create<QLabel>(parent, name, geometry);
    label->setText(text);
    return label;
}

QComboBox* MakeList(QWidget* parent, const char* name, const QRect& geometry, const QStringList& items) {
    auto* list = Create<QComboBox>(parent, name, geometry);
    list->addItems(items);
    list->setCurrentIndex(-1);
    return list;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QRect& geometry, const QString& title) {
    auto* group = Create<QGroupBox>(parent, name, geometry);
    group->setTitle(title);
    return group;
}

// The stored integer of a list is its index; a list without a selection stores the key's default.
int IndexOf(const QComboBox* list) {
    return list->currentIndex() < 0 ? 0 : list->currentIndex();
}

} // namespace

OptionsDialog::OptionsDialog(std::filesystem::path settingsPath, TemplateDesignerDialog* designer, QWidget* parent)
    : QDialog(parent), m_settingsPath(std::move(settingsPath)), m_designer(designer) {
    SetUpFixedDialog(this, "optionsDialog", QStringLiteral("การตั้งค่า"), QSize(321, 675), 12);

    constexpr int LabelWidth = 122;
    constexpr int ListX = 132;
    constexpr int ListWidth = 164;

    generalGroup = MakeGroup(this, "generalGroup", QRect(8, 4, 305, 84), QStringLiteral("General"));
    logTypeCaption =
        MakeLabel(generalGroup, "logTypeCaption", QRect(8, 22, LabelWidth, 24), QStringLiteral("รูปแบบ Log file"));
    cbLogtype = MakeList(generalGroup, "cbLogtype", QRect(ListX, 21, ListWidth, 26),
                         {QStringLiteral("ค่าเริ่มต้นของโปรแกรม"), QStringLiteral("ตามแม่แบบการ Fill form")});
    splitterCaption =
        MakeLabel(generalGroup, "splitterCaption", QRect(8, 52, LabelWidth, 24), QStringLiteral("ตัวคั่นข้อมูล"));
    cbSplitter = MakeList(generalGroup, "cbSplitter", QRect(ListX, 51, ListWidth, 26),
                          {QStringLiteral("Standard CSV [ , ]"), QStringLiteral("Semi colon [ ; ]"),
                           QStringLiteral("Colon [ : ]"), QStringLiteral("Tab")});

    fillFormGroup = MakeGroup(this, "fillFormGroup", QRect(8, 90, 305, 194), QStringLiteral("ข้อกำหนดเฉพาะ Fill Form"));
    templateCaption =
        MakeLabel(fillFormGroup, "templateCaption", QRect(8, 22, LabelWidth, 24), QStringLiteral("แม่แบบ Fill form:"));
    cbMacro = MakeList(fillFormGroup, "cbMacro", QRect(ListX, 21, 106, 26),
                       {QStringLiteral("โปรดเลือกแม่แบบ"), QStringLiteral("แม่แบบ ชุดที่ 1"), QStringLiteral("แม่แบบ ชุดที่ 2"),
                        QStringLiteral("แม่แบบ ชุดที่ 3")});
    btnMacro = Create<QPushButton>(fillFormGroup, "btnMacro", QRect(244, 20, 52, 28));
    btnMacro->setText(QStringLiteral("แก้ไข"));
    btnMacro->setToolTip(QStringLiteral("ปรับแก้แม่แบบการ Fill Form"));
    btnMacro->setAutoDefault(false);
    btnMacro->setEnabled(false);
    ckAutoRun = Create<QCheckBox>(fillFormGroup, "ckAutoRun", QRect(8, 50, 290, 24));
    ckAutoRun->setText(QStringLiteral("เข้าสู่การ Fill Form อัตโนมัติเมื่อเริ่มต้นโปรแกรม"));
    ckAutoRun->setVisible(false);
    RadioGroup1 = MakeGroup(fillFormGroup, "RadioGroup1", QRect(8, 76, 289, 82), QStringLiteral("ลักษณะข้อมูล"));
    dType1 = Create<QRadioButton>(RadioGroup1, "dType1", QRect(10, 21, 272, 19));
    dType1->setText(QStringLiteral("ข้อมูลต้นฉบับโดยตรงจากบัตร"));
    dType2 = Create<QRadioButton>(RadioGroup1, "dType2", QRect(10, 40, 272, 19));
    dType2->setText(QStringLiteral("ข้อมูลจัดรูปแบบ มาตรฐาน"));
    dType3 = Create<QRadioButton>(RadioGroup1, "dType3", QRect(10, 59, 272, 19));
    dType3->setText(QStringLiteral("ข้อมูลจัดรูปแบบ ตัดคำนำหน้า"));
    sexFormCaption =
        MakeLabel(fillFormGroup, "sexFormCaption", QRect(8, 162, LabelWidth, 24), QStringLiteral("รูปแบบการระบุเพศ"));
    cbSex = MakeList(fillFormGroup, "cbSex", QRect(ListX, 161, ListWidth, 26),
                     {QStringLiteral("1,2"), QStringLiteral("M,F"), QStringLiteral("ช,ญ"),
                      QStringLiteral("Male, Female"), QStringLiteral("ชาย,หญิง")});

    formatGroup = MakeGroup(this, "formatGroup", QRect(8, 288, 305, 84), QStringLiteral("ข้อกำหนดรูปแบบทั่วไป"));
    citizenNumberStyleCaption = MakeLabel(formatGroup, "citizenNumberStyleCaption", QRect(8, 22, LabelWidth, 24),
                                          QStringLiteral("เลขประจำตัวประชาชน"));
    cbCIDstyle = MakeList(formatGroup, "cbCIDstyle", QRect(ListX, 21, ListWidth, 26),
                          {QStringLiteral("\"9999999999999\""), QStringLiteral("\"9 9999 99999 99 9\""),
                           QStringLiteral("\"9-9999-99999-99-9\"")});
    dateStyleCaption =
        MakeLabel(formatGroup, "dateStyleCaption", QRect(8, 52, LabelWidth, 24), QStringLiteral("รูปแบบวันที่"));
    cbDateStyle =
        MakeList(formatGroup, "cbDateStyle", QRect(ListX, 51, ListWidth, 26),
                 {QStringLiteral("16/1/61"), QStringLiteral("16-1-61"), QStringLiteral("16/01/2561"),
                  QStringLiteral("16-01-2561"), QStringLiteral("16 ม.ค. 2561"), QStringLiteral("16 มกราคม 2561")});

    readingGroup = MakeGroup(this, "readingGroup", QRect(8, 376, 305, 114), QStringLiteral("การอ่านบัตร"));
    readerCaption =
        MakeLabel(readingGroup, "readerCaption", QRect(8, 22, LabelWidth, 24), QStringLiteral("เครื่องอ่านบัตร"));
    cbReader = MakeList(readingGroup, "cbReader", QRect(ListX, 21, ListWidth, 26), {});
    readDelayCaption =
        MakeLabel(readingGroup, "readDelayCaption", QRect(8, 52, LabelWidth, 24), QStringLiteral("รอก่อนอ่านข้อมูล"));
    photoDelayCaption =
        MakeLabel(readingGroup, "photoDelayCaption", QRect(8, 82, LabelWidth, 24), QStringLiteral("รอก่อนอ่านภาพถ่าย"));
    for (auto [edit, name, y] :
         {std::tuple{&edReadDelay, "edReadDelay", 51}, std::tuple{&edPhotoDelay, "edPhotoDelay", 81}}) {
        *edit = Create<QSpinBox>(readingGroup, name, QRect(ListX, y, ListWidth, 26));
        (*edit)->setRange(Delay::Min, Delay::Max);
        (*edit)->setSingleStep(100);
        (*edit)->setSuffix(QStringLiteral(" ms"));
    }

    GroupBoxApi = new ApiOptionsGroup(this);
    GroupBoxApi->setGeometry(QRect(8, 494, 305, 108));

    managedNotice = MakeLabel(this, "managedNotice", QRect(8, 604, 305, 30),
                              QStringLiteral("ค่าที่เป็นสีจาง ผู้ดูแลระบบกำหนด\nGreyed out: set by the administrator"));
    managedNotice->setFont(Tahoma(10));
    managedNotice->setVisible(false);

    Button1 = Create<QPushButton>(this, "Button1", QRect(149, 640, 78, 30));
    Button1->setText(QStringLiteral("ตกลง"));
    Button2 = Create<QPushButton>(this, "Button2", QRect(235, 640, 78, 30));
    Button2->setText(QStringLiteral("ยกเลิก"));
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    ReportError = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("ข้อผิดพลาด"), text); };

    // Only the user's choice of a template runs cbMacroChange; getINI runs it itself at the end.
    connect(cbMacro, &QComboBox::activated, this, [this] { cbMacroChange(); });
    connect(ckAutoRun, &QCheckBox::toggled, this, [this] { ckAutoRunChange(); });
    connect(btnMacro, &QPushButton::clicked, this, [this] { btnMacroClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void OptionsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void OptionsDialog::FormActivate() {
    getINI();
}

void OptionsDialog::getINI() {
    // Indexes outside their lists already read as the key's default, so every list has a selection.
    const OptionValues stored = LoadOptions(m_settingsPath);
    cbMacro->setCurrentIndex(stored.Template);
    ckAutoRun->setChecked(stored.AutoFill);
    cbCIDstyle->setCurrentIndex(stored.CIDStyle);
    cbDateStyle->setCurrentIndex(stored.DateStyle);
    cbLogtype->setCurrentIndex(stored.LogStyle);
    cbSplitter->setCurrentIndex(stored.SplitterIndex);
    cbSex->setCurrentIndex(stored.SexForm);
    QRadioButton* dataTypes[] = {dType1, dType2, dType3};
    dataTypes[stored.DataType]->setChecked(true);
    edReadDelay->setValue(stored.ReadDelay);
    edPhotoDelay->setValue(stored.PhotoDelay);
    // Any reader, the readers attached now, and a pinned one that is not attached (kept, not lost).
    cbReader->clear();
    cbReader->addItem(QStringLiteral("ทุกเครื่องอ่าน"), QString());
    std::vector<std::string> names = ReaderNames ? ReaderNames() : std::vector<std::string>{};
    if (!stored.Reader.empty() && std::find(names.begin(), names.end(), stored.Reader) == names.end())
        names.push_back(stored.Reader);
    for (const std::string& name : names)
        cbReader->addItem(QString::fromStdString(name), QString::fromStdString(name));
    cbReader->setCurrentIndex(std::max(0, cbReader->findData(QString::fromStdString(stored.Reader))));
    GroupBoxApi->Load(m_settingsPath);
    cbMacroChange();
    ShowLocks();
}

void OptionsDialog::ShowLocks() {
    using namespace SettingsKey;
    const std::pair<QWidget*, std::string_view> controls[] = {
        {cbLogtype, "LOGSTYLE"},   {cbSplitter, "SPLITTER"},   {cbMacro, "TEMPLATE"},        {ckAutoRun, "AUTOFILL"},
        {RadioGroup1, "DATATYPE"}, {cbSex, "SEXFORM"},         {cbCIDstyle, "CIDSTYLE"},     {cbDateStyle, "DATESTYLE"},
        {cbReader, "READER"},      {edReadDelay, "READDELAY"}, {edPhotoDelay, "PHOTODELAY"},
    };
    bool any = false;
    for (const auto& [control, key] : controls) {
        const bool locked = SettingIsLocked(Config, key);
        ShowLocked(control, locked);
        any = any || locked;
    }
    const std::pair<QWidget*, std::string_view> linkControls[] = {{GroupBoxApi->ckApi, "ENABLED"},
                                                                  {GroupBoxApi->edApiPort, "PORT"},
                                                                  {GroupBoxApi->edApiAllow, "ALLOW"},
                                                                  {GroupBoxApi->edApiDeny, "DENY"}};
    for (const auto& [control, key] : linkControls) {
        const bool locked = SettingIsLocked(Api, key);
        ShowLocked(control, locked);
        any = any || locked;
    }
    managedNotice->setVisible(any);
}

SaveResult OptionsDialog::setINI() {
    OptionValues chosen;
    chosen.Template = IndexOf(cbMacro);
    chosen.AutoFill = ckAutoRun->isChecked();
    chosen.CIDStyle = IndexOf(cbCIDstyle);
    chosen.DateStyle = IndexOf(cbDateStyle);
    chosen.LogStyle = IndexOf(cbLogtype);
    chosen.SplitterIndex = IndexOf(cbSplitter);
    chosen.SexForm = IndexOf(cbSex);
    chosen.DataType = dType3->isChecked() ? 2 : dType2->isChecked() ? 1 : 0;
    chosen.Reader = cbReader->currentData().toString().toStdString();
    chosen.ReadDelay = edReadDelay->value();
    chosen.PhotoDelay = edPhotoDelay->value();
    const SaveResult saved = SaveOptions(m_settingsPath, chosen);
    return saved ? GroupBoxApi->Save(m_settingsPath) : saved;
}

bool OptionsDialog::isOKTemplate(int number) const {
    return !LoadTemplateText(m_settingsPath, number).empty();
}

void OptionsDialog::cbMacroChange() {
    const int index = cbMacro->currentIndex();
    // A template the administrator set is not edited here.
    const bool templateLocked = SettingIsLocked(SettingsKey::Templates, "TEMPLATE" + std::to_string(index));
    btnMacro->setEnabled(index >= 1 && !templateLocked);
    if (templateLocked)
        btnMacro->setToolTip(ManagedTip());
    ckAutoRun->setVisible(index >= 1);
    if (ckAutoRun->isChecked())
        ckAutoRun->setChecked(isOKTemplate(index));
}

void OptionsDialog::ckAutoRunChange() {
    if (ckAutoRun->isChecked())
        ckAutoRun->setChecked(isOKTemplate(cbMacro->currentIndex()));
}

void OptionsDialog::btnMacroClick() {
    const int index = cbMacro->currentIndex();
    if (index < 1 || m_designer == nullptr)
        return;
    m_designer->Tag = index;
    m_designer->exec();
    // Back from the designer the window is active again: it shows the stored settings.
    FormActivate();
    if (ckAutoRun->isChecked())
        ckAutoRun->setChecked(isOKTemplate(cbMacro->currentIndex()));
}

void OptionsDialog::Button1Click() {
    const SaveResult result = setINI();
    if (!result) {
        if (ReportError)
            ReportError(QString::fromStdString(SettingsNotSavedText(result)));
        return;
    }
    accept();
}

void OptionsDialog::Button2Click() {
    reject();
}
