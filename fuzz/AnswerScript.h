#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How a fuzz input becomes what a card answers at the PC/SC level, one answer per command in the order the
// commands are sent, whatever they are. The first byte holds flags; then each answer starts with a form byte:
//   0x00..0xFC  that many bytes follow: the whole answer as SCardTransmit hands it up, status word last
//               (0 or 1 byte is an answer too short to hold one)
//   0xFD        two bytes (big-endian) give the length, then the answer's bytes; where the input ends
//               first, the rest is zeros (an answer longer than any card's, up to the reader's buffer)
//   0xFE        the exchange fails: the next byte picks the result code (TransmitFailures)
//   0xFF        the same answer as the command before got
// Once the input is used up, every further command gets the last answer again: a card that keeps saying
// 61xx says it for ever.
namespace AnswerScript {

// Flag: the card's ATR begins 3B 67, so the read sends the older generation's GET RESPONSE.
constexpr std::uint8_t OlderCardFlag = 0x01;

constexpr std::uint8_t MaxShortForm = 0xFC;
constexpr std::uint8_t LongForm = 0xFD;
constexpr std::uint8_t FailForm = 0xFE;
constexpr std::uint8_t RepeatForm = 0xFF;

// The form of an answer of `answer.size()` bytes (up to MaxShortForm), followed by the bytes.
inline void AppendAnswer(std::vector<std::uint8_t>& script, const std::vector<std::uint8_t>& answer) {
    script.push_back(static_cast<std::uint8_t>(answer.size()));
    script.insert(script.end(), answer.begin(), answer.end());
}

} // namespace AnswerScript
