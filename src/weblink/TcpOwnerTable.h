#pragma once

#include "PeerCredentials.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// Windows' TCP tables with owners (GetExtendedTcpTable, TCP_TABLE_OWNER_PID_ALL), and which of their rows
// is the client's end of a connection the link accepted. Plain C++ so that the choice is tested on every
// system; PeerCredentialsWindows.cpp only copies the rows in and asks for the account of the answer.

// The values of a row's state (MIB_TCP_STATE).
namespace TcpState {
constexpr std::uint32_t Closed = 1;
constexpr std::uint32_t Listen = 2;
constexpr std::uint32_t SynSent = 3;
constexpr std::uint32_t SynReceived = 4;
constexpr std::uint32_t Established = 5;
constexpr std::uint32_t FinWait1 = 6;
constexpr std::uint32_t FinWait2 = 7;
constexpr std::uint32_t CloseWait = 8;
constexpr std::uint32_t Closing = 9;
constexpr std::uint32_t LastAck = 10;
constexpr std::uint32_t TimeWait = 11;
constexpr std::uint32_t DeleteTcb = 12;
} // namespace TcpState

// MIB_TCPROW_OWNER_PID field for field, values as the table holds them: an address is in network byte
// order as stored (127.0.0.1 reads 0x0100007F on a little-endian machine), a port is in network byte
// order in the low 16 bits of its DWORD, and the high 16 bits may hold anything.
struct TcpOwnerRow4 {
    std::uint32_t state = 0;
    std::uint32_t localAddr = 0;
    std::uint32_t localPort = 0;
    std::uint32_t remoteAddr = 0;
    std::uint32_t remotePort = 0;
    std::uint32_t owningPid = 0;
};

// MIB_TCP6ROW_OWNER_PID field for field, in the same way.
struct TcpOwnerRow6 {
    std::array<std::uint8_t, 16> localAddr{};
    std::uint32_t localScopeId = 0;
    std::uint32_t localPort = 0;
    std::array<std::uint8_t, 16> remoteAddr{};
    std::uint32_t remoteScopeId = 0;
    std::uint32_t remotePort = 0;
    std::uint32_t state = 0;
    std::uint32_t owningPid = 0;
};

// The process id that holds the client's end of the connection: the row whose local end is the client's
// address and port and whose remote end is ours, in a state a process holds, with an owner other than 0.
// Rows of either table may name it (a dual-stack socket's IPv4 connection may be listed with mapped
// addresses). Nothing when there is no such row, or when such rows name different processes.
std::optional<std::uint32_t> ClientOwnerPid(const LinkEndpoints& connection, std::span<const TcpOwnerRow4> ipv4Rows,
                                            std::span<const TcpOwnerRow6> ipv6Rows);
