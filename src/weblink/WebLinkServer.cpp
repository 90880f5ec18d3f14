#include "WebLinkServer.h"

#include "ClientMessage.h"
#include "LinkToken.h"
#include "PeerCredentials.h"
#include "RequestHead.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace {

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QString Compact(const QJsonObject& message) {
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QJsonObject Error(const QString& message) {
    return {{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}};
}

QWebSocketProtocol::CloseCode Code(std::uint16_t code) {
    return static_cast<QWebSocketProtocol::CloseCode>(code);
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

void Remove(std::vector<std::string>& list, const std::string& item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

std::string NormalizeOrigin(std::string_view origin) {
    const std::size_t first = origin.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = origin.find_last_not_of(" \t");
    std::string text(origin.substr(first, last - first + 1));
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

bool IsExtensionOrigin(std::string_view origin) {
    const std::string normalized = NormalizeOrigin(origin);
    const std::size_t scheme = normalized.find("://");
    return scheme != std::string::npos && std::string_view(normalized).substr(0, scheme).ends_with("-extension");
}

WebLinkServer::WebLinkServer(QObject* parent)
    : QObject(parent), PeerAccountOf([](const QTcpSocket& socket) { return PeerAccount(socket); }),
      m_ownAccount(OwnAccount()) {}

WebLinkServer::~WebLinkServer() {
    Close();
}

bool WebLinkServer::Listen(std::uint16_t port) {
    Close();
    m_error.clear();
    m_tcp = new QTcpServer(this);
    // The link is for programs on this computer only: never any other address.
    if (!m_tcp->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        m_error = m_tcp->errorString();
        delete m_tcp;
        m_tcp = nullptr;
        return false;
    }
    m_ws = new QWebSocketServer(QStringLiteral("VELUNAR"), QWebSocketServer::NonSecureMode, this);
    connect(m_tcp, &QTcpServer::newConnection, this, [this] {
        while (m_tcp != nullptr && m_tcp->hasPendingConnections()) {
            QTcpSocket* socket = m_tcp->nextPendingConnection();
            if (static_cast<int>(m_opening.size()) >= MaxClients) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // Small messages go out at once: with Nagle's wait a pong or a card message can sit until the
            // client's next packet acknowledges the one before.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_opening.push_back(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { CheckRequest(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                const auto it = std::find(m_opening.begin(), m_opening.end(), socket);
                if (it != m_opening.end()) {
                    m_opening.erase(it);
                    socket->deleteLater();
                }
            });
            QTimer::singleShot(RequestWaitMs, socket, [this, socket] {
                if (std::find(m_opening.begin(), m_opening.end(), socket) != m_opening.end())
                    Refuse(socket, "408 Request Timeout");
            });
        }
    });
    connect(m_ws, &QWebSocketServer::newConnection, this, [this] {
        while (m_ws != nullptr && m_ws->hasPendingConnections())
            Accept(m_ws->nextPendingConnection());
    });
    return true;
}

void WebLinkServer::Close() {
    for (auto& [reader, card] : m_cards)
        Forget(card);
    m_cards.clear();
    const auto clients = m_clients;
    m_clients.clear();
    for (const auto& [socket, client] : clients) {
        socket->disconnect(this);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        socket->deleteLater();
    }
    for (QTcpSocket* socket : m_opening) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_opening.clear();
    m_pending.clear();
    delete m_ws;
    m_ws = nullptr;
    delete m_tcp;
    m_tcp = nullptr;
}

bool WebLinkServer::Listening() const {
    return m_tcp != nullptr && m_tcp->isListening();
}

std::uint16_t WebLinkServer::Port() const {
    return m_tcp != nullptr ? m_tcp->serverPort() : 0;
}

void WebLinkServer::SetOrigins(const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
    m_allow.clear();
    m_deny.clear();
    for (const std::string& origin : allow)
        m_allow.push_back(NormalizeOrigin(origin));
    for (const std::string& origin : deny)
        m_deny.push_back(NormalizeOrigin(origin));
}

void WebLinkServer::CheckRequest(QTcpSocket* socket) {
    const QByteArray head = socket->peek(MaxRequestBytes + 1);
    const RequestVerdict verdict =
        CheckRequestHead(std::string_view(head.constData(), static_cast<std::size_t>(head.size())), Port(),
                         static_cast<std::size_t>(MaxRequestBytes));
    if (verdict == RequestVerdict::Incomplete)
        return;
    // Before anything of the request is believed: an allowed Origin proves nothing about who sent it.
    if (!SameUser(*socket)) {
        Refuse(socket, "403 Forbidden");
        return;
    }
    if (verdict != RequestVerdict::Accept) {
        Refuse(socket, RefusalStatus(verdict));
        return;
    }
    m_opening.erase(std::find(m_opening.begin(), m_opening.end(), socket));
    socket->disconnect(this);
    // The head was only peeked at: the WebSocket server reads it again from the start.
    m_ws->handleConnection(socket);
}

bool WebLinkServer::SameUser(const QTcpSocket& socket) {
    const std::optional<std::string> account = PeerAccountOf ? PeerAccountOf(socket) : std::nullopt;
    if (account && *account == m_ownAccount)
        return true;
    if (OnLog)
        OnLog(account ? "Web link: refused a connection from another user's program (user id " + *account + ")."
                      : "Web link: refused a connection whose program's user could not be found.");
    return false;
}

void WebLinkServer::Refuse(QTcpSocket* socket, const char* status) {
    const auto it = std::find(m_opening.begin(), m_opening.end(), socket);
    if (it == m_opening.end())
        return;
    m_opening.erase(it);
    socket->disconnect(this);
    socket->write(QByteArray("HTTP/1.1 ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void WebLinkServer::Accept(QWebSocket* socket) {
    socket->setMaxAllowedIncomingFrameSize(MaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(MaxMessageBytes);
    const std::string origin = NormalizeOrigin(socket->origin().toStdString());
    // "null" is what sandboxed frames and local files send: no one can be told apart behind it.
    if (!origin.empty() && (origin == "null" || Contains(m_deny, origin))) {
        TurnAway(socket, LinkCloseCode::OriginDenied, QStringLiteral("origin denied"));
        return;
    }
    const bool asks = !origin.empty() && !Contains(m_allow, origin);
    if (asks && !Contains(m_pending, origin) && static_cast<int>(m_pending.size()) >= MaxWaitingOrigins) {
        TurnAway(socket, LinkCloseCode::TooManyClients, QStringLiteral("too many sites waiting"));
        return;
    }
    if (asks ? Waiting(origin) >= MaxWaitingPerOrigin : Places() >= MaxClients) {
        TurnAway(socket, LinkCloseCode::TooManyClients, QStringLiteral("too many clients"));
        return;
    }

    Client& client = m_clients[socket];
    client.origin = origin;
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { Drop(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { Received(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray&) { Send(socket, Error(QStringLiteral("messages are JSON text"))); });

    if (origin.empty()) {
        client.state = ClientState::AwaitingToken;
        QTimer::singleShot(TokenWaitMs, socket, [this, socket] {
            const auto it = m_clients.find(socket);
            if (it != m_clients.end() && it->second.state == ClientState::AwaitingToken)
                socket->close(Code(LinkCloseCode::TokenRequired), QStringLiteral("token required"));
        });
        return;
    }
    if (asks)
        Wait(socket, client);
    else
        Serve(socket, client);
}

void WebLinkServer::TurnAway(QWebSocket* socket, std::uint16_t code, const QString& reason) {
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close(Code(code), reason);
}

void WebLinkServer::Wait(QWebSocket* socket, Client& client) {
    client.state = ClientState::AwaitingConsent;
    Send(socket, {{QStringLiteral("type"), QStringLiteral("consent-pending")}});
    QTimer::singleShot(m_consentWait, socket, [this, socket] {
        const auto it = m_clients.find(socket);
        if (it != m_clients.end() && it->second.state == ClientState::AwaitingConsent)
            socket->close(Code(LinkCloseCode::ConsentTimeout), QStringLiteral("no answer from the clerk"));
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

void WebLinkServer::Serve(QWebSocket* socket, Client& client) {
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
    Send(socket, hello);
    for (const auto& [name, card] : m_cards) {
        if (!card.card.isEmpty())
            socket->sendTextMessage(card.card);
        if (!card.photo.isEmpty())
            socket->sendTextMessage(card.photo);
    }
}

void WebLinkServer::Received(QWebSocket* socket, const QString& text) {
    const auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    Client& client = it->second;
    const ClientMessage message = ParseClientMessage(text);

    switch (client.state) {
    case ClientState::AwaitingToken:
        if (message.kind == ClientMessage::Kind::Auth && SameToken(message.token.toStdString(), m_token))
            Serve(socket, client);
        else
            socket->close(Code(LinkCloseCode::TokenRequired), QStringLiteral("token required"));
        return;
    case ClientState::AwaitingConsent:
        Send(socket, Error(QStringLiteral("waiting for the clerk's consent")));
        return;
    case ClientState::Served:
        break;
    }
    switch (message.kind) {
    case ClientMessage::Kind::Malformed:
        Send(socket, Error(message.error));
        return;
    case ClientMessage::Kind::Read:
        if (!CardPresent() || !OnReadRequested)
            Send(socket, Error(QStringLiteral("no card in the reader")));
        else
            OnReadRequested();
        return;
    case ClientMessage::Kind::Auth:
        return; // a program that always sends its token is welcome
    case ClientMessage::Kind::Unknown:
        Send(socket, Error(QStringLiteral("unknown message type")));
        return;
    }
}

void WebLinkServer::Drop(QWebSocket* socket) {
    const auto it = m_clients.find(socket);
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
    socket->disconnect(this);
    socket->deleteLater();
}

void WebLinkServer::Send(QWebSocket* socket, const QJsonObject& message) {
    socket->sendTextMessage(Compact(message));
}

void WebLinkServer::Broadcast(const QString& text) {
    for (const auto& [socket, client] : m_clients) {
        if (client.state == ClientState::Served)
            socket->sendTextMessage(text);
    }
}

void WebLinkServer::Forget(ReaderCard& card) {
    // Overwrite before letting go, so the text does not linger in freed memory of ours.
    // A copy still shared with a send in progress is only let go.
    for (QString* text : {&card.card, &card.photo}) {
        if (text->isDetached())
            text->fill(QChar(u'\0'));
        *text = QString();
    }
}

bool WebLinkServer::CardPresent() const {
    return std::any_of(m_cards.begin(), m_cards.end(), [](const auto& entry) { return entry.second.present; });
}

bool WebLinkServer::HoldsCardData() const {
    return std::any_of(m_cards.begin(), m_cards.end(),
                       [](const auto& entry) { return !entry.second.card.isEmpty() || !entry.second.photo.isEmpty(); });
}

void WebLinkServer::CardInserted(const std::string& reader) {
    ReaderCard& card = m_cards[reader];
    Forget(card);
    card.present = true;
    m_reader = reader;
    Broadcast(
        Compact({{QStringLiteral("type"), QStringLiteral("card-inserted")}, {QStringLiteral("reader"), Text(reader)}}));
}

void WebLinkServer::CardRemoved(const std::string& reader) {
    const auto it = m_cards.find(reader);
    if (it != m_cards.end()) {
        Forget(it->second);
        m_cards.erase(it);
    }
    Broadcast(
        Compact({{QStringLiteral("type"), QStringLiteral("card-removed")}, {QStringLiteral("reader"), Text(reader)}}));
}

void WebLinkServer::CardRead(const std::string& reader, const QJsonObject& data) {
    const auto it = m_cards.find(reader);
    if (it == m_cards.end() || !it->second.present)
        return;
    Forget(it->second);
    it->second.card = Compact({{QStringLiteral("type"), QStringLiteral("card")},
                               {QStringLiteral("reader"), Text(reader)},
                               {QStringLiteral("data"), data}});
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
    std::vector<QWebSocket*> waiting;
    for (const auto& [socket, client] : m_clients) {
        if (client.state == ClientState::AwaitingConsent && client.origin == normalized)
            waiting.push_back(socket);
    }
    for (QWebSocket* socket : waiting) {
        if (!allow)
            socket->close(Code(LinkCloseCode::OriginDenied), QStringLiteral("origin denied"));
        else if (Places() < MaxClients)
            Serve(socket, m_clients[socket]);
        else
            socket->close(Code(LinkCloseCode::TooManyClients), QStringLiteral("too many clients"));
    }
    if (OnOriginDecided)
        OnOriginDecided(normalized, allow);
}
