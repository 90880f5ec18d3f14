#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A Thai ID card in memory, answering the program's APDUs the way the reader layer hands
// them up: spaced upper-case hex of the data, or the two hex digits of SW2 after 61xx, or
// nothing for any other status word. The exchange itself never fails.
class ImageCard {
public:
    // shortRead: index (0-based, in arrival order) of the READ BINARY that returns only
    // `shortReadBytes` bytes of what was asked for; -1 for none.
    ImageCard(std::vector<std::uint8_t> image, bool directAnswers, int shortRead = -1, std::size_t shortReadBytes = 0);

    bool Send(std::string& response, const std::string& command);

    int ReadBinaryCount() const { return m_readBinaryCount; }

private:
    struct Answer {
        std::vector<std::uint8_t> data;
        std::uint8_t sw1 = 0x90;
        std::uint8_t sw2 = 0x00;
    };

    Answer Process(const std::vector<std::uint8_t>& apdu);
    Answer ReadBinary(const std::vector<std::uint8_t>& apdu);
    Answer GetResponse(const std::vector<std::uint8_t>& apdu);

    const std::vector<std::uint8_t> m_image;
    const bool m_directAnswers;
    const int m_shortRead;
    const std::size_t m_shortReadBytes;
    int m_readBinaryCount = 0;
    std::vector<std::uint8_t> m_pending; // what a 61xx announced
};
