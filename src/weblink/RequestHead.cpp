#include "RequestHead.h"

#include <string>
#include <vector>

namespace {

// The blanks QByteArray::trimmed() takes off, which the WebSocket server's own reading of the head uses too.
bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && Blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

RequestVerdict CheckRequestHead(std::string_view received, std::uint16_t port, std::size_t maxBytes) {
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return received.size() > maxBytes ? RequestVerdict::TooLarge : RequestVerdict::Incomplete;
    if (end > maxBytes)
        return RequestVerdict::TooLarge;
    const std::vector<std::string_view> lines = Split(received.substr(0, end), '\n');

    const std::vector<std::string_view> request = Split(Trimmed(lines.front()), ' ');
    if (request.size() != 3 || request[0] != "GET" || request[2].substr(0, 7) != "HTTP/1.")
        return RequestVerdict::BadRequest;
    std::string host;
    int hosts = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = Trimmed(lines[i]);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0 && Lower(Trimmed(line.substr(0, colon))) == "host") {
            host = Lower(Trimmed(line.substr(colon + 1)));
            ++hosts;
        }
    }
    // Two Hosts could be read one way here and the other way by whoever reads the head next.
    if (hosts != 1)
        return RequestVerdict::BadRequest;
    const std::string suffix = ":" + std::to_string(port);
    if (host != "127.0.0.1" + suffix && host != "localhost" + suffix)
        return RequestVerdict::ForeignHost;
    if (request[1] != "/")
        return RequestVerdict::NotFound;
    return RequestVerdict::Accept;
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
