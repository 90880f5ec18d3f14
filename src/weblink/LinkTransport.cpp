#include "LinkTransport.h"

#include "LinkListener.h"
#include "RequestHead.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

LinkEndpoints Endpoints(const tcp::endpoint& local, const tcp::endpoint& peer) {
    LinkEndpoints ends;
    ends.ipv6 = local.address().is_v6();
    const auto put = [&](const asio::ip::address& address, std::array<std::uint8_t, 16>& out) {
        if (address.is_v4()) {
            const auto bytes = address.to_v4().to_bytes();
            std::copy(bytes.begin(), bytes.end(), out.begin());
        } else {
            const auto bytes = address.to_v6().to_bytes();
            std::copy(bytes.begin(), bytes.end(), out.begin());
        }
    };
    put(local.address(), ends.localAddress);
    put(peer.address(), ends.peerAddress);
    ends.localPort = local.port();
    ends.peerPort = peer.port();
    return ends;
}

std::string ListenErrorText(const boost::system::error_code& error) {
    // The system's own text is in the system's code page on Windows; these two are the ones a clerk meets.
    if (error == asio::error::address_in_use)
        return "The bound address is already in use";
    if (error == asio::error::access_denied)
        return "The address is protected";
    return error.message();
}

// A refused account is logged again after this long at the soonest.
constexpr std::chrono::minutes RefusalLogInterval{1};

} // namespace

struct LinkTransport::Impl {
    struct Opening;
    struct Session;

    Impl(Events e, Limits l) : events(std::move(e)), limits(l), ownAccount(OwnAccount()) {}

    // Everything below up to `io` is used only on the transport's thread, and outlives the io_context,
    // whose handlers may still hold connections when it is destroyed.
    Events events;
    Limits limits;
    std::string ownAccount;
    std::mutex accountMutex;
    std::function<std::optional<std::string>(const LinkEndpoints&)> peerAccountOf = [](const LinkEndpoints& ends) {
        return PeerAccount(ends);
    };
    std::map<std::uint64_t, std::weak_ptr<Opening>> openings;
    // When each refused account was last logged: a flood of refusals is one line a minute per account.
    std::map<std::string, std::chrono::steady_clock::time_point> refusalsLogged;
    std::map<Connection, std::weak_ptr<Session>> sessions;
    std::uint64_t nextId = 1;
    std::uint16_t port = 0; // listened on
    bool ending = false;    // the transport is being destroyed: the last connection to go lets the thread end
    bool joined = false;

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    asio::steady_timer deadline{io};
    std::thread thread;

    void Accept(tcp::acceptor* listening);
    void Admit(tcp::socket socket);
    int OpeningsOf(const std::optional<std::string>& account) const;
    void LogRefusal(const std::optional<std::string>& account);
    void StopAll();
    void Released();
    std::optional<std::string> PeerAccountOf(const LinkEndpoints& ends) {
        std::function<std::optional<std::string>(const LinkEndpoints&)> check;
        {
            const std::lock_guard lock(accountMutex);
            check = peerAccountOf;
        }
        return check ? check(ends) : std::nullopt;
    }
};

// A connection before its handshake: reads the request head within the time and size allowed, and either
// hands the socket to a Session or answers with a refusal.
struct LinkTransport::Impl::Opening : std::enable_shared_from_this<Opening> {
    Opening(Impl& owner, tcp::socket s, std::uint64_t k, std::optional<std::string> a)
        : impl(owner), socket(std::move(s)), timer(owner.io), key(k), account(std::move(a)) {}
    ~Opening() {
        impl.openings.erase(key);
        impl.Released();
    }

    void Start() {
        timer.expires_after(impl.limits.requestWait);
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (!error && !self->headDone) {
                self->timedOut = true;
                boost::system::error_code ignored;
                self->socket.cancel(ignored);
            }
        });
        ReadMore();
    }

    void ReadMore() {
        socket.async_read_some(asio::buffer(chunk),
                               [self = shared_from_this()](const boost::system::error_code& error, std::size_t n) {
                                   if (!error)
                                       self->received.append(self->chunk.data(), n);
                                   self->HeadRead(error);
                               });
    }

    void HeadRead(const boost::system::error_code& error);
    void Refuse(const char* status);
    void DrainUntilClosed() {
        socket.async_read_some(asio::buffer(drain),
                               [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                   if (!error) {
                                       self->DrainUntilClosed();
                                       return;
                                   }
                                   boost::system::error_code ignored;
                                   self->timer.cancel();
                                   self->socket.close(ignored);
                               });
    }
    void Abort() {
        boost::system::error_code ignored;
        timer.cancel();
        socket.close(ignored);
    }

    Impl& impl;
    tcp::socket socket;
    asio::steady_timer timer;
    std::uint64_t key;
    std::optional<std::string> account; // ours, found at accept; nothing while it could not be found yet
    std::string received;               // the request head so far, and whatever came after it
    std::array<char, 1024> chunk{};
    bool headDone = false;
    bool timedOut = false;
    std::string response;
    std::array<char, 512> drain{};
};

// A connection after its handshake: reads messages one after another and writes what the owner queues,
// in order, a close frame last.
struct LinkTransport::Impl::Session : std::enable_shared_from_this<Session> {
    struct Item {
        Message text;                  // a message, or
        websocket::close_reason close; // the close frame when text is empty
    };

    Session(Impl& owner, tcp::socket s, Connection i) : impl(owner), ws(std::move(s)), id(i) {}
    ~Session() {
        impl.sessions.erase(id);
        impl.Released();
    }

    void Handshake(const std::string& head, std::string origin) {
        websocket::stream_base::timeout timeouts{};
        // The opening and the closing handshake each have this long; an open connection has no idle limit.
        timeouts.handshake_timeout = impl.limits.closeWait;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws.set_option(timeouts);
        ws.read_message_max(impl.limits.maxMessageBytes);
        ws.auto_fragment(false);
        // A request that is no WebSocket handshake gets Beast's own refusal. The bytes are copied here.
        ws.async_accept(asio::buffer(head), [self = shared_from_this(),
                                             origin = std::move(origin)](const boost::system::error_code& error) {
            if (error || self->silent)
                return;
            self->opened = true;
            if (self->impl.events.Opened)
                self->impl.events.Opened(self->id, origin);
            self->Read();
        });
    }

    void Read() {
        ws.async_read(buffer, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
            self->Received(error);
        });
    }

    void Received(const boost::system::error_code& error) {
        if (error) {
            Gone();
            return;
        }
        if (!silent) {
            if (ws.got_text()) {
                if (impl.events.Text)
                    impl.events.Text(id, beast::buffers_to_string(buffer.data()));
            } else if (impl.events.Binary) {
                impl.events.Binary(id);
            }
        }
        buffer.consume(buffer.size());
        Read();
    }

    void Queue(Item item) {
        if (gone || closing)
            return;
        if (!item.text)
            closing = true;
        queue.push_back(std::move(item));
        if (!writing)
            WriteNext();
    }

    void WriteNext() {
        if (queue.empty() || gone) {
            writing = false;
            queue.clear();
            return;
        }
        writing = true;
        Item& item = queue.front();
        if (!item.text) {
            ws.async_close(item.close, [self = shared_from_this()](const boost::system::error_code&) {
                // The read under way ends with the client's answer, or when the close wait is over.
                self->writing = false;
                self->queue.clear();
            });
            return;
        }
        ws.text(true);
        ws.async_write(asio::buffer(*item.text),
                       [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                           if (!self->queue.empty())
                               self->queue.pop_front();
                           if (error) {
                               self->writing = false;
                               self->queue.clear();
                               return; // the read under way sees the broken connection and ends it
                           }
                           self->WriteNext();
                       });
    }

    void Gone() {
        if (gone)
            return;
        gone = true;
        queue.clear();
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws).close(ignored);
        // Told even after a stop: an Opened the owner had not yet taken when it stopped is then undone.
        if (opened && impl.events.Closed)
            impl.events.Closed(id);
    }

    Impl& impl;
    websocket::stream<tcp::socket> ws;
    Connection id;
    beast::flat_buffer buffer;
    std::deque<Item> queue;
    bool opened = false;
    bool writing = false;
    bool closing = false;
    bool gone = false;
    bool silent = false; // stopped by the owner: nothing more is told of it but its end
};

void LinkTransport::Impl::Opening::HeadRead(const boost::system::error_code& error) {
    if (timedOut) {
        headDone = true;
        Refuse("408 Request Timeout");
        return;
    }
    // The client left, or the transport stopped: nothing to answer.
    if (error)
        return;
    std::string origin;
    const RequestVerdict verdict = CheckRequestHead(received, impl.port, impl.limits.maxRequestBytes, &origin);
    if (verdict == RequestVerdict::Incomplete) {
        ReadMore();
        return;
    }
    headDone = true;
    timer.cancel();
    // Before anything of the request is believed: an allowed Origin proves nothing about who sent it. A client
    // whose owner the system names only once it has sent something (wine does so) is looked up again now.
    if (!account) {
        boost::system::error_code endsError;
        const tcp::endpoint local = socket.local_endpoint(endsError);
        const tcp::endpoint peer = endsError ? tcp::endpoint() : socket.remote_endpoint(endsError);
        if (endsError)
            return;
        account = impl.PeerAccountOf(Endpoints(local, peer));
    }
    if (!account || *account != impl.ownAccount) {
        impl.LogRefusal(account);
        Refuse("403 Forbidden");
        return;
    }
    if (verdict != RequestVerdict::Accept) {
        Refuse(RefusalStatus(verdict));
        return;
    }
    const Connection id = impl.nextId++;
    auto session = std::make_shared<Session>(impl, std::move(socket), id);
    impl.sessions[id] = session;
    // The WebSocket reads the head again from these bytes, with whatever followed it.
    session->Handshake(received, std::move(origin));
}

void LinkTransport::Impl::Opening::Refuse(const char* status) {
    response = std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    asio::async_write(socket, asio::buffer(response),
                      [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                          if (error)
                              return;
                          // Closing at once with unread bytes from the client would reset the connection
                          // and could take the answer with it: end our side and read until the client ends.
                          boost::system::error_code ignored;
                          self->socket.shutdown(tcp::socket::shutdown_send, ignored);
                          self->timer.expires_after(self->impl.limits.requestWait);
                          self->timer.async_wait([self](const boost::system::error_code& timerError) {
                              if (!timerError) {
                                  boost::system::error_code closeError;
                                  self->socket.close(closeError);
                              }
                          });
                          self->DrainUntilClosed();
                      });
}

void LinkTransport::Impl::Accept(tcp::acceptor* listening) {
    listening->async_accept([this, listening](const boost::system::error_code& error, tcp::socket socket) {
        if (std::none_of(acceptors.begin(), acceptors.end(), [&](const auto& a) { return a.get() == listening; }))
            return; // closed, or another port since
        if (!error)
            Admit(std::move(socket));
        if (error != asio::error::operation_aborted)
            Accept(listening);
    });
}

// The caller's account is asked at once, before the connection holds a place: another account's program is
// let go at accept, so that however many connections it keeps open, the clerk's own programs still get in.
// The places before the handshake are the clerk's; those whose owner is not known yet have a few of their own.
void LinkTransport::Impl::Admit(tcp::socket socket) {
    boost::system::error_code ignored;
    boost::system::error_code endsError;
    const tcp::endpoint local = socket.local_endpoint(endsError);
    const tcp::endpoint peer = endsError ? tcp::endpoint() : socket.remote_endpoint(endsError);
    if (endsError)
        return; // gone already
    std::optional<std::string> account = PeerAccountOf(Endpoints(local, peer));
    if (account && *account != ownAccount) {
        LogRefusal(account);
        socket.close(ignored);
        return;
    }
    if (OpeningsOf(account) >= (account ? limits.maxOpening : limits.maxUnverified)) {
        socket.close(ignored);
        return;
    }
    // Small messages go out at once: with Nagle's wait a pong or a card message can sit until the client's next
    // packet acknowledges the one before.
    socket.set_option(tcp::no_delay(true), ignored);
    const std::uint64_t key = nextId++;
    auto opening = std::make_shared<Opening>(*this, std::move(socket), key, std::move(account));
    openings[key] = opening;
    opening->Start();
}

int LinkTransport::Impl::OpeningsOf(const std::optional<std::string>& account) const {
    int count = 0;
    for (const auto& [key, weak] : openings) {
        const auto opening = weak.lock();
        if (opening && opening->account.has_value() == account.has_value())
            ++count;
    }
    return count;
}

void LinkTransport::Impl::LogRefusal(const std::optional<std::string>& account) {
    const auto now = std::chrono::steady_clock::now();
    const std::string key = account.value_or(std::string());
    // Only accounts refused within the last minute are remembered; there are few on one computer.
    std::erase_if(refusalsLogged, [&](const auto& entry) { return now - entry.second >= RefusalLogInterval; });
    if (!refusalsLogged.try_emplace(key, now).second || !events.Log)
        return;
    events.Log(account ? "Web link: refused a connection from another user's program (user id " + *account + ")."
                       : "Web link: refused a connection whose program's user could not be found.");
}

void LinkTransport::Impl::StopAll() {
    for (const auto& acceptor : acceptors) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
    acceptors.clear();
    for (const auto& [key, weak] : std::map(openings)) {
        if (const auto opening = weak.lock())
            opening->Abort();
    }
    for (const auto& [id, weak] : std::map(sessions)) {
        const auto session = weak.lock();
        if (!session)
            continue;
        session->silent = true;
        if (session->opened)
            session->Queue({nullptr, websocket::close_reason(websocket::close_code::going_away)});
        else
            session->Gone();
    }
}

void LinkTransport::Impl::Released() {
    if (joined || !ending || !openings.empty() || !sessions.empty())
        return;
    // The last connection has gone: the thread may end before its deadline.
    deadline.cancel();
}

LinkTransport::LinkTransport(Events events, Limits limits) : m_impl(std::make_unique<Impl>(std::move(events), limits)) {
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

LinkTransport::~LinkTransport() {
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl] {
        impl->StopAll();
        impl->ending = true;
        impl->deadline.expires_after(impl->limits.closeWait);
        impl->deadline.async_wait([impl](const boost::system::error_code& error) {
            // Clients that do not answer our close are not waited for any longer.
            if (!error)
                impl->io.stop();
        });
        impl->Released();
    });
    impl->work.reset();
    impl->thread.join();
    impl->joined = true;
}

namespace {

// An acceptor on address:port, open to no one else on Windows.
std::unique_ptr<tcp::acceptor> ListenOn(asio::io_context& io, const tcp::endpoint& endpoint,
                                        boost::system::error_code& code) {
    auto acceptor = std::make_unique<tcp::acceptor>(io);
    acceptor->open(endpoint.protocol(), code);
    if (!code)
        PrepareListener(*acceptor, code);
    if (!code && endpoint.protocol() == tcp::v6())
        acceptor->set_option(asio::ip::v6_only(true), code);
    if (!code)
        acceptor->bind(endpoint, code);
    if (!code)
        acceptor->listen(asio::socket_base::max_listen_connections, code);
    return acceptor;
}

} // namespace

bool LinkTransport::Listen(std::uint16_t port, std::string& error) {
    std::promise<std::pair<std::uint16_t, std::string>> done;
    asio::post(m_impl->io, [impl = m_impl.get(), port, &done] {
        impl->StopAll();
        boost::system::error_code code;
        // The link is for programs on this computer only: never any other address.
        auto acceptor = ListenOn(impl->io, tcp::endpoint(asio::ip::address_v4::loopback(), port), code);
        std::uint16_t bound = 0;
        if (!code)
            bound = acceptor->local_endpoint(code).port();
        if (code) {
            done.set_value({0, ListenErrorText(code)});
            return;
        }
        impl->acceptors.push_back(std::move(acceptor));
        // The same port on [::1] too, where "localhost" may lead first: while we hold it, no other program can
        // answer there in our name. A system without IPv6 has no such address to take.
        boost::system::error_code v6Code;
        auto v6 = ListenOn(impl->io, tcp::endpoint(asio::ip::address_v6::loopback(), bound), v6Code);
        if (!v6Code)
            impl->acceptors.push_back(std::move(v6));
        else if (v6Code == asio::error::address_in_use && impl->events.Log)
            impl->events.Log("Web link: another program holds [::1]:" + std::to_string(bound) +
                             "; pages should reach the link at 127.0.0.1.");
        for (const auto& listening : impl->acceptors)
            impl->Accept(listening.get());
        impl->port = bound;
        done.set_value({bound, {}});
    });
    auto [bound, text] = done.get_future().get();
    m_port = bound;
    error = std::move(text);
    return bound != 0;
}

void LinkTransport::Stop() {
    m_port = 0;
    asio::post(m_impl->io, [impl = m_impl.get()] { impl->StopAll(); });
}

void LinkTransport::SetPeerAccountOf(std::function<std::optional<std::string>(const LinkEndpoints&)> peerAccountOf) {
    const std::lock_guard lock(m_impl->accountMutex);
    m_impl->peerAccountOf = std::move(peerAccountOf);
}

LinkTransport::Message LinkTransport::MakeMessage(std::string text) {
    // Overwritten before it is let go, so that card data does not linger in freed memory of ours.
    return Message(new std::string(std::move(text)), [](const std::string* held) {
        auto* owned = const_cast<std::string*>(held);
        std::fill(owned->begin(), owned->end(), '\0');
        delete owned;
    });
}

void LinkTransport::Send(Connection connection, Message text) {
    if (!text)
        return;
    asio::post(m_impl->io, [impl = m_impl.get(), connection, text = std::move(text)]() mutable {
        const auto it = impl->sessions.find(connection);
        if (it == impl->sessions.end())
            return;
        if (const auto session = it->second.lock())
            session->Queue({std::move(text), {}});
    });
}

void LinkTransport::Close(Connection connection, std::uint16_t code, const std::string& reason) {
    asio::post(m_impl->io, [impl = m_impl.get(), connection, code, reason] {
        const auto it = impl->sessions.find(connection);
        if (it == impl->sessions.end())
            return;
        if (const auto session = it->second.lock())
            session->Queue({nullptr, websocket::close_reason(static_cast<websocket::close_code>(code), reason)});
    });
}
