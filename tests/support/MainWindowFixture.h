#pragma once

// A fixture that opens the real main window against the private smart-card stack and
// finds its widgets by object name.
#include <EventLoopWait.h>

#include <PcscdProcess.h>

#include <MainWindow.h>
#include <PCSC.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::chrono_literals;

inline const QString Reader0 = QStringLiteral("Virtual PCD 00 00");

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside the private namespace the test fails rather than skips: a skip would count as passed.
        ASSERT_EQ(PcscdProcess::WhyNotPrivate(), "");
    }

    void TearDown() override {
        if (form) {
            form->Session.reset(); // stop the monitor before the window's widgets go
            form.reset();
        }
    }

    void OpenWindow() {
        ASSERT_TRUE(settingsDir.isValid());
        form = std::make_unique<MainWindow>(SettingsFile());
        form->show();
        form->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return form->Activated; }, 5s)) << "the window was never activated";
    }

    template <typename T> T* Find(const char* name) const {
        T* widget = form->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The status line's three panels, left to right: the reader, the card, its ATR.
    QString Panel(int index) const {
        static constexpr const char* panels[] = {"readerStatus", "cardStatusPanel", "atrStatus"};
        return Find<QLabel>(panels[index])->text();
    }
    QString Text(const char* name) const { return Find<QLabel>(name)->text(); }
    QStringList Log() const { return Find<QPlainTextEdit>("logView")->toPlainText().split(QLatin1Char('\n')); }
    bool Logged(const QString& line) const { return Log().contains(line); }

    // Waits until the read has logged `line` and ended. A step's line is logged as the step starts; what the
    // step read reaches the window once the card's commands are done, off the event loop.
    bool WaitForReadEnd(const QString& line, std::chrono::milliseconds timeout = 8s) {
        return WaitUntil([&] { return Logged(line) && !form->ReadInProgress(); }, timeout);
    }

    bool WaitForPanel(int index, const QString& text, std::chrono::milliseconds timeout = 5s) {
        return WaitUntil([&] { return Panel(index) == text; }, timeout);
    }

    void SetAutomatic() {
        if (form->RunMode() == 0)
            Find<QToolButton>("readModeButton")->click();
        ASSERT_EQ(form->RunMode(), 1);
    }

    // Answers the next modal message box with its first button and returns its title and
    // text. The box runs its own event loop deep inside a handler, so a timer does the answering.
    QString AcceptNextMessageBox(std::chrono::milliseconds timeout = 5s) {
        QString text;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && text.isEmpty()) {
                text = box->windowTitle() + QLatin1Char('|') + box->text();
                box->buttons().first()->click();
            }
        });
        poll.start(20);
        WaitUntil([&] { return !text.isEmpty(); }, timeout);
        return text;
    }

    void SaveScreenshot(const QString& name) const {
        const QString folder = QDir::current().absoluteFilePath(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        form->grab().save(folder + QLatin1Char('/') + name);
    }

    // Each test has a settings file of its own, in a folder that goes with it.
    std::filesystem::path SettingsFile() const { return settingsDir.path().toStdString() + "/velunar.INI"; }

    QTemporaryDir settingsDir;
    std::unique_ptr<MainWindow> form;
};
