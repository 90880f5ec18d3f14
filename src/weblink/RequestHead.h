#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// What the link makes of the HTTP request that comes before the WebSocket handshake, from the bytes
// received so far. Only Accept lets the handshake go on; the others name the answer to refuse with.
enum class RequestVerdict {
    Incomplete,  // the head has not ended yet: wait for more
    Accept,      // one GET of "/" with exactly one Host, and that Host is 127.0.0.1:<port> or localhost:<port>
    BadRequest,  // not one GET request line, or no Host, or more than one
    ForeignHost, // another Host: a page whose name was pointed at 127.0.0.1 still sends its own name
    NotFound,    // another path
    TooLarge,    // more than maxBytes without the end of the head
};

RequestVerdict CheckRequestHead(std::string_view received, std::uint16_t port, std::size_t maxBytes);

// The HTTP status line's text for a refusal ("403 Forbidden"); empty for Incomplete and Accept.
const char* RefusalStatus(RequestVerdict verdict);
