#pragma once

#include "LinkOrigin.h"
#include "LinkTransport.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Close codes of the link besides the protocol's own 1009 (message too big).
namespace LinkCloseCode {
inline constexpr std::uint16_t TokenRequired = 4001;  // a client without an Origin and without the right token
inline constexpr std::uint16_t OriginDenied = 4003;   // an origin in the denied list, or denied by the clerk
inline constexpr std::uint16_t ConsentTimeout = 4008; // the clerk did not answer in time
inline constexpr std::uint16_t TooManyClients = 4029; // no place, too many of its site waiting, or asked too soon
} // namespace LinkCloseCode

// Our own extension in Chrome and Edge: its ID follows from the public key in its manifest, so it is the same on
// every computer. Firefox gives each extension a random one per profile, which names nobody.
inline constexpr std::string_view OwnExtensionOrigin = "chrome-extension://kialeglolphonimcgedbmfiekiiidpnc";

// The local WebSocket link for web applications. Listens on 127.0.0.1 only and refuses, before the
// WebSocket handshake, a connection from another user's process (the loopback is shared by every account
// on the computer) and any request whose Host is not 127.0.0.1:<port> or localhost:<port> (DNS rebinding)
// or whose path is not "/". Browsers are told apart by their Origin: allowed origins are served, denied
// ones closed, and any other waits for the clerk's answer with no card data, outside the places of the
// served clients and for a bounded time. What waits is bounded per site (OriginSite.h), so that one site's
// many names cannot keep another site from being asked. A client without an Origin (a local program) must
// send the token first.
//
// The window feeds it the card events and reads; it keeps the messages of a read card only while that
// card is in its reader, so a client that connects later gets them at once, and nothing after removal.
//
// The sockets live on the transport's own thread (LinkTransport); what happens to them is posted to the
// thread that made this server, where every decision is taken.
class WebLinkServer : public QObject {
public:
    explicit WebLinkServer(QObject* parent = nullptr);
    // On another transport, made from the server's events and limits (the fuzz target's, without sockets).
    using ChannelMaker = std::function<std::unique_ptr<LinkChannel>(LinkTransport::Events, LinkTransport::Limits)>;
    explicit WebLinkServer(const ChannelMaker& makeChannel, QObject* parent = nullptr);
    ~WebLinkServer() override;
    WebLinkServer(const WebLinkServer&) = delete;
    WebLinkServer& operator=(const WebLinkServer&) = delete;

    bool Listen(std::uint16_t port);
    // Closes every client (1001, going away) and stops listening; forgets any card.
    void Close();
    bool Listening() const;
    std::uint16_t Port() const;
    QString ErrorText() const { return m_error; }

    void SetToken(std::string token) { m_token = std::move(token); }
    // The key handed to an allowed browser extension that asks to pair, and with which this program answers
    // its challenges (ProofOf); none: extensions can neither pair nor be answered.
    void SetExtensionKey(std::string key) { m_extensionKey = std::move(key); }
    // What the program answers to a challenge: HMAC-SHA256 of "velunar-link:" and the nonce, in hex.
    static std::string ProofOf(const std::string& key, const std::string& nonce);
    void SetOrigins(const std::vector<std::string>& allow, const std::vector<std::string>& deny);
    const std::vector<std::string>& Allowed() const { return m_allow; }
    const std::vector<std::string>& Denied() const { return m_deny; }

    // Card events and reads, from the window.
    void CardInserted(const std::string& reader);
    void CardRemoved(const std::string& reader);
    // Dropped when the link holds no card in that reader (it was removed while being read).
    void CardRead(const std::string& reader, const QJsonObject& data);
    void PhotoRead(const std::string& reader, const std::string& cid, const std::vector<std::uint8_t>& jpeg);
    void ReadFailed(const std::string& message);

    // The clerk's answer for an origin that asked; remembered in the lists and told through OnOriginDecided.
    void Decide(const std::string& origin, bool allow);
    // The origins waiting for the clerk, in the order they came; each has a client still waiting.
    const std::vector<std::string>& PendingOrigins() const { return m_pending; }
    // How long a client waits for the clerk before it is closed with ConsentTimeout (tests shorten it).
    void SetConsentWait(std::chrono::milliseconds wait) { m_consentWait = wait; }
    // The clock of AskAgainAfter; the steady clock unless a test sets its own.
    void SetClock(std::function<std::chrono::steady_clock::time_point()> now) { m_now = std::move(now); }

    // The account of a connecting client's process; by default the system's answer (PeerCredentials.h).
    // Nothing means it could not be found, and the client is refused. Asked on the transport's thread.
    void SetPeerAccountOf(std::function<std::optional<std::string>(const LinkEndpoints&)> peerAccountOf);

    int ClientCount() const { return static_cast<int>(m_clients.size()); }
    // Whether any card's data is held for clients to come.
    bool HoldsCardData() const;

    // Asked once per origin while it waits; the answer comes back through Decide.
    std::function<void(const std::string& origin)> OnConsentNeeded;
    // Every client of an origin that waited has gone (left, or waited too long): the question is void.
    std::function<void(const std::string& origin)> OnConsentWithdrawn;
    // A line for the program's log (a refused connection).
    std::function<void(const std::string& line)> OnLog;
    std::function<void(const std::string& origin, bool allowed)> OnOriginDecided;
    // A served client asked for the card in the reader to be read again.
    std::function<void()> OnReadRequested;

    // Served clients and local programs presenting their token; clients waiting for the clerk are apart.
    static constexpr int MaxClients = 32;
    // 2: a browser extension pairs ("pair" → "key"), challenges the program ("prove" → "proof") and asks before
    // it fills a site ("site").
    static constexpr int ProtocolVersion = 2;
    static constexpr qsizetype MinNonceLength = 16;
    static constexpr qsizetype MaxNonceLength = 128;
    // Sites one extension may wait for the clerk's answer on at once (it asks for the active tab's).
    static constexpr std::size_t MaxAsksPerClient = 8;
    // Origins of one site waiting for the clerk at once, and clients of one site waiting.
    static constexpr int MaxWaitingOriginsPerSite = 2;
    static constexpr int MaxWaitingPerSite = 32;
    // Sites waiting at once: a bound for memory alone, far above any real use, so a new site is always asked.
    static constexpr int MaxWaitingSites = 64;
    // A site denied, or whose question was withdrawn, is not asked again for this long: a page cannot keep
    // the clerk's window busy by leaving and coming back.
    static constexpr std::chrono::seconds AskAgainAfter{30};
    static constexpr std::chrono::milliseconds ConsentWait{120000};
    static constexpr std::uint64_t MaxMessageBytes = 4096;
    static constexpr int TokenWaitMs = 1000;
    // Limits on the HTTP request before the handshake: a client that never finishes it is dropped.
    static constexpr int RequestWaitMs = 5000;
    static constexpr std::size_t MaxRequestBytes = 8192;

private:
    using Connection = LinkTransport::Connection;
    using Message = LinkTransport::Message;
    enum class ClientState { AwaitingToken, AwaitingConsent, Served };
    struct Client {
        ClientState state = ClientState::AwaitingToken;
        std::string origin;
        std::string site; // of an origin that waits for the clerk
        // The sites a browser extension asked about and waits for the clerk's answer on.
        std::set<std::string> asksFor;
    };
    struct ReaderCard {
        bool present = false;
        Message card;  // the "card" message, while the card is in
        Message photo; // the "photo" message, while the card is in
    };

    // What the transport tells, on this server's thread.
    void Opened(Connection connection, const std::string& origin);
    void Received(Connection connection, const std::string& text);
    void Dropped(Connection connection);

    void TurnAway(Connection connection, std::uint16_t code, const char* reason);
    void Leave(const Client& client);
    void AskSite(Connection connection, Client& client, const std::string& given);
    void SendSite(Connection connection, const std::string& origin, const char* state);
    int AsksFor(const std::string& origin) const;
    // Why a new origin of this site is not asked about now; nullptr when it is.
    const char* QuestionRefused(const std::string& site);
    void Wait(Connection connection, Client& client);
    int Places() const;
    int WaitingOfOrigin(const std::string& origin) const;
    int WaitingOfSite(const std::string& site) const;
    int PendingOfSite(const std::string& site) const;
    void Serve(Connection connection, Client& client);
    void Send(Connection connection, const QJsonObject& message);
    void Broadcast(const Message& text);
    bool CardPresent() const;

    std::unique_ptr<LinkChannel> m_transport;
    std::map<Connection, Client> m_clients;
    std::map<std::string, ReaderCard> m_cards;
    // The reader of the latest card that went in: hello names it (or, when it is out, a reader that
    // still holds a card).
    std::string m_reader;
    std::string m_token;
    std::string m_extensionKey;
    std::vector<std::string> m_allow, m_deny, m_pending;
    std::chrono::milliseconds m_consentWait = ConsentWait;
    std::function<std::chrono::steady_clock::time_point()> m_now = [] { return std::chrono::steady_clock::now(); };
    // Sites not to be asked again before the time given.
    std::map<std::string, std::chrono::steady_clock::time_point> m_askAgainAt;
    QString m_error;
};
