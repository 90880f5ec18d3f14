#pragma once

#include "PeerCredentials.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The link's WebSocket transport: its listening sockets on 127.0.0.1 and [::1], its connections and their I/O, all on
// a thread of its own, so that a client's bytes, pings and refusals never wait for the program's event loop.
// A connection of another account's process is closed at accept, before it holds a place. Before the
// handshake it refuses, with an HTTP status and on its own, a foreign Host, another path or a head over the
// limit. After it, it only carries messages:
// every decision about a client (origins, token, consent, places) belongs to the owner, which is told
// through Events and answers with Send and Close.
//
// No Qt here and no platform code but the account check (PeerCredentials), so that both systems run the
// same transport.
// What the link's server needs of a transport: the real one below, or the fuzz target's, which plays the
// clients' side without sockets.
class LinkChannel {
public:
    using Connection = std::uint64_t;
    // Shared text, so that one broadcast is not copied per client.
    using Message = std::shared_ptr<const std::string>;

    virtual ~LinkChannel() = default;
    virtual bool Listen(std::uint16_t port, std::string& error) = 0;
    virtual void Stop() = 0;
    virtual std::uint16_t Port() const = 0;
    bool Listening() const { return Port() != 0; }
    virtual void SetPeerAccountOf(std::function<std::optional<std::string>(const LinkEndpoints&)> peerAccountOf) = 0;
    virtual void Send(Connection connection, Message text) = 0;
    virtual void Close(Connection connection, std::uint16_t code, const std::string& reason) = 0;
};

class LinkTransport : public LinkChannel {
public:
    // Called on the transport's thread, in the order things happened to each connection; the owner posts
    // them on to its own thread. Opened comes first for a connection, Closed last; none of a connection
    // comes after its Closed.
    struct Events {
        std::function<void(Connection, const std::string& origin)> Opened; // the handshake is done
        std::function<void(Connection, std::string text)> Text;
        std::function<void(Connection)> Binary;
        std::function<void(Connection)> Closed;
        // A refused request, for the program's log; one line a minute at most for each refused account.
        std::function<void(const std::string& line)> Log;
    };

    struct Limits {
        int maxOpening = 32;                         // the clerk's connections before their handshake
        int maxUnverified = 8;                       // those whose owner the system cannot name yet
        std::chrono::milliseconds requestWait{5000}; // for the whole request head
        std::size_t maxRequestBytes = 8192;          // of the request head
        std::size_t maxMessageBytes = 4096;          // of a message from a client
        std::chrono::milliseconds closeWait{2000};   // for the client's answer to our close
    };

    LinkTransport(Events events, Limits limits);
    // Closes every connection (1001, going away), waits a moment for the close frames to leave, and joins
    // the thread.
    ~LinkTransport() override;
    LinkTransport(const LinkTransport&) = delete;
    LinkTransport& operator=(const LinkTransport&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and on [::1] at the same port where the system has it,
    // after closing what listened before; false with a text when the port cannot be had on 127.0.0.1.
    bool Listen(std::uint16_t port, std::string& error) override;
    // Stops listening and closes every connection with 1001; of those already told as opened, only their end
    // is told from here on.
    void Stop() override;
    std::uint16_t Port() const override { return m_port; }

    // The account of a connecting client's process; by default the system's answer (PeerCredentials.h).
    // Nothing means it could not be found, and the client is refused. Safe to set at any time.
    void SetPeerAccountOf(std::function<std::optional<std::string>(const LinkEndpoints&)> peerAccountOf) override;

    // Wiped when the last send lets go of it.
    static Message MakeMessage(std::string text);

    // Both may be called from any thread; a connection already gone is ignored.
    void Send(Connection connection, Message text) override;
    // Sends what was queued before, then a close frame with this code and reason.
    void Close(Connection connection, std::uint16_t code, const std::string& reason) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::uint16_t m_port = 0;
};
