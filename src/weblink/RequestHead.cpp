#include "RequestHead.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <string>

namespace http = boost::beast::http;

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

} // namespace

RequestVerdict CheckRequestFields(const RequestFields& request, std::uint16_t port) {
    if (request.method != "GET" || request.version < 10)
        return RequestVerdict::BadRequest;
    // Two Hosts could be read one way here and the other way by whoever reads the head next.
    if (request.hosts.size() != 1)
        return RequestVerdict::BadRequest;
    const std::string host = Lower(request.hosts.front());
    const std::size_t colon = host.rfind(':');
    const std::string_view name = std::string_view(host).substr(0, colon);
    if (colon == std::string::npos || host.compare(colon + 1, std::string::npos, std::to_string(port)) != 0 ||
        (name != "127.0.0.1" && name != "localhost"))
        return RequestVerdict::ForeignHost;
    if (request.target != "/")
        return RequestVerdict::NotFound;
    return RequestVerdict::Accept;
}

RequestVerdict CheckRequestHead(std::string_view received, std::uint16_t port, std::size_t maxBytes,
                                std::string* origin) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(maxBytes));
    boost::beast::error_code error;
    std::size_t used = 0;
    while (!parser.is_header_done()) {
        const std::size_t taken =
            parser.put(boost::asio::buffer(received.data() + used, received.size() - used), error);
        used += taken;
        if (error == http::error::need_more) {
            if (used < received.size() && taken > 0)
                continue;
            if (received.size() >= maxBytes)
                return RequestVerdict::TooLarge;
            // The parser asks for more of a line that is too short to be what it must be ("GET / H"), even
            // when the head has ended: no more bytes can mend it.
            const std::size_t end = received.find("\r\n\r\n");
            return end != std::string_view::npos && end + 4 <= maxBytes ? RequestVerdict::BadRequest
                                                                        : RequestVerdict::Incomplete;
        }
        if (error == http::error::header_limit)
            return RequestVerdict::TooLarge;
        if (error)
            return RequestVerdict::BadRequest;
    }
    const auto& head = parser.get();
    RequestFields fields{head.method_string(), head.target(), head.version(), {}};
    for (const auto& field : head) {
        if (field.name() == http::field::host)
            fields.hosts.push_back(field.value());
    }
    const RequestVerdict verdict = CheckRequestFields(fields, port);
    if (verdict == RequestVerdict::Accept && origin != nullptr) {
        const auto found = head.find(http::field::origin);
        *origin = found == head.end() ? std::string() : std::string(found->value());
    }
    return verdict;
}

const char* RefusalStatus(RequestVerdict verdict) {
    switch (verdict) {
    case RequestVerdict::BadRequest:
        return "400 Bad Request";
    case RequestVerdict::ForeignHost:
        return "403 Forbidden";
    case RequestVerdict::NotFound:
        return "404 Not Found";
    case RequestVerdict::TooLarge:
        return "431 Request Header Fields Too Large";
    case RequestVerdict::Incomplete:
    case RequestVerdict::Accept:
        break;
    }
    return "";
}
