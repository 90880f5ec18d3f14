#pragma once

#include <QDialog>
#include <QTimer>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

// The splash: shown modally before the main window exists. Its progress bar runs for about 2.5 s, then
// "เปิดใช้งาน" appears with the keyboard focus; the window closes by that button or by itself after 20 s.
class TfrmSplash : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSplash(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QFrame* Shape1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Image2 = nullptr;
    QProgressBar* pBar = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer Timer1; // 25 ms: drives the progress bar
    QTimer Timer2; // 20 s from creation: closes the window

    void FormCreate();
    void Timer1Timer();
    void Button1Click();
    void Timer2Timer();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// True when VELUNAR_NO_SPLASH is "1": automated runs start without the splash.
bool SplashSkipped();

// The program body's step: create the splash without owner, show it modally, destroy it.
void ShowSplash();
