// libFuzzer target: the web link's server across a whole conversation. The input is a list of steps, each
// chosen by its first byte: clients of several kinds connect, send messages (from a list of the protocol's
// own, or raw bytes), leave; cards go in, are read, come out; the clerk answers questions; the link is
// closed and opened again. The server runs on a transport without sockets that records what it is told to
// send. Whatever the order, card data, the extension's key and its proofs go only to clients that were let
// in, and a question is never asked twice while it is open.
#include "Finding.h"

#include <WebLinkServer.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

const char* const FuzzTargetName = "link-server";

namespace {

using Connection = LinkChannel::Connection;

// What the server told each connection, as far as the invariants need it.
struct Sent {
    std::string origin;
    bool helloSent = false;
    bool closedByServer = false;
    bool gone = false; // the client left (the transport told the server)
};

class RecordingChannel : public LinkChannel {
public:
    explicit RecordingChannel(std::map<Connection, Sent>& sent) : m_sent(sent) {}
    bool Listen(std::uint16_t port, std::string&) override {
        m_port = port == 0 ? 47211 : port;
        return true;
    }
    void Stop() override { m_port = 0; }
    std::uint16_t Port() const override { return m_port; }
    void SetPeerAccountOf(std::function<std::optional<std::string>(const LinkEndpoints&)>) override {}
    void Send(Connection connection, Message text) override {
        if (!text)
            return;
        const auto it = m_sent.find(connection);
        if (it == m_sent.end())
            Finding("a message to a connection that never opened");
        Sent& to = it->second;
        const QString type =
            QJsonDocument::fromJson(QByteArray::fromStdString(*text)).object().value(QStringLiteral("type")).toString();
        if (type == QStringLiteral("hello"))
            to.helloSent = true;
        if ((type == QStringLiteral("card") || type == QStringLiteral("photo")) && !to.helloSent)
            Finding("card data to a client that was not let in");
        if ((type == QStringLiteral("key") || type == QStringLiteral("proof")) &&
            (!to.helloSent || !IsExtensionOrigin(to.origin)))
            Finding("the extension's key or a proof to a client that is not an extension let in");
    }
    void Close(Connection connection, std::uint16_t, const std::string&) override {
        if (const auto it = m_sent.find(connection); it != m_sent.end())
            it->second.closedByServer = true;
    }

private:
    std::map<Connection, Sent>& m_sent;
    std::uint16_t m_port = 0;
};

// The origins clients come with: allowed, denied, unknown sites (two sub-domains of one), extensions, a
// local program (none) and "null".
const char* const Origins[] = {
    "https://allowed.example",
    "https://denied.example",
    "https://a.unknown.example",
    "https://b.unknown.example",
    "https://other.example.go.th",
    "chrome-extension://abcdefghijklmnopabcdefghijklmnop",
    "moz-extension://0b9f6a5e",
    "",
    "null",
};

const char* const Messages[] = {
    R"({"type":"read"})",
    R"({"type":"auth","token":"token-of-this-run-0123456789abcdef"})",
    R"({"type":"auth","token":"wrong"})",
    R"({"type":"pair"})",
    R"({"type":"prove","nonce":"0123456789abcdef0123"})",
    R"({"type":"prove","nonce":"short"})",
    R"({"type":"site","origin":"https://a.unknown.example"})",
    R"({"type":"site","origin":"https://allowed.example"})",
    R"({"type":"site","origin":"https://b.unknown.example/path"})",
    R"({"type":"shout"})",
    "{not json",
};

const char* const Readers[] = {"Reader A", "Reader B"};

class Steps {
public:
    explicit Steps(std::string_view input) : m_rest(input) {}
    bool Done() const { return m_rest.empty(); }
    std::uint8_t Byte() {
        if (m_rest.empty())
            return 0;
        const auto b = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    std::string Bytes(std::size_t count) {
        const std::string_view taken = m_rest.substr(0, count);
        m_rest.remove_prefix(taken.size());
        return std::string(taken);
    }

private:
    std::string_view m_rest;
};

QJsonObject SomeCard() {
    return QJsonObject{{QStringLiteral("cid"), QStringLiteral("1103700123458")}};
}

void Run(std::string_view input) {
    std::map<Connection, Sent> sent;
    LinkTransport::Events events;
    WebLinkServer server([&](LinkTransport::Events e, LinkTransport::Limits) {
        events = std::move(e);
        return std::make_unique<RecordingChannel>(sent);
    });
    server.SetOrigins({"https://allowed.example", "chrome-extension://abcdefghijklmnopabcdefghijklmnop"},
                      {"https://denied.example"});
    server.SetToken("token-of-this-run-0123456789abcdef");
    server.SetExtensionKey(std::string(64, 'k'));
    std::set<std::string> asked; // questions open
    server.OnConsentNeeded = [&](const std::string& origin) {
        if (!asked.insert(origin).second)
            Finding("a question asked again while it is open");
    };
    server.OnConsentWithdrawn = [&](const std::string& origin) { asked.erase(origin); };
    server.OnOriginDecided = [&](const std::string& origin, bool) { asked.erase(origin); };
    server.OnReadRequested = [] {};
    if (!server.Listen(0))
        Finding("the recording transport did not listen");

    Connection next = 1;
    std::vector<Connection> open;
    const auto pick = [&](std::uint8_t b) { return open[b % open.size()]; };
    Steps steps(input);
    int count = 0;
    while (!steps.Done() && ++count < 400) {
        const std::uint8_t op = steps.Byte();
        switch (op % 12) {
        case 0: {
            const Connection c = next++;
            const std::string origin = Origins[steps.Byte() % std::size(Origins)];
            sent[c] = Sent{origin};
            open.push_back(c);
            events.Opened(c, origin);
            break;
        }
        case 1:
            if (!open.empty())
                events.Text(pick(steps.Byte()), Messages[steps.Byte() % std::size(Messages)]);
            break;
        case 2:
            if (!open.empty())
                events.Text(pick(steps.Byte()), steps.Bytes(steps.Byte()));
            break;
        case 3:
            if (!open.empty()) {
                const std::size_t i = steps.Byte() % open.size();
                sent[open[i]].gone = true;
                events.Closed(open[i]);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        case 4:
            server.CardInserted(Readers[steps.Byte() % 2]);
            break;
        case 5:
            server.CardRead(Readers[steps.Byte() % 2], SomeCard());
            break;
        case 6:
            server.PhotoRead(Readers[steps.Byte() % 2], "1103700123458", {0xff, 0xd8, 0xff, 0xd9});
            break;
        case 7:
            server.CardRemoved(Readers[steps.Byte() % 2]);
            break;
        case 8:
            server.ReadFailed("the card did not answer");
            break;
        case 9: {
            const std::vector<std::string> pending = server.PendingOrigins();
            const std::uint8_t b = steps.Byte();
            if (!pending.empty())
                server.Decide(pending[b % pending.size()], (b & 0x80) != 0);
            break;
        }
        case 10:
            if (open.empty())
                events.Binary(1);
            else
                events.Binary(pick(steps.Byte()));
            break;
        case 11:
            // The link switched off and on: everything it held is forgotten, and the transport tells no more of
            // the old connections.
            server.Close();
            if (server.HoldsCardData())
                Finding("card data held after the link was closed");
            open.clear();
            asked.clear();
            QCoreApplication::processEvents();
            server.Listen(0);
            break;
        }
        QCoreApplication::processEvents();
        if (server.ClientCount() > static_cast<int>(open.size()))
            Finding("more clients than open connections");
        if (server.PendingOrigins().size() > open.size())
            Finding("more origins waiting than open connections");
    }
    server.Close();
    QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return RunGuarded([&] { Run(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
