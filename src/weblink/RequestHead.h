#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the link makes of the HTTP request that comes before the WebSocket handshake. The head is read by
// Beast's HTTP parser; what is ours is the choice of the requests the link answers. Only Accept lets the
// handshake go on; the others name the answer to refuse with.
enum class RequestVerdict {
    Incomplete,  // the head has not ended yet: wait for more
    Accept,      // one GET of "/" with exactly one Host, and that Host is 127.0.0.1:<port> or localhost:<port>
    BadRequest,  // not an HTTP/1 request the parser takes, not a GET, or no Host, or more than one
    ForeignHost, // another Host: a page whose name was pointed at 127.0.0.1 still sends its own name
    NotFound,    // another path
    TooLarge,    // more than maxBytes without the end of the head
};

// The parts of a parsed head the choice looks at.
struct RequestFields {
    std::string_view method;
    std::string_view target;
    unsigned version = 0; // 11 for HTTP/1.1
    std::vector<std::string_view> hosts;
};

RequestVerdict CheckRequestFields(const RequestFields& request, std::uint16_t port);

// The whole check on the bytes received so far, as the link makes it each time more have arrived. On
// Accept, origin (when given) receives the request's Origin, empty when it has none.
RequestVerdict CheckRequestHead(std::string_view received, std::uint16_t port, std::size_t maxBytes,
                                std::string* origin = nullptr);

// The HTTP status line's text for a refusal ("403 Forbidden"); empty for Incomplete and Accept.
const char* RefusalStatus(RequestVerdict verdict);
