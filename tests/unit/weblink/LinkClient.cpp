#include "LinkClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct LinkClient::Impl {
    explicit Impl(LinkClient& c, std::string o) : client(c), origin(std::move(o)) {}

    // Runs fn on the client's thread.
    template <typename Fn> void Post(Fn fn) {
        QMetaObject::invokeMethod(&client.m_context, std::move(fn), Qt::QueuedConnection);
    }

    void Read() {
        ws.async_read(buffer, [this](const beast::error_code& error, std::size_t) {
            if (error) {
                End();
                return;
            }
            std::string text = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            Post([this, text = std::move(text)] { client.Received(text); });
            Read();
        });
    }

    void End() {
        if (ended)
            return;
        ended = true;
        // No close frame at all is what the protocol calls an abnormal closure.
        const int code = ws.reason().code != 0 ? ws.reason().code : 1006;
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
        Post([this, code] { client.Ended(code); });
    }

    void Queue(std::string text) {
        queue.push_back(std::move(text));
        if (queue.size() == 1 && open)
            WriteNext();
    }

    void WriteNext() {
        if (queue.empty() || ended)
            return;
        ws.text(true);
        ws.async_write(asio::buffer(queue.front()), [this](const beast::error_code& error, std::size_t) {
            queue.pop_front();
            if (!error)
                WriteNext();
        });
    }

    LinkClient& client;
    std::string origin;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;
    std::deque<std::string> queue;
    bool open = false;
    bool ended = false;
    std::thread thread;
};

LinkClient::LinkClient(const QString& origin) : m_impl(std::make_unique<Impl>(*this, origin.toStdString())) {
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

LinkClient::~LinkClient() {
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl] {
        beast::error_code ignored;
        beast::get_lowest_layer(impl->ws).socket().close(ignored);
        impl->io.stop();
    });
    impl->thread.join();
}

void LinkClient::Open(std::uint16_t port) {
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl, port] {
        if (!impl->origin.empty()) {
            impl->ws.set_option(websocket::stream_base::decorator(
                [origin = impl->origin](websocket::request_type& request) { request.set("Origin", origin); }));
        }
        impl->ws.control_callback([impl](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::pong)
                impl->Post([impl, bytes = QByteArray(payload.data(), static_cast<qsizetype>(payload.size()))] {
                    impl->client.Ponged(bytes);
                });
        });
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
        beast::get_lowest_layer(impl->ws).async_connect(endpoint, [impl, port](const beast::error_code& error) {
            if (error) {
                impl->End();
                return;
            }
            impl->ws.async_handshake("127.0.0.1:" + std::to_string(port), "/", [impl](const beast::error_code& e) {
                if (e) {
                    impl->End();
                    return;
                }
                impl->open = true;
                impl->Post([impl] { impl->client.connected = true; });
                impl->Read();
                impl->WriteNext();
            });
        });
    });
}

void LinkClient::Send(const QString& text) {
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl, text = text.toStdString()]() mutable { impl->Queue(std::move(text)); });
}

void LinkClient::Ping(const QByteArray& payload) {
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl, text = payload.toStdString()] {
        if (impl->open && !impl->ended)
            impl->ws.async_ping(websocket::ping_data(text), [](const beast::error_code&) {});
    });
}

void LinkClient::SetFrameSize(quint64 bytes) {
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl, bytes] {
        impl->ws.auto_fragment(true);
        impl->ws.write_buffer_bytes(static_cast<std::size_t>(bytes));
    });
}

void LinkClient::Close() {
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl] {
        if (impl->open && !impl->ended)
            impl->ws.async_close(websocket::close_code::normal, [](const beast::error_code&) {});
    });
}

void LinkClient::Received(const std::string& text) {
    const QString message = QString::fromStdString(text);
    messages.push_back(QJsonDocument::fromJson(message.toUtf8()).object());
    raw.push_back(message);
    if (OnMessage)
        OnMessage(messages.back());
}

void LinkClient::Ended(int code) {
    closed = true;
    closeCode = code;
    if (OnClosed)
        OnClosed();
}

void LinkClient::Ponged(const QByteArray& payload) {
    ++pongs;
    lastPong = payload;
    if (OnPong)
        OnPong();
}
