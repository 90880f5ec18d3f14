#include "ImageCard.h"

#include <HexText.h>

#include <algorithm>

namespace {

// Commands arrive as unspaced hex text; a malformed one is answered as a card answers
// an APDU it cannot parse.
bool ParseCommand(const std::string& text, std::vector<std::uint8_t>& apdu) {
    if (text.size() % 2 != 0)
        return false;
    apdu.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        apdu.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

} // namespace

ImageCard::ImageCard(std::vector<std::uint8_t> image, bool directAnswers, int shortRead, std::size_t shortReadBytes)
    : m_image(std::move(image)), m_directAnswers(directAnswers), m_shortRead(shortRead),
      m_shortReadBytes(shortReadBytes) {}

bool ImageCard::Send(std::string& response, const std::string& command) {
    std::vector<std::uint8_t> apdu;
    const Answer answer = ParseCommand(command, apdu) ? Process(apdu) : Answer{{}, 0x67, 0x00};
    if (!answer.data.empty())
        response = BytesToHex(answer.data);
    else if (answer.sw1 == 0x61)
        response = BytesToHex({answer.sw2});
    else
        response.clear();
    return true;
}

ImageCard::Answer ImageCard::Process(const std::vector<std::uint8_t>& apdu) {
    if (apdu.size() < 4)
        return {{}, 0x67, 0x00};
    if (apdu[1] == 0xC0)
        return GetResponse(apdu);
    // Any other command drops what was waiting, as on a real card.
    m_pending.clear();
    if (apdu[1] == 0xB0)
        return ReadBinary(apdu);
    return {{}, 0x6D, 0x00};
}

ImageCard::Answer ImageCard::ReadBinary(const std::vector<std::uint8_t>& apdu) {
    // The ID application's form: P1 P2 offset, Lc 02, data 00 length.
    if (apdu.size() != 7 || apdu[0] != 0x80 || apdu[4] != 0x02 || apdu[5] != 0x00 || apdu[6] == 0)
        return {{}, 0x67, 0x00};
    const std::size_t offset = (std::size_t{apdu[2]} << 8) | apdu[3];
    std::size_t length = apdu[6];
    if (offset + length > m_image.size())
        return {{}, 0x6B, 0x00};
    if (m_readBinaryCount++ == m_shortRead)
        length = std::min(length, m_shortReadBytes);
    std::vector<std::uint8_t> data(m_image.begin() + static_cast<std::ptrdiff_t>(offset),
                                   m_image.begin() + static_cast<std::ptrdiff_t>(offset + length));
    if (data.empty())
        return {{}, 0x62, 0x82}; // end of file before any byte
    if (m_directAnswers)
        return {std::move(data), 0x90, 0x00};
    m_pending = std::move(data);
    return {{}, 0x61, static_cast<std::uint8_t>(m_pending.size())};
}

ImageCard::Answer ImageCard::GetResponse(const std::vector<std::uint8_t>& apdu) {
    if (m_pending.empty())
        return {{}, 0x69, 0x85};
    const std::size_t wanted = apdu.size() >= 5 ? (apdu[4] == 0 ? 256 : apdu[4]) : 256;
    if (wanted > m_pending.size())
        return {{}, 0x6C, static_cast<std::uint8_t>(m_pending.size())};
    Answer answer{{m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(wanted)}, 0x90, 0x00};
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(wanted));
    if (!m_pending.empty()) {
        answer.sw1 = 0x61;
        answer.sw2 = static_cast<std::uint8_t>(m_pending.size());
    }
    return answer;
}
