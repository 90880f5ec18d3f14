#pragma once

// A WebSocket client for the link's tests: records what it receives and how it was closed. Its socket
// lives on a thread of its own (as a browser's would); what happens there is posted to the thread that made
// the client, so the fields below change only while that thread's event loop runs (WaitUntil, RunFor).
#include <EventLoopWait.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTcpSocket>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LinkClient {
public:
    // An empty origin sends none, as a local program does.
    explicit LinkClient(const QString& origin = {});
    ~LinkClient();
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;

    void Open(std::uint16_t port);
    bool OpenAndWait(std::uint16_t port) {
        Open(port);
        return WaitUntil([&] { return connected || closed; }) && connected;
    }
    void Send(const QString& text);
    // A WebSocket ping: the server's transport answers it by itself, with the same payload.
    void Ping(const QByteArray& payload = {});
    // Longer messages go out as a first frame and continuation frames of this size.
    void SetFrameSize(quint64 bytes);
    void Close();

    bool WaitForType(const QString& type, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return WaitUntil([&] { return Count(type) > 0; }, timeout);
    }
    bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return WaitUntil([&] { return closed; }, timeout);
    }
    int Count(const QString& type) const {
        int n = 0;
        for (const QJsonObject& m : messages)
            n += m.value(QStringLiteral("type")).toString() == type ? 1 : 0;
        return n;
    }
    QJsonObject First(const QString& type) const {
        for (const QJsonObject& m : messages)
            if (m.value(QStringLiteral("type")).toString() == type)
                return m;
        return {};
    }
    std::vector<QString> Types() const {
        std::vector<QString> types;
        for (const QJsonObject& m : messages)
            types.push_back(m.value(QStringLiteral("type")).toString());
        return types;
    }

    // Each message as it arrives, for a client that answers them.
    std::function<void(const QJsonObject&)> OnMessage;
    std::function<void()> OnPong;
    std::function<void()> OnClosed;
    std::vector<QJsonObject> messages;
    std::vector<QString> raw;
    bool connected = false;
    bool closed = false;
    int closeCode = -1;
    int pongs = 0;
    QByteArray lastPong; // the payload of the latest pong, set before OnPong runs

private:
    struct Impl;
    void Received(const std::string& text);
    void Ended(int code);
    void Ponged(const QByteArray& payload);

    QObject m_context; // what the socket's thread posts to; gone with the client
    std::unique_ptr<Impl> m_impl;
};

// Sends a hand-made request head and returns the response's status line ("HTTP/1.1 101 ...").
inline QByteArray RawRequest(const QString& address, std::uint16_t port, const QByteArray& head) {
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(3)))
        return "not connected: " + socket.errorString().toUtf8();
    socket.write(head);
    QByteArray response;
    WaitUntil([&] {
        response += socket.readAll();
        return response.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
    });
    return response.left(response.indexOf("\r\n"));
}

// The lines of a WebSocket handshake after the request line and the Host.
inline const QByteArray HandshakeLines = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

// Sends a hand-made handshake and returns the response's status line.
inline QByteArray RawHandshake(const QString& address, std::uint16_t port, const QByteArray& host,
                               const QByteArray& path = "/") {
    return RawRequest(address, port, "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + HandshakeLines + "\r\n");
}
