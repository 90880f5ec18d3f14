// libFuzzer target: the read of a card whose answers are the fuzzer's, at the PC/SC level. The three steps
// of a read (identify, the seven data reads, the photograph's chunks) run as the card worker runs them:
// through CardExchange, TPCSCReader::Transmit and the binding's table, which has opened a fake PC/SC library
// that hands each command to this file. The input decides every answer's bytes and status word, or that
// the exchange fails (fuzz/AnswerScript.h). Each step must end after a bounded number of commands, send
// only the commands of the read, send nothing after a failed exchange, and hand back a record and a
// photograph that are whole or untouched. Any exception but CardError, a broken invariant, a crash or a
// sanitizer report is a finding.
#include "AnswerScript.h"
#include "Finding.h"
#include "FuzzText.h"

#include "CardCommands.h"
#include "CardDisplay.h"
#include "CardError.h"
#include "CardExchange.h"
#include "CardReader.h"
#include "HexText.h"
#include "PCSCRaw.h"
#include "PCSCReader.h"
#include "PhotoReader.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

const char* const FuzzTargetName = "answers";

namespace {

// What the fake's SCardTransmit hands a failed exchange back with.
constexpr std::array<LONG, 8> TransmitFailures = {
    static_cast<LONG>(SCARD_W_REMOVED_CARD),        static_cast<LONG>(SCARD_W_RESET_CARD),
    static_cast<LONG>(SCARD_E_NO_SMARTCARD),        static_cast<LONG>(SCARD_E_TIMEOUT),
    static_cast<LONG>(SCARD_E_NOT_TRANSACTED),      static_cast<LONG>(SCARD_F_COMM_ERROR),
    static_cast<LONG>(SCARD_E_INSUFFICIENT_BUFFER), static_cast<LONG>(SCARD_E_INVALID_HANDLE),
};

// The card of the current input.
struct Card {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::vector<std::uint8_t> last; // the last answer given
    LONG lastFailure = SCARD_S_SUCCESS;
    std::string_view getResponsePrefix = GetResponsePrefix;
    int commands = 0; // of the step running
};
Card card;

std::vector<std::uint8_t> Bytes(std::string_view hex) {
    return HexToBytes(hex);
}

bool IsReadCommand(const std::vector<std::uint8_t>& command) {
    if (std::any_of(SelectCommands.begin(), SelectCommands.end(), [&](auto c) { return command == Bytes(c); }))
        return true;
    if (std::any_of(ReadCommands.begin(), ReadCommands.end(), [&](auto c) { return command == Bytes(c); }))
        return true;
    for (std::size_t chunk = 0; chunk < PhotoChunkCount; ++chunk)
        if (command == Bytes(PhotoChunkCommand(chunk)))
            return true;
    // GET RESPONSE: the prefix of this card's generation and the count the card gave.
    const std::vector<std::uint8_t> prefix = Bytes(card.getResponsePrefix);
    return command.size() == prefix.size() + 1 && std::equal(prefix.begin(), prefix.end(), command.begin());
}

std::uint8_t Next() {
    return card.at < card.size ? card.data[card.at++] : 0;
}

// The next answer of the script; false when it says the exchange fails.
bool NextAnswer() {
    if (card.at >= card.size)
        return card.lastFailure == SCARD_S_SUCCESS;
    const std::uint8_t form = Next();
    std::size_t length = form;
    if (form == AnswerScript::RepeatForm)
        return card.lastFailure == SCARD_S_SUCCESS;
    card.lastFailure = SCARD_S_SUCCESS;
    if (form == AnswerScript::FailForm) {
        card.lastFailure = TransmitFailures[Next() % TransmitFailures.size()];
        return false;
    }
    if (form == AnswerScript::LongForm) {
        length = std::size_t{Next()} << 8;
        length |= Next();
    }
    const std::size_t given = std::min(length, card.size - card.at);
    card.last.assign(card.data + card.at, card.data + card.at + given);
    card.last.resize(length, 0);
    card.at += given;
    return true;
}

LONG Transmit(const BYTE* command, DWORD commandLength, BYTE* answer, DWORD* answerLength) {
    ++card.commands;
    const std::vector<std::uint8_t> sent(command, command + commandLength);
    if (!IsReadCommand(sent))
        Finding("a command that is not the read's was sent: " + BytesToHex(sent));
    if (!NextAnswer())
        return card.lastFailure;
    // As pcsc-lite: an answer that does not fit is not cut, it is refused with the length it needs.
    if (card.last.size() > *answerLength) {
        *answerLength = static_cast<DWORD>(card.last.size());
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    if (!card.last.empty())
        std::memcpy(answer, card.last.data(), card.last.size());
    *answerLength = static_cast<DWORD>(card.last.size());
    return SCARD_S_SUCCESS;
}

// The binding with the fake library loaded, and the worker's reader for its one card, connected.
TPCSCReader& Reader() {
    static TPCSCReader* reader = [] {
        void* fake = dlopen(VELUNAR_FUZZ_PCSC, RTLD_NOW | RTLD_LOCAL);
        Require(fake != nullptr, "the fake PC/SC library does not open");
        using SetTransmit = void (*)(decltype(&Transmit));
        const auto set = reinterpret_cast<SetTransmit>(dlsym(fake, "FuzzReaderSetTransmit"));
        Require(set != nullptr, "the fake PC/SC library has no FuzzReaderSetTransmit");
        set(&Transmit);
        static TPCSCRaw raw(VELUNAR_FUZZ_PCSC);
        Require(raw.Load(), "the binding does not load the fake PC/SC library");
        static TPCSCReader made("Fuzz Reader 00 00", raw);
        Require(made.Connect(SCARD_SHARE_SHARED) == SCARD_S_SUCCESS, "the fake card does not connect");
        return &made;
    }();
    return *reader;
}

// A step's exchange that also notices a command sent after one failed.
struct Step {
    explicit Step(bool stopsAtFailure) : m_stopsAtFailure(stopsAtFailure) { card.commands = 0; }

    SendApduFn Sender() {
        return [this](std::string& response, const std::string& command) {
            if (m_failed && m_stopsAtFailure)
                Finding("a command was sent after an exchange failed: " + command);
            const std::string before = response;
            const bool ok = m_exchange.Send(response, command);
            if (!ok && response != before)
                Finding("a failed exchange changed the response");
            m_failed = m_failed || !ok;
            return ok;
        };
    }
    bool Failed() const { return m_failed; }
    const CardExchange& Exchange() const { return m_exchange; }

private:
    std::atomic<bool> m_cancelled{false};
    CardExchange m_exchange{Reader(), m_cancelled};
    const bool m_stopsAtFailure;
    bool m_failed = false;
};

void RequireClearError(const std::string& message, const char* where) {
    if (message.empty())
        Finding(std::string(where) + ": an error without a message");
    if (!FuzzText::IsUtf8(message))
        Finding(std::string(where) + ": an error that is not UTF-8: \"" + FuzzText::Printable(message) + "\"");
}

void RequireBound(int limit, const char* step) {
    if (card.commands > limit)
        Finding(std::string(step) + " sent " + std::to_string(card.commands) + " commands, more than " +
                std::to_string(limit));
}

void Identify() {
    // Each identifier is tried, also after a failed exchange: a card may refuse one and know the next.
    Step step(false);
    const int type = IdentifyCard(step.Sender());
    Require(type >= UnknownCardType && type < static_cast<int>(CardTypeNames.size()), "an unknown card type");
    RequireBound(static_cast<int>(SelectCommands.size()), "identification");
}

void ReadData() {
    Step step(true);
    ThaiNationalID record;
    record.CID = "\x01previous";
    const ThaiNationalID previous = record;
    bool read = false;
    bool threw = false;
    try {
        read = ReadCardFields(step.Sender(), record, card.getResponsePrefix);
    } catch (const CardError& e) {
        threw = true;
        RequireClearError(e.what(), "ReadCardFields");
    }
    RequireBound(static_cast<int>(2 * ReadCommands.size()), "the data reads");
    Require(step.Failed() == step.Exchange().Error.has_value(), "the exchange's error is not its first failure");
    // Bad data is only known from an answer that came: it cannot follow a failed exchange.
    Require(threw ? !step.Failed() : read == !step.Failed(), "ReadCardFields and the exchanges disagree");
    if (!read) {
        Require(record == previous, "a read that failed changed the record");
        return;
    }
#ifdef VELUNAR_FUZZ_STRICT_TEXT
    for (const FuzzText::TextField& field : FuzzText::ReadFields)
        if (!FuzzText::IsUtf8(record.*field.member))
            Finding(std::string(field.name) + " is not UTF-8: \"" + FuzzText::Printable(record.*field.member) + "\"");
#endif
    try {
        MakeCardDisplay(record, DisplayOptions{}, ClockReading{{2024, 6, 15}, 9, 30});
    } catch (const CardError& e) {
        RequireClearError(e.what(), "MakeCardDisplay");
    }
}

void ReadPhoto() {
    Step step(true);
    const std::vector<std::uint8_t> untouched = {0x01, 0x02};
    std::vector<std::uint8_t> photo = untouched;
    int lastPosition = 0;
    const PhotoReadResult result = ReadCardPhoto(
        step.Sender(), photo,
        [&lastPosition](int position) {
            Require(position == lastPosition + 1 && position <= static_cast<int>(PhotoChunkCount),
                    "the photograph's progress is out of order");
            lastPosition = position;
        },
        card.getResponsePrefix);
    RequireBound(static_cast<int>(2 * PhotoChunkCount), "the photograph's reads");
    Require((result.Status == PhotoReadStatus::ExchangeFailed) == step.Failed(),
            "the photograph's status does not say whether an exchange failed");
    if (!result.Ok()) {
        Require(photo == untouched, "a photograph that failed changed what it was given");
        if (result.Error.rfind("Read picture failed: ", 0) != 0)
            Finding("the photograph's error is \"" + FuzzText::Printable(result.Error) + "\"");
        return;
    }
    Require(photo.size() == PhotoAreaLength, "a whole photograph is not the photo area's size");
    const std::string problem = PhotoPictureProblem(photo);
    Require(problem.empty() || problem.rfind("Read picture failed: ", 0) == 0, "an odd photograph problem");
}

void Run(const std::uint8_t* data, std::size_t size) {
    card = Card{};
    card.data = data;
    card.size = size;
    const std::uint8_t flags = Next();
    if ((flags & AnswerScript::OlderCardFlag) != 0) {
        const std::uint8_t olderAtr[] = {0x3B, 0x67, 0x00};
        card.getResponsePrefix = GetResponsePrefixForAtr(olderAtr);
    }
    // Every step runs, whatever the one before gave: the photograph's reads do not depend on the data's,
    // and an input that had to pass for an ID card with seven sound fields first would seldom reach them.
    Identify();
    ReadData();
    ReadPhoto();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return RunGuarded([&] { Run(data, size); });
}
