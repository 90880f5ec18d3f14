#include <PeerCredentials.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The system's answers on real loopback connections made here with plain sockets, the client in this
// process or in a child of another user.

namespace {

// A descriptor closed on every path out.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int Get() const { return m_fd; }
    void Reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Where the link listens: 127.0.0.1, ::1, or an IPv6 socket that takes IPv4 clients (::ffff:127.0.0.1).
enum class Listening { Ipv4, Ipv6, Ipv6TakingIpv4 };

struct Link {
    Fd listener;
    sockaddr_storage address{};
    socklen_t addressSize = 0;
    int clientFamily = AF_INET;
};

Link Listen(Listening how) {
    Link link;
    if (how == Listening::Ipv4) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::memcpy(&link.address, &address, sizeof(address));
        link.addressSize = sizeof(address);
    } else {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        if (how == Listening::Ipv6)
            address.sin6_addr = in6addr_loopback;
        else
            ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
        std::memcpy(&link.address, &address, sizeof(address));
        link.addressSize = sizeof(address);
        link.clientFamily = how == Listening::Ipv6 ? AF_INET6 : AF_INET;
    }
    const int family = link.address.ss_family;
    link.listener = Fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (family == AF_INET6) {
        const int v6Only = how == Listening::Ipv6 ? 1 : 0;
        ::setsockopt(link.listener.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof(v6Only));
    }
    if (::bind(link.listener.Get(), reinterpret_cast<const sockaddr*>(&link.address), link.addressSize) != 0 ||
        ::listen(link.listener.Get(), 4) != 0 ||
        ::getsockname(link.listener.Get(), reinterpret_cast<sockaddr*>(&link.address), &link.addressSize) != 0)
        link.listener.Reset();
    return link;
}

// The address a client connects to: the listener's, or 127.0.0.1 for the IPv6 socket that takes IPv4.
sockaddr_storage ClientTarget(const Link& link, socklen_t& size) {
    sockaddr_storage target{};
    if (link.clientFamily == AF_INET && link.address.ss_family == AF_INET6) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = reinterpret_cast<const sockaddr_in6*>(&link.address)->sin6_port;
        std::memcpy(&target, &address, sizeof(address));
        size = sizeof(address);
        return target;
    }
    target = link.address;
    size = link.addressSize;
    return target;
}

Fd Connect(const Link& link) {
    socklen_t size = 0;
    const sockaddr_storage target = ClientTarget(link, size);
    Fd client(::socket(link.clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.Get() < 0 || ::connect(client.Get(), reinterpret_cast<const sockaddr*>(&target), size) != 0)
        client.Reset();
    return client;
}

// Both ends of an accepted connection as the link names them.
LinkEndpoints EndpointsOf(int accepted) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof(local);
    socklen_t peerSize = sizeof(peer);
    ::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &localSize);
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peerSize);
    LinkEndpoints endpoints;
    endpoints.ipv6 = local.ss_family == AF_INET6;
    const auto fill = [&](const sockaddr_storage& from, std::array<std::uint8_t, 16>& address, std::uint16_t& port) {
        if (endpoints.ipv6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
            std::memcpy(address.data(), &in6->sin6_addr, 16);
            port = ntohs(in6->sin6_port);
        } else {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(&from);
            std::memcpy(address.data(), &in4->sin_addr, 4);
            port = ntohs(in4->sin_port);
        }
    };
    fill(local, endpoints.localAddress, endpoints.localPort);
    fill(peer, endpoints.peerAddress, endpoints.peerPort);
    return endpoints;
}

struct ListeningCase {
    const char* name;
    Listening how;
};

const ListeningCase ListeningCases[] = {
    {"127.0.0.1", Listening::Ipv4},
    {"::1", Listening::Ipv6},
    {"IPv4 client of an IPv6 socket", Listening::Ipv6TakingIpv4},
};

} // namespace

TEST(PeerCredentialsLinuxTest, AClientOfThisUserIsNamedAsThisAccount) {
    EXPECT_EQ(OwnAccount(), std::to_string(::geteuid()));
    for (const ListeningCase& c : ListeningCases) {
        SCOPED_TRACE(c.name);
        const Link link = Listen(c.how);
        ASSERT_GE(link.listener.Get(), 0);
        const Fd client = Connect(link);
        ASSERT_GE(client.Get(), 0);
        const Fd accepted(::accept4(link.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_GE(accepted.Get(), 0);
        const LinkEndpoints endpoints = EndpointsOf(accepted.Get());
        EXPECT_EQ(endpoints.ipv6, c.how != Listening::Ipv4);
        EXPECT_EQ(PeerAccount(endpoints), OwnAccount());
    }
}

TEST(PeerCredentialsLinuxTest, AClientOfAnotherUserIsNamedByItsUid) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can start a client as another user";
    for (const ListeningCase& c : ListeningCases) {
        SCOPED_TRACE(c.name);
        const Link link = Listen(c.how);
        ASSERT_GE(link.listener.Get(), 0);
        int release[2];
        ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // nobody's socket, held until the parent has asked; its end closing is the signal to go.
            ::close(release[1]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(2);
            const Fd socket = Connect(link);
            if (socket.Get() < 0)
                ::_exit(3);
            char ignored;
            const ssize_t got = ::read(release[0], &ignored, 1);
            ::_exit(got == 0 ? 0 : 4);
        }
        ::close(release[0]);
        Fd releaseChild(release[1]);
        const Fd accepted(::accept4(link.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_GE(accepted.Get(), 0);
        EXPECT_EQ(PeerAccount(EndpointsOf(accepted.Get())), "65534");
        releaseChild.Reset();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's status " << status;
    }
}

TEST(PeerCredentialsLinuxTest, AConnectionThatHasEndedNamesNobody) {
    struct Ending {
        const char* name;
        // Ends the connection; the client's socket is then gone or waiting out its time.
        void (*end)(Fd& client, Fd& accepted);
    };
    const Ending endings[] = {
        {"closed in turn by both",
         [](Fd& client, Fd& accepted) {
             // Each side's read of the other's end: the client's socket is in TIME_WAIT once it has seen ours.
             char byte;
             ::shutdown(client.Get(), SHUT_WR);
             ASSERT_EQ(::read(accepted.Get(), &byte, 1), 0);
             accepted.Reset();
             ASSERT_EQ(::read(client.Get(), &byte, 1), 0);
             client.Reset();
         }},
        {"reset by the client",
         [](Fd& client, Fd&) {
             const linger abort{1, 0};
             ASSERT_EQ(::setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort)), 0);
             client.Reset();
         }},
    };
    for (const ListeningCase& c : ListeningCases) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(c.name) + ", " + ending.name);
            const Link link = Listen(c.how);
            ASSERT_GE(link.listener.Get(), 0);
            Fd client = Connect(link);
            ASSERT_GE(client.Get(), 0);
            Fd accepted(::accept4(link.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            ASSERT_GE(accepted.Get(), 0);
            const LinkEndpoints endpoints = EndpointsOf(accepted.Get());
            ASSERT_EQ(PeerAccount(endpoints), OwnAccount());
            ending.end(client, accepted);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(PeerAccount(endpoints), std::nullopt);
        }
    }
}
