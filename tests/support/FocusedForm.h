#pragma once

#include "EventLoopWait.h"
#include "WindowPing.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>

// Another X11 program for Fill Form to type into: zenity's two-entry form. Starting it is
// not enough to own the keyboard focus: a window manager may hold a new window back (it
// does under load, when the window maps late), so the form is activated explicitly.
namespace focused_form {

inline std::string Xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return process.readAllStandardOutput().trimmed().toStdString();
}

inline std::string FocusedWindowName() {
    return Xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")});
}

// Waits, with the event loop running, until the window titled `title` of the program
// `owner` has the keyboard focus, activating it through the window manager. Returns an
// empty string on success, else what went wrong.
inline std::string Focus(QProcess& owner, const QString& title) {
    using namespace std::chrono_literals;
    const QString pattern = QLatin1Char('^') + title + QLatin1Char('$');
    std::string window;
    const bool mapped = WaitUntil(
        [&] {
            if (owner.state() == QProcess::NotRunning)
                return true;
            window =
                Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
            return !window.empty();
        },
        30s);
    if (owner.state() == QProcess::NotRunning)
        return owner.program().toStdString() + " ended: " + owner.readAllStandardError().toStdString();
    if (!mapped)
        return title.toStdString() + " never appeared: " + owner.readAllStandardError().toStdString();
    window = window.substr(0, window.find('\n'));

    const bool focused = WaitUntil(
        [&] {
            if (FocusedWindowName() == title.toStdString())
                return true;
            // Through the window manager first; where it holds back (a loaded machine), the
            // server's own input focus, which needs no window manager's consent.
            Xdotool({QStringLiteral("windowactivate"), QString::fromStdString(window)});
            if (FocusedWindowName() != title.toStdString())
                Xdotool({QStringLiteral("windowfocus"), QString::fromStdString(window)});
            return false;
        },
        20s, [] { RunFor(200ms); });
    if (!focused)
        return title.toStdString() + " (window " + window + ") never took the focus; it is on window " +
               Xdotool({QStringLiteral("getwindowfocus")}) + " \"" + FocusedWindowName() + "\"";
    // The form has taken in the focus (and its first entry with it) once it has read everything queued before
    // a ping; keys typed after that reach it after the focus change.
    if (std::string failure = PingWindow(std::stoul(window), 10s); !failure.empty())
        return title.toStdString() + ": " + failure;
    if (FocusedWindowName() != title.toStdString())
        return title.toStdString() + " lost the focus to \"" + FocusedWindowName() + "\"";
    return {};
}

// Starts the form titled `title` and waits until it has the keyboard focus.
inline std::string Start(QProcess& zenity, const QString& title) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a session bus GTK's accessibility bridge can stall start-up for seconds.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    zenity.setProcessEnvironment(environment);
    zenity.start(QStringLiteral("zenity"), {QStringLiteral("--forms"), QStringLiteral("--title=") + title,
                                            QStringLiteral("--add-entry=A"), QStringLiteral("--add-entry=B")});
    if (!zenity.waitForStarted(5000))
        return "zenity did not start";
    return Focus(zenity, title);
}

} // namespace focused_form
