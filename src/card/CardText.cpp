#include "CardText.h"

#include <array>

namespace {

// 0x80 to 0x9F: only a few positions carry characters; the rest map to themselves.
constexpr std::array<char32_t, 32> HighControlBlock = {
    0x20AC, 0x0081, 0x0082, 0x0083, 0x0084, 0x2026, 0x0086, 0x0087, //
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, //
};

char32_t CodePoint874(unsigned char byte) {
    if (byte < 0x80)
        return byte;
    if (byte < 0xA0)
        return HighControlBlock[byte - 0x80u];
    if ((byte >= 0xA1 && byte <= 0xDA) || (byte >= 0xDF && byte <= 0xFB))
        return 0x0E00u + (byte - 0xA0u);
    // 0xA0 is the no-break space, which is U+00A0; the undefined ones stay themselves too.
    return byte;
}

// Every character of the code page lies in the Basic Multilingual Plane: three bytes at most.
void AppendUtf8(std::string& text, char32_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

std::string CardText(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (char byte : bytes)
        AppendUtf8(text, CodePoint874(static_cast<unsigned char>(byte)));
    return text;
}
