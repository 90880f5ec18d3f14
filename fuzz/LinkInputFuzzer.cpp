// libFuzzer target: what a client of the web link sends. The input is the HTTP request head before the
// handshake, up to and with its blank line; what follows is the client's messages after the handshake,
// separated by NUL bytes. Every head must get one verdict that does not depend on what comes after it,
// and every message one reading that is consistent with itself. Any exception, a broken invariant, a
// crash or a sanitizer report is a finding.
#include "Finding.h"

#include <ClientMessage.h>
#include <RequestHead.h>

#include <QString>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

const char* const FuzzTargetName = "link";

namespace {

constexpr std::uint16_t Port = 47211;
constexpr std::size_t MaxHeadBytes = 8192;    // WebLinkServer::MaxRequestBytes
constexpr std::size_t MaxMessageBytes = 4096; // WebLinkServer::MaxMessageBytes: longer ones close the client

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

void CheckHead(std::string_view head) {
    const RequestVerdict verdict = CheckRequestHead(head, Port, MaxHeadBytes);
    const bool ended = head.find("\r\n\r\n") != std::string_view::npos;
    switch (verdict) {
    case RequestVerdict::Incomplete:
        Require(!ended, "a head that has ended was taken as incomplete");
        Require(head.size() <= MaxHeadBytes, "a head over the limit was waited for");
        break;
    case RequestVerdict::TooLarge:
        Require(head.size() >= MaxHeadBytes, "a head within the limit was refused as too large");
        break;
    case RequestVerdict::Accept: {
        Require(ended, "a head that has not ended was accepted");
        const std::string lower = Lower(head.substr(0, head.find("\r\n\r\n")));
        const std::string port = ":" + std::to_string(Port);
        Require(lower.find("127.0.0.1" + port) != std::string::npos ||
                    lower.find("localhost" + port) != std::string::npos,
                "a head without our host and port was accepted");
        Require(head.find("GET") != std::string_view::npos && head.find(" / ") != std::string_view::npos,
                "a head that is not a GET of / was accepted");
        break;
    }
    case RequestVerdict::BadRequest:
        // The parser may refuse a request line it cannot take before the head has ended.
        break;
    case RequestVerdict::ForeignHost:
    case RequestVerdict::NotFound:
        Require(ended, "a head that has not ended was refused for its content");
        break;
    }
    Require((*RefusalStatus(verdict) == '\0') ==
                (verdict == RequestVerdict::Incomplete || verdict == RequestVerdict::Accept),
            "a refusal without a status, or a status without a refusal");
    // Bytes after the end of the head are the WebSocket's: they never change the verdict.
    if (ended && verdict != RequestVerdict::TooLarge) {
        std::string longer(head);
        longer += "GET /other HTTP/1.1\r\nHost: rebound.example\r\n\r\n";
        Require(CheckRequestHead(longer, Port, MaxHeadBytes) == verdict, "bytes after the head changed its verdict");
    }
}

void CheckMessage(std::string_view bytes) {
    if (bytes.size() > MaxMessageBytes)
        return;
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const ClientMessage message = ParseClientMessage(text);
    const bool malformed = message.kind == ClientMessage::Kind::Malformed;
    Require(malformed == message.error.startsWith(QStringLiteral("malformed JSON: ")),
            "a malformed message without its error text, or an error text for a good one");
    Require(message.kind == ClientMessage::Kind::Auth || message.token.isEmpty(),
            "a token read from a message that is not auth");
    Require(message.kind == ClientMessage::Kind::Prove || message.nonce.isEmpty(),
            "a nonce read from a message that is not prove");
    const ClientMessage again = ParseClientMessage(text);
    Require(again.kind == message.kind && again.token == message.token && again.nonce == message.nonce &&
                again.error == message.error,
            "the same message read twice reads differently");
}

void Run(std::string_view input) {
    const std::size_t end = input.find("\r\n\r\n");
    const std::size_t headSize = end == std::string_view::npos ? input.size() : end + 4;
    CheckHead(input.substr(0, headSize));
    std::string_view rest = input.substr(headSize);
    while (!rest.empty()) {
        const std::size_t nul = rest.find('\0');
        CheckMessage(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return RunGuarded([&] { Run(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
