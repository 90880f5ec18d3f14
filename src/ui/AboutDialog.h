#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

// The About window: the program's story in five sections and a support page. It is only hidden between
// showings, so it opens on the page it showed last.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr; // "รายละเอียด"
    QPlainTextEdit* Memo1 = nullptr;
    QWidget* TabSheet2 = nullptr; // "การสนับสนุน"
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* licenceText = nullptr;
    QLabel* supportText = nullptr;
    QPushButton* btClose = nullptr;

    void btCloseClick();
};

// The text of the "รายละเอียด" page.
QString AboutText();
