#include "WebLinkServer.h"

#include "ClientMessage.h"
#include "LinkToken.h"
#include "OriginSite.h"

#include <ApiSettings.h>

#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

LinkTransport::Message Compact(const QJsonObject& message) {
    return LinkTransport::MakeMessage(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
}

QJsonObject Error(const QString& message) {
    return {{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}};
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

void Remove(std::vector<std::string>& list, const std::string& item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

std::string WebLinkServer::ProofOf(const std::string& key, const std::string& nonce) {
    const QByteArray message = QByteArrayLiteral("velunar-link:") + QByteArray::fromStdString(nonce);
    return QMessageAuthenticationCode::hash(message, QByteArray::fromStdString(key), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

WebLinkServer::WebLinkServer(QObject* parent)
    : WebLinkServer(
          [](LinkTransport::Events events, LinkTransport::Limits limits) {
              return std::make_unique<LinkTransport>(std::move(events), limits);
          },
          parent) {}

WebLinkServer::WebLinkServer(const ChannelMaker& makeChannel, QObject* parent) : QObject(parent) {
    // Each event is posted to this object's thread; one that arrives after the server has gone is dropped
    // with it.
    LinkTransport::Events events;
    events.Opened = [this](Connection connection, const std::string& origin) {
        QMetaObject::invokeMethod(
            this, [this, connection, origin] { Opened(connection, origin); }, Qt::QueuedConnection);
    };
    events.Text = [this](Connection connection, std::string text) {
        QMetaObject::invokeMethod(
            this, [this, connection, text = std::move(text)] { Received(connection, text); }, Qt::QueuedConnection);
    };
    events.Binary = [this](Connection connection) {
        QMetaObject::invokeMethod(
            this,
            [this, connection] {
                if (m_clients.count(connection) != 0)
                    Send(connection, Error(QStringLiteral("messages are JSON text")));
            },
            Qt::QueuedConnection);
    };
    events.Closed = [this](Connection connection) {
        QMetaObject::invokeMethod(
            this, [this, connection] { Dropped(connection); }, Qt::QueuedConnection);
    };
    events.Log = [this](const std::string& line) {
        QMetaObject::invokeMethod(
            this,
            [this, line] {
                if (OnLog)
                    OnLog(line);
            },
            Qt::QueuedConnection);
    };
    LinkTransport::Limits limits;
    limits.maxOpening = MaxClients;
    limits.requestWait = std::chrono::milliseconds(RequestWaitMs);
    limits.maxRequestBytes = MaxRequestBytes;
    limits.maxMessageBytes = MaxMessageBytes;
    m_transport = makeChannel(std::move(events), limits);
}

WebLinkServer::~WebLinkServer() {
    Close();
    // Joins the transport's thread; the events it still posts are dropped with this object.
    m_transport.reset();
}

bool WebLinkServer::Listen(std::uint16_t port) {
    Close();
    m_error.clear();
    std::string error;
    if (!m_transport->Listen(port, error)) {
        m_error = Text(error);
        return false;
    }
    return true;
}

void WebLinkServer::Close() {
    for (auto& [reader, card] : m_cards) {
        card.card.reset();
        card.photo.reset();
    }
    m_cards.clear();
    // The transport says goodbye (1001) to every client and tells nothing more of them.
    m_transport->Stop();
    m_clients.clear();
    m_pending.clear();
}

bool WebLinkServer::Listening() const {
    return m_transport->Listening();
}

std::uint16_t WebLinkServer::Port() const {
    return m_transport->Port();
}

void WebLinkServer::SetPeerAccountOf(std::function<std::optional<std::string>(const LinkEndpoints&)> peerAccountOf) {
    m_transport->SetPeerAccountOf(std::move(peerAccountOf));
}

void WebLinkServer::SetOrigins(const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
    m_allow.clear();
    m_deny.clear();
    for (const std::string& origin : allow)
        m_allow.push_back(NormalizeOrigin(origin));
    for (const std::string& origin : deny)
        m_deny.push_back(NormalizeOrigin(origin));
}

void WebLinkServer::Opened(Connection connection, const std::string& given) {
    if (!Listening())
        return;
    const std::string origin = NormalizeOrigin(given);
    // "null" is what sandboxed frames and local files send: no one can be told apart behind it.
    if (!origin.empty() && (origin == "null" || Contains(m_deny, origin))) {
        TurnAway(connection, LinkCloseCode::OriginDenied, "origin denied");
        return;
    }
    const bool asks = !origin.empty() && !Contains(m_allow, origin);
    const std::string site = asks ? SiteOfOrigin(origin) : std::string();
    if (asks && !Contains(m_pending, origin)) {
        if (const char* refused = QuestionRefused(site); refused != nullptr) {
            TurnAway(connection, LinkCloseCode::TooManyClients, refused);
            return;
        }
    }
    if (asks ? WaitingOfSite(site) >= MaxWaitingPerSite : Places() >= MaxClients) {
        TurnAway(connection, LinkCloseCode::TooManyClients, "too many clients");
        return;
    }

    Client& client = m_clients[connection];
    client.origin = origin;
    client.site = site;
    if (origin.empty()) {
        client.state = ClientState::AwaitingToken;
        QTimer::singleShot(TokenWaitMs, this, [this, connection] {
            const auto it = m_clients.find(connection);
            if (it != m_clients.end() && it->second.state == ClientState::AwaitingToken)
                TurnAway(connection, LinkCloseCode::TokenRequired, "token required");
        });
        return;
    }
    if (asks)
        Wait(connection, client);
    else
        Serve(connection, client);
}

// The client leaves the server's books at once; the transport closes it after what was queued for it.
void WebLinkServer::TurnAway(Connection connection, std::uint16_t code, const char* reason) {
    const auto it = m_clients.find(connection);
    if (it != m_clients.end()) {
        const Client client = it->second;
        m_clients.erase(it);
        Leave(client);
    }
    m_transport->Close(connection, code, reason);
}

// A client has left the books. When no one is left to receive the answer, the clerk is not asked about
// that origin, and its site waits AskAgainAfter before it may ask again.
void WebLinkServer::Leave(const Client& client) {
    std::vector<std::string> waited(client.asksFor.begin(), client.asksFor.end());
    if (client.state == ClientState::AwaitingConsent)
        waited.push_back(client.origin);
    for (const std::string& origin : waited) {
        if (!Contains(m_pending, origin) || WaitingOfOrigin(origin) != 0 || AsksFor(origin) != 0)
            continue;
        Remove(m_pending, origin);
        m_askAgainAt[SiteOfOrigin(origin)] = m_now() + AskAgainAfter;
        if (OnConsentWithdrawn)
            OnConsentWithdrawn(origin);
    }
}

int WebLinkServer::AsksFor(const std::string& origin) const {
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(),
                                          [&](const auto& entry) { return entry.second.asksFor.count(origin) != 0; }));
}

// The extension fills a site only once the program says the clerk allowed it: the same lists and the same
// question as a page of that site gets, so that the program stays the one place of consent.
void WebLinkServer::AskSite(Connection connection, Client& client, const std::string& given) {
    if (!IsExtensionOrigin(client.origin)) {
        Send(connection, Error(QStringLiteral("only a browser extension asks about sites")));
        return;
    }
    const std::string origin = NormalizeOrigin(given);
    const std::size_t scheme = origin.find("://");
    const bool web = (origin.starts_with("https://") || origin.starts_with("http://")) &&
                     origin.find('/', scheme + 3) == std::string::npos && origin.size() > scheme + 3;
    if (!web) {
        Send(connection, Error(QStringLiteral("not a site's origin")));
        return;
    }
    if (Contains(m_allow, origin)) {
        SendSite(connection, origin, "allowed");
        return;
    }
    if (Contains(m_deny, origin)) {
        SendSite(connection, origin, "denied");
        return;
    }
    if (client.asksFor.count(origin) != 0) {
        SendSite(connection, origin, "asked");
        return;
    }
    if (client.asksFor.size() >= MaxAsksPerClient ||
        (!Contains(m_pending, origin) && QuestionRefused(SiteOfOrigin(origin)) != nullptr)) {
        SendSite(connection, origin, "refused");
        return;
    }
    client.asksFor.insert(origin);
    SendSite(connection, origin, "asked");
    if (!Contains(m_pending, origin)) {
        m_pending.push_back(origin);
        if (OnConsentNeeded)
            OnConsentNeeded(origin);
    }
}

void WebLinkServer::SendSite(Connection connection, const std::string& origin, const char* state) {
    Send(connection, {{QStringLiteral("type"), QStringLiteral("site")},
                      {QStringLiteral("origin"), QString::fromStdString(origin)},
                      {QStringLiteral("state"), QLatin1String(state)}});
}

const char* WebLinkServer::QuestionRefused(const std::string& site) {
    const auto now = m_now();
    std::erase_if(m_askAgainAt, [&](const auto& entry) { return entry.second <= now; });
    if (m_askAgainAt.count(site) != 0)
        return "site asked too recently";
    const int pending = PendingOfSite(site);
    if (pending >= MaxWaitingOriginsPerSite)
        return "too many origins of this site waiting";
    if (pending == 0) {
        std::set<std::string> sites;
        for (const std::string& origin : m_pending)
            sites.insert(SiteOfOrigin(origin));
        if (static_cast<int>(sites.size()) >= MaxWaitingSites)
            return "too many sites waiting";
    }
    return nullptr;
}

void WebLinkServer::Wait(Connection connection, Client& client) {
    client.state = ClientState::AwaitingConsent;
    Send(connection, {{QStringLiteral("type"), QStringLiteral("consent-pending")}});
    QTimer::singleShot(m_consentWait, this, [this, connection] {
        const auto it = m_clients.find(connection);
        if (it != m_clients.end() && it->second.state == ClientState::AwaitingConsent)
            TurnAway(connection, LinkCloseCode::ConsentTimeout, "no answer from the clerk");
    });
    if (!Contains(m_pending, client.origin)) {
        m_pending.push_back(client.origin);
        if (OnConsentNeeded)
            OnConsentNeeded(client.origin);
    }
}

int WebLinkServer::Places() const {
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(), [](const auto& entry) {
        return entry.second.state != ClientState::AwaitingConsent;
    }));
}

int WebLinkServer::WaitingOfOrigin(const std::string& origin) const {
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(), [&](const auto& entry) {
        return entry.second.state == ClientState::AwaitingConsent && entry.second.origin == origin;
    }));
}

int WebLinkServer::WaitingOfSite(const std::string& site) const {
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(), [&](const auto& entry) {
        return entry.second.state == ClientState::AwaitingConsent && entry.second.site == site;
    }));
}

int WebLinkServer::PendingOfSite(const std::string& site) const {
    return static_cast<int>(std::count_if(m_pending.begin(), m_pending.end(),
                                          [&](const std::string& origin) { return SiteOfOrigin(origin) == site; }));
}

void WebLinkServer::Serve(Connection connection, Client& client) {
    client.state = ClientState::Served;
    const bool present = CardPresent();
    QJsonObject hello{{QStringLiteral("type"), QStringLiteral("hello")},
                      {QStringLiteral("version"), ProtocolVersion},
                      {QStringLiteral("card"), present ? QStringLiteral("present") : QStringLiteral("absent")}};
    std::string reader = m_reader;
    const auto latest = m_cards.find(m_reader);
    if (latest == m_cards.end() || !latest->second.present) {
        for (const auto& [name, card] : m_cards) {
            if (card.present)
                reader = name;
        }
    }
    hello.insert(QStringLiteral("reader"), reader.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Text(reader)));
    Send(connection, hello);
    for (const auto& [name, card] : m_cards) {
        m_transport->Send(connection, card.card);
        m_transport->Send(connection, card.photo);
    }
}

void WebLinkServer::Received(Connection connection, const std::string& text) {
    const auto it = m_clients.find(connection);
    if (it == m_clients.end())
        return;
    Client& client = it->second;
    const ClientMessage message = ParseClientMessage(QString::fromStdString(text));

    switch (client.state) {
    case ClientState::AwaitingToken:
        if (message.kind == ClientMessage::Kind::Auth && SameToken(message.token.toStdString(), m_token))
            Serve(connection, client);
        else
            TurnAway(connection, LinkCloseCode::TokenRequired, "token required");
        return;
    case ClientState::AwaitingConsent:
        Send(connection, Error(QStringLiteral("waiting for the clerk's consent")));
        return;
    case ClientState::Served:
        break;
    }
    switch (message.kind) {
    case ClientMessage::Kind::Malformed:
        Send(connection, Error(message.error));
        return;
    case ClientMessage::Kind::Read:
        if (!CardPresent() || !OnReadRequested)
            Send(connection, Error(QStringLiteral("no card in the reader")));
        else
            OnReadRequested();
        return;
    case ClientMessage::Kind::Pair:
    case ClientMessage::Kind::Prove:
        // Only an extension proves the program to itself; a page has the browser's own guard, a local program
        // its token.
        if (!IsExtensionOrigin(client.origin) || m_extensionKey.empty())
            Send(connection, Error(QStringLiteral("only a browser extension pairs with VELUNAR")));
        else if (message.kind == ClientMessage::Kind::Pair)
            Send(connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("key")},
                                         {QStringLiteral("key"), QString::fromStdString(m_extensionKey)}});
        else if (message.nonce.size() < MinNonceLength || message.nonce.size() > MaxNonceLength)
            Send(connection, Error(QStringLiteral("a nonce is 16 to 128 characters")));
        else
            Send(connection,
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("proof")},
                             {QStringLiteral("nonce"), message.nonce},
                             {QStringLiteral("mac"),
                              QString::fromStdString(ProofOf(m_extensionKey, message.nonce.toStdString()))}});
        return;
    case ClientMessage::Kind::Site:
        AskSite(connection, client, message.origin.toStdString());
        return;
    case ClientMessage::Kind::Auth:
        return; // a program that always sends its token is welcome
    case ClientMessage::Kind::Unknown:
        Send(connection, Error(QStringLiteral("unknown message type")));
        return;
    }
}

void WebLinkServer::Dropped(Connection connection) {
    const auto it = m_clients.find(connection);
    if (it == m_clients.end())
        return;
    const Client client = it->second;
    m_clients.erase(it);
    Leave(client);
}

void WebLinkServer::Send(Connection connection, const QJsonObject& message) {
    m_transport->Send(connection, Compact(message));
}

void WebLinkServer::Broadcast(const Message& text) {
    for (const auto& [connection, client] : m_clients) {
        if (client.state == ClientState::Served)
            m_transport->Send(connection, text);
    }
}

bool WebLinkServer::CardPresent() const {
    return std::any_of(m_cards.begin(), m_cards.end(), [](const auto& entry) { return entry.second.present; });
}

bool WebLinkServer::HoldsCardData() const {
    return std::any_of(m_cards.begin(), m_cards.end(),
                       [](const auto& entry) { return entry.second.card || entry.second.photo; });
}

void WebLinkServer::CardInserted(const std::string& reader) {
    ReaderCard& card = m_cards[reader];
    card = ReaderCard{};
    card.present = true;
    m_reader = reader;
    Broadcast(
        Compact({{QStringLiteral("type"), QStringLiteral("card-inserted")}, {QStringLiteral("reader"), Text(reader)}}));
}

void WebLinkServer::CardRemoved(const std::string& reader) {
    m_cards.erase(reader);
    Broadcast(
        Compact({{QStringLiteral("type"), QStringLiteral("card-removed")}, {QStringLiteral("reader"), Text(reader)}}));
}

void WebLinkServer::CardRead(const std::string& reader, const QJsonObject& data) {
    const auto it = m_cards.find(reader);
    if (it == m_cards.end() || !it->second.present)
        return;
    it->second.card = Compact({{QStringLiteral("type"), QStringLiteral("card")},
                               {QStringLiteral("reader"), Text(reader)},
                               {QStringLiteral("data"), data}});
    it->second.photo.reset();
    Broadcast(it->second.card);
}

void WebLinkServer::PhotoRead(const std::string& reader, const std::string& cid,
                              const std::vector<std::uint8_t>& jpeg) {
    const auto it = m_cards.find(reader);
    if (it == m_cards.end() || !it->second.present)
        return;
    const QByteArray bytes(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
    it->second.photo = Compact({{QStringLiteral("type"), QStringLiteral("photo")},
                                {QStringLiteral("cid"), Text(cid)},
                                {QStringLiteral("jpeg"), QString::fromLatin1(bytes.toBase64())}});
    Broadcast(it->second.photo);
}

void WebLinkServer::ReadFailed(const std::string& message) {
    Broadcast(Compact(Error(Text(message))));
}

void WebLinkServer::Decide(const std::string& origin, bool allow) {
    const std::string normalized = NormalizeOrigin(origin);
    Remove(m_pending, normalized);
    if (allow) {
        Remove(m_deny, normalized);
        if (!Contains(m_allow, normalized))
            m_allow.push_back(normalized);
    } else {
        Remove(m_allow, normalized);
        // The newest denial last: the oldest go first once the list is full.
        Remove(m_deny, normalized);
        m_deny.push_back(normalized);
        if (m_deny.size() > MaxDeniedOrigins)
            m_deny.erase(m_deny.begin(), m_deny.end() - static_cast<std::ptrdiff_t>(MaxDeniedOrigins));
        m_askAgainAt[SiteOfOrigin(normalized)] = m_now() + AskAgainAfter;
    }
    std::vector<Connection> waiting;
    for (const auto& [connection, client] : m_clients) {
        if (client.state == ClientState::AwaitingConsent && client.origin == normalized)
            waiting.push_back(connection);
    }
    for (auto& [connection, client] : m_clients) {
        if (client.asksFor.erase(normalized) != 0)
            SendSite(connection, normalized, allow ? "allowed" : "denied");
    }
    for (const Connection connection : waiting) {
        if (!allow)
            TurnAway(connection, LinkCloseCode::OriginDenied, "origin denied");
        else if (Places() < MaxClients)
            Serve(connection, m_clients[connection]);
        else
            TurnAway(connection, LinkCloseCode::TooManyClients, "too many clients");
    }
    if (OnOriginDecided)
        OnOriginDecided(normalized, allow);
}
