#pragma once

#include <optional>
#include <string>

class QTcpSocket;

// The user accounts at the two ends of a connection to the link, named as the system names them (on
// Linux the user id in decimal). The server compares them and nothing else: another system brings its
// own PeerCredentials file.

// The account this program runs as.
std::string OwnAccount();

// The account whose process holds the client end of a TCP connection this program accepted on the
// loopback; nothing when it cannot be found (the client has gone, or the system would not say).
std::optional<std::string> PeerAccount(const QTcpSocket& socket);
