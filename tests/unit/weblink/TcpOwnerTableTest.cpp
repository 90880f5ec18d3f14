#include <TcpOwnerTable.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Address = std::array<std::uint8_t, 16>;

// The rows' raw values are as wine 8 listed a loopback connection of a test program of ours (ours
// 127.0.0.1:34957, the client 127.0.0.1:44462; ::1 port 44027 and ::1 port 50254), as a little-endian
// machine reads the table's DWORDs: the port 34957 (0x888D) is stored as 0x8D88.
constexpr std::uint32_t Loopback4 = 0x0100007F;  // 127.0.0.1
constexpr std::uint32_t Loopback4b = 0x0200007F; // 127.0.0.2
constexpr std::uint32_t OurPort = 0x8D88;        // 34957
constexpr std::uint32_t ClientPort = 0xAEAD;     // 44462
constexpr std::uint32_t OurPort6 = 0xFBAB;       // 44027
constexpr std::uint32_t ClientPort6 = 0x4EC4;    // 50254
// Wine names ::1's scope 0x1000; the accepted socket names none.
constexpr std::uint32_t WineLoopbackScope = 0x1000;

constexpr std::uint32_t OurPid = 500;
constexpr std::uint32_t ClientPid = 1234;
constexpr std::uint32_t OtherPid = 777;

constexpr Address V6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr Address V6Any{};
constexpr Address MappedLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};

LinkEndpoints Connection4(std::array<std::uint8_t, 4> ours, std::uint16_t ourPort, std::array<std::uint8_t, 4> client,
                          std::uint16_t clientPort) {
    LinkEndpoints connection;
    std::copy(ours.begin(), ours.end(), connection.localAddress.begin());
    std::copy(client.begin(), client.end(), connection.peerAddress.begin());
    connection.localPort = ourPort;
    connection.peerPort = clientPort;
    return connection;
}

LinkEndpoints Connection6(const Address& ours, std::uint16_t ourPort, const Address& client, std::uint16_t clientPort) {
    LinkEndpoints connection;
    connection.ipv6 = true;
    connection.localAddress = ours;
    connection.peerAddress = client;
    connection.localPort = ourPort;
    connection.peerPort = clientPort;
    return connection;
}

const LinkEndpoints Loopback = Connection4({127, 0, 0, 1}, 34957, {127, 0, 0, 1}, 44462);
const LinkEndpoints LoopbackB = Connection4({127, 0, 0, 1}, 34957, {127, 0, 0, 2}, 44462);
const LinkEndpoints Loopback6 = Connection6(V6Loopback, 44027, V6Loopback, 50254);
// An IPv6 socket of ours that accepted an IPv4 client.
const LinkEndpoints LoopbackMapped = Connection6(MappedLoopback, 34957, MappedLoopback, 44462);

// Rows in MIB_TCPROW_OWNER_PID order: state, local address and port, remote address and port, owner.
const TcpOwnerRow4 OurRow{TcpState::Established, Loopback4, OurPort, Loopback4, ClientPort, OurPid};
const TcpOwnerRow4 ClientRow{TcpState::Established, Loopback4, ClientPort, Loopback4, OurPort, ClientPid};
const TcpOwnerRow4 Listener{TcpState::Listen, Loopback4, OurPort, 0, 0, OurPid};

TcpOwnerRow4 ClientRowIn(std::uint32_t state, std::uint32_t pid = ClientPid) {
    TcpOwnerRow4 row = ClientRow;
    row.state = state;
    row.owningPid = pid;
    return row;
}

// A row in MIB_TCP6ROW_OWNER_PID's fields, both ends with the same scope id.
TcpOwnerRow6 Row6(std::uint32_t state, const Address& local, std::uint32_t localPort, const Address& remote,
                  std::uint32_t remotePort, std::uint32_t pid, std::uint32_t scope = WineLoopbackScope) {
    return {local, scope, localPort, remote, scope, remotePort, state, pid};
}

const TcpOwnerRow6 OurRow6 = Row6(TcpState::Established, V6Loopback, OurPort6, V6Loopback, ClientPort6, OurPid);
const TcpOwnerRow6 ClientRow6 = Row6(TcpState::Established, V6Loopback, ClientPort6, V6Loopback, OurPort6, ClientPid);

struct OwnerCase {
    std::string name;
    LinkEndpoints connection;
    std::vector<TcpOwnerRow4> ipv4Rows;
    std::vector<TcpOwnerRow6> ipv6Rows;
    std::optional<std::uint32_t> owner;
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const OwnerCase& c, std::ostream* out) {
    *out << c.name;
}

class ClientOwnerPidTest : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(ClientOwnerPidTest, NamesTheProcessHoldingTheClientsEnd) {
    const OwnerCase& c = GetParam();
    EXPECT_EQ(ClientOwnerPid(c.connection, c.ipv4Rows, c.ipv6Rows), c.owner);
}

TcpOwnerRow4 WithPorts(TcpOwnerRow4 row, std::uint32_t localPort, std::uint32_t remotePort, std::uint32_t pid) {
    row.localPort = localPort;
    row.remotePort = remotePort;
    row.owningPid = pid;
    return row;
}

TcpOwnerRow4 WithAddresses(TcpOwnerRow4 row, std::uint32_t local, std::uint32_t remote, std::uint32_t pid) {
    row.localAddr = local;
    row.remoteAddr = remote;
    row.owningPid = pid;
    return row;
}

const std::vector<OwnerCase> OwnerCases = {
    // Windows lists both ends of a loopback connection, each with its process.
    {"BothEndsListed", Loopback, {Listener, OurRow, ClientRow}, {}, ClientPid},
    {"BothEndsListedTheOtherWayRound", Loopback, {ClientRow, OurRow, Listener}, {}, ClientPid},
    // Ours is the only end with an owner (wine, when the client is a Linux process): not the client's.
    {"OnlyOurEndHasAnOwner", Loopback, {OurRow, ClientRowIn(TcpState::Established, 0)}, {}, std::nullopt},
    {"OnlyOurEndListed", Loopback, {Listener, OurRow}, {}, std::nullopt},
    {"NothingListed", Loopback, {}, {}, std::nullopt},
    // The client's end once its process let go of it.
    {"ClientEndWaitingOutItsTime", Loopback, {OurRow, ClientRowIn(TcpState::TimeWait)}, {}, std::nullopt},
    {"ClientEndClosed", Loopback, {OurRow, ClientRowIn(TcpState::Closed)}, {}, std::nullopt},
    {"ClientEndBeingDeleted", Loopback, {OurRow, ClientRowIn(TcpState::DeleteTcb)}, {}, std::nullopt},
    // Half closed, by either side: a process still holds the client's socket.
    {"ClientStoppedSending", Loopback, {ClientRowIn(TcpState::FinWait2)}, {}, ClientPid},
    {"WeStoppedSending", Loopback, {ClientRowIn(TcpState::CloseWait)}, {}, ClientPid},
    // A listener on the client's address and port is no end of this connection.
    {"ListenerOnTheClientsPort",
     Loopback,
     {OurRow, {TcpState::Listen, Loopback4, ClientPort, 0, 0, OtherPid}},
     {},
     std::nullopt},
    // The client's address and port towards another server (Windows may give one local port to connections
    // to different places): another process's connection.
    {"ClientPortTowardsAnotherServer",
     Loopback,
     {WithPorts(ClientRow, ClientPort, 0x5000, OtherPid)},
     {},
     std::nullopt},
    {"ClientPortTowardsAnotherServerAndUs",
     Loopback,
     {WithPorts(ClientRow, ClientPort, 0x5000, OtherPid), ClientRow},
     {},
     ClientPid},
    // Another connection of ours with the same ports but the client elsewhere on the loopback (127/8).
    {"ClientAtAnotherLoopbackAddress",
     LoopbackB,
     {WithAddresses(ClientRow, Loopback4, Loopback4, OtherPid)},
     {},
     std::nullopt},
    {"ClientAtAnotherLoopbackAddressAmongOthers",
     LoopbackB,
     {WithAddresses(ClientRow, Loopback4, Loopback4, OtherPid),
      WithAddresses(ClientRow, Loopback4b, Loopback4, ClientPid)},
     {},
     ClientPid},
    // 127.0.0.2 read with its bytes the other way round is 2.0.0.127 (stored 0x7F000002).
    {"AddressReadInTheTablesByteOrder",
     LoopbackB,
     {WithAddresses(ClientRow, 0x7F000002, 0x7F000001, OtherPid),
      WithAddresses(ClientRow, Loopback4b, Loopback4, ClientPid)},
     {},
     ClientPid},
    // The stored values read as plain numbers: ports 44462 and 34957 are in fact 44717 and 36232.
    {"PortsReadInTheTablesByteOrder",
     Loopback,
     {WithPorts(ClientRow, 44462, 34957, OtherPid), ClientRow},
     {},
     ClientPid},
    {"PortsAsPlainNumbersAreAnotherConnection",
     Loopback,
     {WithPorts(ClientRow, 44462, 34957, OtherPid)},
     {},
     std::nullopt},
    // Only the low 16 bits of a port's DWORD are the port.
    {"HighBitsOfThePortsIgnored",
     Loopback,
     {WithPorts(ClientRow, 0xCCCC0000 | ClientPort, 0x12340000 | OurPort, ClientPid)},
     {},
     ClientPid},
    {"OverIpv6WithScopeIds", Loopback6, {}, {OurRow6, ClientRow6}, ClientPid},
    {"OverIpv6OnlyOurEndHasAnOwner",
     Loopback6,
     {},
     {OurRow6, Row6(TcpState::Established, V6Loopback, ClientPort6, V6Loopback, OurPort6, 0)},
     std::nullopt},
    // ::1 is not 127.0.0.1, nor the other way round.
    {"Ipv6ConnectionNotInTheIpv4Table",
     Connection6(V6Loopback, 34957, V6Loopback, 44462),
     {OurRow, ClientRow},
     {},
     std::nullopt},
    {"Ipv4ConnectionNotAnIpv6Loopback",
     Connection4({127, 0, 0, 1}, 44027, {127, 0, 0, 1}, 50254),
     {},
     {OurRow6, ClientRow6},
     std::nullopt},
    {"Ipv6ListenerIsNoEnd",
     Loopback6,
     {},
     {Row6(TcpState::Listen, V6Loopback, ClientPort6, V6Any, 0, OtherPid)},
     std::nullopt},
    // An IPv4 client that reached an IPv6 socket of ours: its own socket is in the IPv4 table.
    {"MappedConnectionFoundInTheIpv4Table", LoopbackMapped, {OurRow, ClientRow}, {}, ClientPid},
    // A dual-stack client socket may be listed with mapped addresses.
    {"Ipv4ConnectionFoundAsMappedRow",
     Loopback,
     {},
     {Row6(TcpState::Established, MappedLoopback, ClientPort, MappedLoopback, OurPort, ClientPid, 0)},
     ClientPid},
    // Two live rows for one end cannot both be right.
    {"TwoOwnersDisagree", Loopback, {ClientRow, ClientRowIn(TcpState::Established, OtherPid)}, {}, std::nullopt},
    {"SameOwnerTwice", Loopback, {ClientRow, ClientRow}, {}, ClientPid},
};

INSTANTIATE_TEST_SUITE_P(Rows, ClientOwnerPidTest, ::testing::ValuesIn(OwnerCases),
                         [](const ::testing::TestParamInfo<OwnerCase>& row) { return row.param.name; });

} // namespace
