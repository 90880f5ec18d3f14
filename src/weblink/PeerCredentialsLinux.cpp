#include "PeerCredentials.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A netlink socket closed on every path out.
class NetlinkSocket {
public:
    NetlinkSocket() : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// Asks the kernel's socket table (sock_diag) for the one TCP socket whose own end is the client's address
// and whose other end is ours: that is the client's socket, and its owner is the client's user.
std::optional<std::uint32_t> ClientSocketUid(const LinkEndpoints& connection) {
    // An IPv4 client of an IPv6 socket of ours is named with mapped addresses (::ffff:a.b.c.d); the kernel
    // looks such a pair up among the IPv4 sockets itself.
    const int family = connection.ipv6 ? AF_INET6 : AF_INET;

    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 query;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.query.sdiag_family = static_cast<std::uint8_t>(family);
    request.query.sdiag_protocol = IPPROTO_TCP;
    request.query.idiag_states = ~0u;
    request.query.id.idiag_sport = htons(connection.peerPort);
    request.query.id.idiag_dport = htons(connection.localPort);
    // Both in network byte order already: 4 bytes for IPv4, 16 for IPv6, the rest left zero.
    const std::size_t addressSize = connection.ipv6 ? 16 : 4;
    std::memcpy(request.query.id.idiag_src, connection.peerAddress.data(), addressSize);
    std::memcpy(request.query.id.idiag_dst, connection.localAddress.data(), addressSize);
    request.query.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.query.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const NetlinkSocket netlink;
    if (netlink.Fd() < 0)
        return std::nullopt;
    // The kernel answers at once; the bound keeps a broken answer from holding the link's thread.
    const timeval wait{1, 0};
    ::setsockopt(netlink.Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.Fd(), &request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) != static_cast<ssize_t>(sizeof(request)))
        return std::nullopt;

    alignas(nlmsghdr) std::array<char, 8192> buffer{};
    const ssize_t received = ::recv(netlink.Fd(), buffer.data(), buffer.size(), 0);
    if (received <= 0)
        return std::nullopt;
    // One answer comes back: the socket found, or an error (NLMSG_ERROR) when there is none.
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
    if (static_cast<std::size_t>(received) < NLMSG_LENGTH(sizeof(inet_diag_msg)) ||
        header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    inet_diag_msg found{};
    std::memcpy(&found, buffer.data() + NLMSG_HDRLEN, sizeof(found));
    // A closed socket waiting out its time has no owner any more (the kernel says 0, root).
    if (found.idiag_state == TCP_TIME_WAIT || found.idiag_state == TCP_CLOSE)
        return std::nullopt;
    if (found.id.idiag_sport != request.query.id.idiag_sport || found.id.idiag_dport != request.query.id.idiag_dport)
        return std::nullopt;
    return found.idiag_uid;
}

} // namespace

std::string OwnAccount() {
    return std::to_string(::geteuid());
}

std::optional<std::string> PeerAccount(const LinkEndpoints& connection) {
    const std::optional<std::uint32_t> uid = ClientSocketUid(connection);
    if (!uid)
        return std::nullopt;
    return std::to_string(*uid);
}
