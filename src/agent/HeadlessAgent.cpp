#include "HeadlessAgent.h"

#include "AgentPlatform.h"
#include "LinkToken.h"
#include "SessionLink.h"
#include "WebLinkServer.h"

#include <ApiSettings.h>
#include <CardOutputs.h>
#include <LogRedaction.h>
#include <ManagedSettings.h>
#include <PCSC.h>
#include <PortableFile.h>
#include <ReadSession.h>
#include <Settings.h>
#include <SettingsPath.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstring>

namespace {

// Two: a write of one card that fails is reported before the card after next has been read.
constexpr std::size_t RememberedCards = 2;

} // namespace

HeadlessAgent::HeadlessAgent(std::filesystem::path settingsPath, std::FILE* log)
    : m_settingsPath(std::move(settingsPath)), m_log(log), m_outputs(std::make_unique<CardOutputs>()) {
    connect(m_outputs.get(), &CardOutputs::writeFailed, this,
            [this](const std::string& message, bool) { Log(message); });
    connect(m_outputs.get(), &CardOutputs::writeWarning, this, [this](const std::string& message) { Log(message); });
    connect(m_outputs.get(), &CardOutputs::dataFailed, this,
            [this](const std::string& message) { Log("the card's data cannot be logged: " + message); });
}

HeadlessAgent::~HeadlessAgent() {
    if (m_link)
        m_link->Close();
    m_session.reset();
    // The outputs finish writing what was handed to them before they go.
    m_outputs.reset();
}

// The settings file is read again only when it has changed since it was last read.
void HeadlessAgent::LoadOutputSettings() {
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(m_settingsPath, error);
    const auto size = std::filesystem::file_size(m_settingsPath, error);
    if (m_settingsStamp && m_settingsStamp->first == stamp && m_settingsStamp->second == size)
        return;
    m_settingsStamp = std::make_pair(stamp, size);
    m_outputs->SetSettings(::LoadOutputSettings(
        m_settingsPath, TextPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString())));
}

// One whole line per call, so that a line is never cut by another or by the end. Nothing of a card leaves the
// process this way: journald keeps the lines, readable by the account and by the administrators.
void HeadlessAgent::Log(const std::string& line) {
    std::vector<std::string> cardTexts;
    for (const std::vector<std::string>& texts : m_cardTexts)
        cardTexts.insert(cardTexts.end(), texts.begin(), texts.end());
    const std::string whole = "velunar-agent: " + RedactForLog(line, cardTexts) + "\n";
    std::fwrite(whole.data(), 1, whole.size(), m_log);
    std::fflush(m_log);
}

int HeadlessAgent::Start() {
    const OptionValues options = LoadOptions(m_settingsPath);
    const ApiSettings api = LoadApiSettings(m_settingsPath);

    m_link = std::make_unique<WebLinkServer>();
    m_link->SetOrigins(api.Allow, api.Deny);
    // The link's own refusals (another account's program, one whose owner cannot be found) as the window logs them.
    m_link->OnLog = [this](const std::string& line) { Log(line); };
    // With no clerk to ask, a site not allowed beforehand is refused; its refusal is not stored.
    m_link->OnConsentNeeded = [this](const std::string& origin) {
        Log("web link: refused " + origin + " (not in [API] ALLOW)");
        m_link->Decide(origin, false);
    };
    if (!m_link->Listen(static_cast<std::uint16_t>(api.Port))) {
        Log("web link: port " + std::to_string(api.Port) + " cannot be used (" + m_link->ErrorText().toStdString() +
            "); is another VELUNAR running?");
        return VELUNAR_AGENT_PORT_TAKEN_STATUS;
    }
    try {
        m_link->SetToken(CreateLinkToken(LinkTokenPath(m_settingsPath)));
    } catch (const std::exception& e) {
        Log(std::string("web link: ") + e.what());
    }
    try {
        m_link->SetExtensionKey(LoadOrCreateExtensionKey(m_settingsPath.parent_path() / ExtensionKeyFileName));
    } catch (const std::exception& e) {
        Log(std::string("web link: ") + e.what());
    }
    Log("web link ready on 127.0.0.1:" + std::to_string(api.Port));

    m_session = std::make_unique<ReadSession>(std::make_unique<TPCSC>());
    if (!m_session->ServiceAvailable()) {
        Log("no smart-card service");
        return 2;
    }
    LoadOutputSettings();
    m_outputs->TidyDataFolder();
    m_session->SetSettings(
        ReadSettings{options.ReadDelay, options.PhotoDelay, m_outputs->Settings().Options.ReadPhoto});
    m_session->SetAutomatic(true);
    m_session->SetPinnedReader(options.Reader);
    // Heard before the outputs hear of the read: a card whose data cannot be logged is reported at once.
    connect(m_session.get(), &ReadSession::dataRead, this,
            [this](const ReadDescription&, const ThaiNationalID& record) {
                m_cardTexts.push_back(CardTexts(record));
                if (m_cardTexts.size() > RememberedCards)
                    m_cardTexts.pop_front();
            });
    m_outputs->Attach(*m_session);
    FeedLink(*m_session, *m_link);

    ReadSession* s = m_session.get();
    connect(s, &ReadSession::readerFound, this, [this](const std::string& r) { Log("reader found: " + r); });
    connect(s, &ReadSession::readerRemoved, this, [this](const std::string& r) { Log("reader removed: " + r); });
    connect(s, &ReadSession::cardInserted, this, [this](const std::string& r, const std::vector<std::uint8_t>&) {
        Log("card inserted: " + r);
        LoadOutputSettings();
    });
    connect(s, &ReadSession::cardRemoved, this, [this](const std::string& r) { Log("card removed: " + r); });
    connect(s, &ReadSession::dataRead, this, [this](const ReadDescription& read, const ThaiNationalID&) {
        Log(std::string(read.Purpose == ReadPurpose::Link ? "data read for the web link: " : "data read: ") +
            read.Reader);
    });
    connect(s, &ReadSession::photoRead, this, [this](const ReadDescription& read, const std::vector<std::uint8_t>&) {
        if (read.Purpose != ReadPurpose::Link)
            Log("photograph read: " + read.Reader);
    });
    connect(s, &ReadSession::readFailed, this,
            [this](const ReadDescription& read, ReadFailure, const std::string& text) {
                Log("read failed" + (read.Reader.empty() ? std::string() : " in " + read.Reader) + ": " + text);
            });
    m_session->Start();
    return 0;
}

void HeadlessAgent::QuitOnSignals() {
    WatchStopRequests(this, [this] {
        Log("stopping");
        QCoreApplication::quit();
    });
}

int RunAgent(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::filesystem::path settings;
    // Qt's arguments are the system's own (UTF-16 on Windows), so a settings path in Thai survives.
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const std::string option = arguments[i].toStdString();
        if (option == "--settings" && i + 1 < arguments.size()) {
            settings = TextPath(arguments[++i].toStdString());
        } else if (option != "--agent") {
            std::fprintf(stderr, "velunar-agent: unknown option %s\nusage: velunar --agent [--settings FILE]\n",
                         option.c_str());
            return 1;
        }
    }
    if (settings.empty())
        settings = SettingsFilePath(TextPath(QCoreApplication::applicationFilePath().toStdString()));
    // The administrator's settings come before any of the user's are read.
    const auto managed = UseSystemManagedSettings();
    int status = 0;
    {
        HeadlessAgent agent(settings, AgentLog(settings));
        if (managed->State() == ManagedState::SetAside)
            agent.Log("the administrator's settings were not used, the user's apply: " + PathText(managed->Path()) +
                      ": " + managed->Problem());
        agent.QuitOnSignals();
        if (const int started = agent.Start(); started != 0)
            return started;
        status = QCoreApplication::exec();
        agent.Log("stopped");
    }
    return status;
}
