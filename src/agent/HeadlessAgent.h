#pragma once

#include <QObject>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ReadSession;
class CardOutputs;
class WebLinkServer;

// `velunar --agent`: no window and no display. Every card put into a reader of the choice is read as in
// Automatic mode, with the settings file's data log, photographs, waits and pinned reader, and the web
// link is always served on [API] PORT. No clerk can be asked: an origin not in ALLOW is refused (4003)
// and the refusal logged. One line per event goes to `log` (standard error: journald keeps it); no
// personal data is ever written there: every line goes through RedactForLog, which also takes out the texts of
// the cards read last.
class HeadlessAgent : public QObject {
public:
    HeadlessAgent(std::filesystem::path settingsPath, std::FILE* log);
    ~HeadlessAgent() override;

    // Starts reading and serving. 0 when running; otherwise the exit status, with the reason logged
    // (78, EX_CONFIG, set in CMake as VELUNAR_AGENT_PORT_TAKEN_STATUS: the link's port is taken by another program,
    // and the systemd unit does not restart it for that; 2: no smart-card service).
    int Start();
    // The system's stop requests (SIGTERM, SIGINT; Ctrl+C on Windows) end the event loop cleanly from here on.
    void QuitOnSignals();

    void Log(const std::string& line);

private:
    void LoadOutputSettings();

    std::filesystem::path m_settingsPath;
    std::FILE* m_log;
    std::unique_ptr<ReadSession> m_session;
    std::unique_ptr<WebLinkServer> m_link;
    std::unique_ptr<CardOutputs> m_outputs;
    // The texts of the last cards read (CardTexts): a failure reported after the next card has come may name them.
    std::deque<std::vector<std::string>> m_cardTexts;
    // When and how big the settings file was when it was last read.
    std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> m_settingsStamp;
};

// The program body for --agent: [--settings FILE]. Returns the exit status.
int RunAgent(int argc, char** argv);
