#pragma once

#include <QDialog>
#include <QTimer>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

// The splash: shown modally before the main window exists. Its progress bar runs for about 2.5 s, then
// "เปิดใช้งาน" appears with the keyboard focus; the window closes by that button or by itself after 20 s.
class SplashDialog : public QDialog {
    Q_OBJECT

public:
    explicit SplashDialog(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QFrame* Shape1 = nullptr;
    QLabel* titleText = nullptr;
    QLabel* descriptionText = nullptr;
    QLabel* Image2 = nullptr;
    QProgressBar* pBar = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer progressTimer; // 25 ms: drives the progress bar
    QTimer closeTimer;    // 20 s from creation: closes the window

    void Start();
    void AdvanceProgress();
    void Button1Click();
    void CloseByItself();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// True when VELUNAR_NO_SPLASH is "1": automated runs start without the splash.
bool SplashSkipped();

// The program body's step: create the splash without owner, show it modally, destroy it.
void ShowSplash();
