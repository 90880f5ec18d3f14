#include "TcpOwnerTable.h"

#include <algorithm>
#include <cstring>

namespace {

using Address = std::array<std::uint8_t, 16>;

// One end of a connection. IPv4 addresses take their mapped IPv6 form, so that an end compares the same
// whichever table names it.
struct End {
    Address address{};
    std::uint16_t port = 0;
    bool operator==(const End&) const = default;
};

Address Mapped(const std::uint8_t* ipv4) {
    Address address{};
    address[10] = 0xFF;
    address[11] = 0xFF;
    std::copy(ipv4, ipv4 + 4, address.begin() + 12);
    return address;
}

End ConnectionEnd(bool ipv6, const Address& address, std::uint16_t port) {
    return {ipv6 ? address : Mapped(address.data()), port};
}

// The table's network byte order is the bytes as stored, which is how ntohl and ntohs read them; the port's
// DWORD carries it in its low 16 bits.
Address TableAddress4(std::uint32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof(bytes));
    return Mapped(bytes);
}

std::uint16_t TablePort(std::uint32_t value) {
    const auto low = static_cast<std::uint16_t>(value & 0xFFFFu);
    std::uint8_t bytes[2];
    std::memcpy(bytes, &low, sizeof(bytes));
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The states in which the client's end of an accepted connection is still a process's socket. A listening
// row is no connection's end; a closed one, or one waiting out its time, belongs to nobody any more.
bool HeldByProcess(std::uint32_t state) {
    return state >= TcpState::Established && state <= TcpState::LastAck;
}

} // namespace

std::optional<std::uint32_t> ClientOwnerPid(const LinkEndpoints& connection, std::span<const TcpOwnerRow4> ipv4Rows,
                                            std::span<const TcpOwnerRow6> ipv6Rows) {
    // Our own socket's row has the same two ends the other way round, and its owner is us whoever the
    // client is: only the row whose local end is the client's names the client.
    const End client = ConnectionEnd(connection.ipv6, connection.peerAddress, connection.peerPort);
    const End ours = ConnectionEnd(connection.ipv6, connection.localAddress, connection.localPort);
    std::optional<std::uint32_t> owner;
    bool disagree = false;
    const auto consider = [&](const End& local, const End& remote, std::uint32_t state, std::uint32_t pid) {
        // Pid 0 is the idle process: the owner of a socket that no process holds any more.
        if (local != client || remote != ours || !HeldByProcess(state) || pid == 0)
            return;
        if (owner && *owner != pid)
            disagree = true;
        owner = pid;
    };
    // Scope ids are not compared: the accepted socket names none, and wine gives ::1 one (0x1000).
    for (const TcpOwnerRow4& row : ipv4Rows)
        consider({TableAddress4(row.localAddr), TablePort(row.localPort)},
                 {TableAddress4(row.remoteAddr), TablePort(row.remotePort)}, row.state, row.owningPid);
    for (const TcpOwnerRow6& row : ipv6Rows)
        consider({row.localAddr, TablePort(row.localPort)}, {row.remoteAddr, TablePort(row.remotePort)}, row.state,
                 row.owningPid);
    if (disagree)
        return std::nullopt;
    return owner;
}
