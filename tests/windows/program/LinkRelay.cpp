// velunar-link-relay RELAY_PORT LINK_PORT: passes each connection to 127.0.0.1:RELAY_PORT on to the link on
// 127.0.0.1:LINK_PORT, byte for byte but for the port in the first request head's Host line.
// Under wine the link cannot find the owner of a Linux program's connection (a browser), only of a wine
// program's: the browser's tests reach the Windows program through this relay, a wine program of the same
// user. Prints "relaying RELAY_PORT to LINK_PORT" once it listens.
#include <boost/asio.hpp>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Past this a head is passed on as it is: the link refuses one that long by itself.
constexpr std::size_t MaxHeadBytes = 16 * 1024;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The head with the Host line's ":from" at its end made ":to"; any other Host is left for the link to judge.
std::string RewriteHost(std::string head, const std::string& from, const std::string& to) {
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos && line + 2 < head.size()) {
        const std::size_t start = line + 2;
        const std::size_t end = head.find("\r\n", start);
        if (end == std::string::npos || end == start)
            break;
        if (StartsWithNoCase(std::string_view(head).substr(start, end - start), "host:")) {
            std::size_t valueEnd = end;
            while (valueEnd > start && (head[valueEnd - 1] == ' ' || head[valueEnd - 1] == '\t'))
                --valueEnd;
            const std::string suffix = ":" + from;
            if (valueEnd - start >= suffix.size() && head.compare(valueEnd - suffix.size(), suffix.size(), suffix) == 0)
                head.replace(valueEnd - from.size(), from.size(), to);
            break;
        }
        line = end;
    }
    return head;
}

class Pair : public std::enable_shared_from_this<Pair> {
public:
    Pair(tcp::socket client, std::uint16_t linkPort, std::string relayPort)
        : m_client(std::move(client)), m_link(m_client.get_executor()), m_linkPort(linkPort),
          m_relayPort(std::move(relayPort)) {}

    void Start() {
        const tcp::endpoint link(asio::ip::make_address_v4("127.0.0.1"), m_linkPort);
        m_link.async_connect(link, [self = shared_from_this()](const boost::system::error_code& error) {
            if (error) {
                // The link is not there: the client sees its connection closed, as if refused.
                self->CloseBoth();
                return;
            }
            self->ReadHead();
        });
    }

private:
    void ReadHead() {
        asio::async_read_until(m_client, asio::dynamic_buffer(m_head, MaxHeadBytes), "\r\n\r\n",
                               [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                   // A head too long to wait for, or cut short by the client leaving, goes on
                                   // as far as it came: the link judges it.
                                   if (error && error != asio::error::not_found && error != asio::error::eof) {
                                       self->CloseBoth();
                                       return;
                                   }
                                   const bool clientEnded = error == asio::error::eof;
                                   self->m_head = RewriteHost(std::move(self->m_head), self->m_relayPort,
                                                              std::to_string(self->m_linkPort));
                                   self->SendHead(clientEnded);
                               });
    }

    void SendHead(bool clientEnded) {
        asio::async_write(
            m_link, asio::buffer(m_head),
            [self = shared_from_this(), clientEnded](const boost::system::error_code& error, std::size_t) {
                if (error) {
                    self->CloseBoth();
                    return;
                }
                self->m_head.clear();
                if (clientEnded)
                    self->Ended(self->m_link);
                else
                    self->Copy(self->m_client, self->m_link, self->m_up);
                self->Copy(self->m_link, self->m_client, self->m_down);
            });
    }

    using Buffer = std::array<char, 16 * 1024>;

    void Copy(tcp::socket& from, tcp::socket& to, Buffer& buffer) {
        from.async_read_some(asio::buffer(buffer), [self = shared_from_this(), &from, &to,
                                                    &buffer](const boost::system::error_code& error, std::size_t n) {
            if (error == asio::error::eof) {
                self->Ended(to);
                return;
            }
            if (error) {
                self->CloseBoth();
                return;
            }
            asio::async_write(to, asio::buffer(buffer.data(), n),
                              [self, &from, &to, &buffer](const boost::system::error_code& writeError, std::size_t) {
                                  if (writeError) {
                                      self->CloseBoth();
                                      return;
                                  }
                                  self->Copy(from, to, buffer);
                              });
        });
    }

    // One side has finished sending: the other is told the same, and once both have, the pair closes.
    void Ended(tcp::socket& to) {
        boost::system::error_code ignored;
        to.shutdown(tcp::socket::shutdown_send, ignored);
        if (++m_ended == 2)
            CloseBoth();
    }

    void CloseBoth() {
        boost::system::error_code ignored;
        m_client.close(ignored);
        m_link.close(ignored);
    }

    tcp::socket m_client;
    tcp::socket m_link;
    std::uint16_t m_linkPort;
    std::string m_relayPort;
    std::string m_head;
    Buffer m_up{};
    Buffer m_down{};
    int m_ended = 0;
};

void Accept(tcp::acceptor& acceptor, std::uint16_t linkPort, const std::string& relayPort) {
    acceptor.async_accept([&acceptor, linkPort, relayPort](const boost::system::error_code& error, tcp::socket client) {
        if (!error)
            std::make_shared<Pair>(std::move(client), linkPort, relayPort)->Start();
        Accept(acceptor, linkPort, relayPort);
    });
}

bool ParsePort(const char* text, std::uint16_t& port) {
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), port);
    return error == std::errc() && end == view.data() + view.size() && port != 0;
}

} // namespace

int main(int argc, char** argv) {
    std::uint16_t relayPort = 0;
    std::uint16_t linkPort = 0;
    if (argc != 3 || !ParsePort(argv[1], relayPort) || !ParsePort(argv[2], linkPort)) {
        std::fprintf(stderr, "usage: velunar-link-relay RELAY_PORT LINK_PORT\n");
        return 2;
    }
    asio::io_context io;
    tcp::acceptor acceptor(io);
    boost::system::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), relayPort);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        std::fprintf(stderr, "velunar-link-relay: port %u: %s\n", static_cast<unsigned>(relayPort),
                     error.message().c_str());
        return 1;
    }
    Accept(acceptor, linkPort, std::to_string(relayPort));
    std::printf("relaying %u to %u\n", static_cast<unsigned>(relayPort), static_cast<unsigned>(linkPort));
    std::fflush(stdout);
    io.run();
    return 0;
}
