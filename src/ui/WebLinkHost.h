#pragma once

#include <ThaiNationalID.h>

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMessageBox;
class QSystemTrayIcon;
class QWidget;
class WebLinkServer;
struct CalendarDate;

// The main window's side of the local web link: starts it from the settings file, asks the clerk about
// new web origins (a question box, or in Fill Form mode a tray notification that opens it), stores the
// answers. The cards and reads reach the link from the read session (FeedLink). The link itself lives in
// src/weblink.
class WebLinkHost : public QObject {
public:
    WebLinkHost(QWidget& window, std::filesystem::path settingsPath, QSystemTrayIcon& tray);
    ~WebLinkHost() override;

    // (Re)starts or stops the link as the settings file says; a port that cannot be had is logged.
    void Reload();
    bool Running() const;

    // The next origin waiting for the clerk, asked now (also when the window comes back from the tray).
    void AskPending();

    // Wired by the window.
    std::function<bool()> FillFormActive;
    std::function<void(const QString&)> Log;

    WebLinkServer& Server() { return *m_server; }
    // The question box while it is open, for tests.
    QMessageBox* Question() const { return m_question; }

    // The question, in Thai and English; a browser extension's origin is asked about as an extension.
    static QString QuestionText(const QString& origin);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConsentNeeded(const std::string& origin);
    void ConsentWithdrawn(const std::string& origin);
    void StoreDecision();

    QWidget& m_window;
    std::filesystem::path m_settingsPath;
    QSystemTrayIcon& m_tray;
    std::unique_ptr<WebLinkServer> m_server;
    QMessageBox* m_question = nullptr;
    std::string m_questionOrigin; // the origin m_question asks about
    int m_port = 0;
    bool m_toldAllowListFull = false; // said once a run
};
