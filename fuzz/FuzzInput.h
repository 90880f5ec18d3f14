#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How a fuzz input becomes a card. The first ImageSize bytes are the card's file from
// offset 0 (a shorter input is padded with spaces, as card text areas are; anything past
// the two control bytes is ignored). Whole images keep the corpus meaningful: every seed
// is a real card, and a reproducer can be inserted into the virtual reader as it is.
namespace FuzzInput {

constexpr std::size_t ImageSize = 0x1627;

// Bit 0 set: the card answers READ BINARY with the data at once (T=1 style); clear or
// missing: it answers 61xx and hands the data over with GET RESPONSE (T=0 style).
constexpr std::size_t ModeOffset = ImageSize;
constexpr std::uint8_t DirectAnswerBit = 0x01;

// Zero or missing: every read is answered in full. Otherwise the low three bits, 1 to 7,
// pick the READ BINARY (first to seventh) that comes back short, and the upper five bits
// how many data bytes it still carries (0 to 31), as a card with a damaged file would.
constexpr std::size_t ShortReadOffset = ImageSize + 1;

constexpr std::size_t MaxSize = ImageSize + 2;

constexpr std::uint8_t ShortReadByte(int readNumber, int keptBytes) {
    return static_cast<std::uint8_t>((keptBytes << 3) | (readNumber + 1));
}

struct Decoded {
    std::vector<std::uint8_t> image;
    bool directAnswers = false;
    int shortRead = -1; // index of the READ BINARY that comes back short, or -1
    std::size_t shortReadBytes = 0;
};

inline Decoded Decode(const std::uint8_t* data, std::size_t size) {
    Decoded input;
    input.image.assign(data, data + (size < ImageSize ? size : ImageSize));
    input.image.resize(ImageSize, ' ');
    if (size > ModeOffset)
        input.directAnswers = (data[ModeOffset] & DirectAnswerBit) != 0;
    if (size > ShortReadOffset && (data[ShortReadOffset] & 0x07) != 0) {
        input.shortRead = (data[ShortReadOffset] & 0x07) - 1;
        input.shortReadBytes = data[ShortReadOffset] >> 3;
    }
    return input;
}

} // namespace FuzzInput
