#include "WebLinkServer.h"

#include "ClientMessage.h"
#include "LinkToken.h"

#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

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

WebLinkServer::WebLinkServer(QObject* parent) : QObject(parent) {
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
    m_transport = std::make_unique<LinkTransport>(std::move(events), limits);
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
    if (asks && !Contains(m_pending, origin) && static_cast<int>(m_pending.size()) >= MaxWaitingOrigins) {
        TurnAway(connection, LinkCloseCode::TooManyClients, "too many sites waiting");
        return;
    }
    if (asks ? Waiting(origin) >= MaxWaitingPerOrigin : Places() >= MaxClients) {
        TurnAway(connection, LinkCloseCode::TooManyClients, "too many clients");
        return;
    }

    Client& client = m_clients[connection];
    client.origin = origin;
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
        // No one is left to receive the answer: the clerk is not asked about a site that has gone.
        if (client.state == ClientState::AwaitingConsent && Contains(m_pending, client.origin) &&
            Waiting(client.origin) == 0) {
            Remove(m_pending, client.origin);
            if (OnConsentWithdrawn)
                OnConsentWithdrawn(client.origin);
        }
    }
    m_transport->Close(connection, code, reason);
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

int WebLinkServer::Waiting(const std::string& origin) const {
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(), [&](const auto& entry) {
        return entry.second.state == ClientState::AwaitingConsent && entry.second.origin == origin;
    }));
}

void WebLinkServer::Serve(Connection connection, Client& client) {
    client.state = ClientState::Served;
    const bool present = CardPresent();
    QJsonObject hello{{QStringLiteral("type"), QStringLiteral("hello")},
                      {QStringLiteral("version"), 1},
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
    if (client.state == ClientState::AwaitingConsent && Contains(m_pending, client.origin) &&
        Waiting(client.origin) == 0) {
        Remove(m_pending, client.origin);
        if (OnConsentWithdrawn)
            OnConsentWithdrawn(client.origin);
    }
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
    Remove(allow ? m_deny : m_allow, normalized);
    if (!Contains(allow ? m_allow : m_deny, normalized))
        (allow ? m_allow : m_deny).push_back(normalized);
    std::vector<Connection> waiting;
    for (const auto& [connection, client] : m_clients) {
        if (client.state == ClientState::AwaitingConsent && client.origin == normalized)
            waiting.push_back(connection);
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
