#pragma once

#include <SettingsFile.h>

#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class ApiOptionsGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TemplateDesignerDialog;

// The options window: log layout and separator, fill template and automatic Fill Form, data type, sex
// notation, citizen-ID and date styles. Reads the settings file whenever it becomes active and writes
// it only when confirmed.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    // The designer is opened by "แก้ไข" for the selected template; it is not owned here.
    OptionsDialog(std::filesystem::path settingsPath, TemplateDesignerDialog* designer, QWidget* parent = nullptr);

    QGroupBox* generalGroup = nullptr; // "General"
    QLabel* logTypeCaption = nullptr;
    QComboBox* cbLogtype = nullptr;
    QLabel* splitterCaption = nullptr;
    QComboBox* cbSplitter = nullptr;
    QGroupBox* fillFormGroup = nullptr; // "ข้อกำหนดเฉพาะ Fill Form"
    QLabel* templateCaption = nullptr;
    QComboBox* cbMacro = nullptr;
    QPushButton* btnMacro = nullptr;
    QCheckBox* ckAutoRun = nullptr;
    QGroupBox* RadioGroup1 = nullptr; // "ลักษณะข้อมูล"
    QRadioButton* dType1 = nullptr;
    QRadioButton* dType2 = nullptr;
    QRadioButton* dType3 = nullptr;
    QLabel* sexFormCaption = nullptr;
    QComboBox* cbSex = nullptr;
    QGroupBox* formatGroup = nullptr; // "ข้อกำหนดรูปแบบทั่วไป"
    QLabel* citizenNumberStyleCaption = nullptr;
    QComboBox* cbCIDstyle = nullptr;
    QLabel* dateStyleCaption = nullptr;
    QComboBox* cbDateStyle = nullptr;
    QGroupBox* readingGroup = nullptr; // "การอ่านบัตร"
    QLabel* readerCaption = nullptr;
    QComboBox* cbReader = nullptr; // first entry: any reader
    QLabel* readDelayCaption = nullptr;
    QSpinBox* edReadDelay = nullptr;
    QLabel* photoDelayCaption = nullptr;
    QSpinBox* edPhotoDelay = nullptr;
    ApiOptionsGroup* GroupBoxApi = nullptr; // the local web link
    QLabel* managedNotice = nullptr;        // shown when the administrator locked any of the options
    QPushButton* Button1 = nullptr;         // "ตกลง"
    QPushButton* Button2 = nullptr;         // "ยกเลิก"

    // Shows a failure to the user; tests replace it to see what would be shown.
    std::function<void(const QString&)> ReportError;
    // The readers attached now, offered for pinning; the program body connects it to the main window.
    std::function<std::vector<std::string>()> ReaderNames;

    void FormActivate();
    void getINI();
    SaveResult setINI();
    bool isOKTemplate(int number) const;
    void cbMacroChange();
    void ckAutoRunChange();
    void btnMacroClick();
    void Button1Click();
    void Button2Click();
    // Disables the controls of the keys the administrator locked.
    void ShowLocks();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::filesystem::path m_settingsPath;
    TemplateDesignerDialog* m_designer;
};
