#pragma once

#include <SettingsFile.h>

#include <QDialog>

#include <filesystem>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

// The template designer: composes fill template number Tag (1 to 3) from the data items, Tab and Enter,
// and the data type, and writes them to the settings file when saved.
class TemplateDesignerDialog : public QDialog {
    Q_OBJECT

public:
    explicit TemplateDesignerDialog(std::filesystem::path settingsPath, QWidget* parent = nullptr);

    // The template being edited; the options window sets it before showing the designer.
    int Tag = 1;

    QGroupBox* itemsGroup = nullptr;
    QListWidget* ListBox1 = nullptr;
    QListWidget* lbScript = nullptr; // hidden: the token of each entry of ListBox1
    QPushButton* cmdAdd = nullptr;   // property "Tag": 0 adds, 1 removes
    QPushButton* btnCLS = nullptr;
    QPushButton* btnTAB = nullptr;
    QPushButton* btnENT = nullptr;
    QGroupBox* templateGroup = nullptr;
    QListWidget* lbMacro = nullptr;
    QLabel* typeCaption = nullptr;
    QComboBox* LbType = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btClose = nullptr;

    // Shows a failure to the user; tests replace it to see what would be shown.
    std::function<void(const QString&)> ReportError;

    void FormShow();
    void LoadTemplate();
    SaveResult SaveTemplate();
    void ListBox1Click();
    void ListBox1DblClick();
    void lbMacroClick();
    void lbMacroDblClick();
    void cmdAddClick();
    void btnCLSClick();
    void btnTABClick();
    void btnENTClick();
    void btnSaveClick();
    void btCloseClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void InsertEntry(const QString& token);
    void RemoveSelectedEntry();

    std::filesystem::path m_settingsPath;
};
