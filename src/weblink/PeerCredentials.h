#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The two ends of a TCP connection the link accepted on the loopback, as the system's tables name them.
struct LinkEndpoints {
    bool ipv6 = false;
    // Network byte order; an IPv4 address takes the first four bytes and the rest stay zero.
    std::array<std::uint8_t, 16> localAddress{};
    std::array<std::uint8_t, 16> peerAddress{};
    // Host byte order.
    std::uint16_t localPort = 0;
    std::uint16_t peerPort = 0;
};

// The user accounts at the two ends of a connection to the link, named as the system names them (on
// Linux the user id in decimal, on Windows the user's SID as text). The server compares them and nothing
// else: each system brings its own PeerCredentials file.

// The account this program runs as.
std::string OwnAccount();

// The account whose process holds the client end of a TCP connection this program accepted on the
// loopback; nothing when it cannot be found (the client has gone, or the system would not say).
std::optional<std::string> PeerAccount(const LinkEndpoints& connection);
