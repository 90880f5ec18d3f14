#pragma once

#include <functional>
#include <string>

class ReadSession;

// The APDU console of the window: connect, send a command, let go, each through the session (on its card
// worker, inside the session's transaction rules) and each told as the log panel's lines.
class CardConsole {
public:
    explicit CardConsole(ReadSession& session) : m_session(session) {}

    // Connects the card in `reader` (shared), as a read would.
    void Connect(const std::string& reader);
    // Lets the card in `reader` go and powers it down.
    void Disconnect(const std::string& reader);
    // Sends a command given as hexadecimal text (blanks allowed) to the card read last or being read.
    void Transmit(const std::string& commandText);

    // Each line, in order; called on the session's thread, never inside the calls above but for the line
    // that says what is being sent.
    std::function<void(const std::string& line)> OnLine;
    // A command's answer has come (the buttons may change).
    std::function<void()> OnDone;

private:
    void Line(const std::string& line) const;
    void Done() const;

    ReadSession& m_session;
};
