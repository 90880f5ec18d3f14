#include "HexText.h"

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::vector<std::uint8_t> HexToBytes(std::string_view text) {
    std::vector<int> digits;
    digits.reserve(text.size());
    for (const char c : text) {
        const int value = HexDigitValue(c);
        if (value >= 0)
            digits.push_back(value);
    }
    if (digits.size() % 2 != 0)
        digits.insert(digits.begin(), 0);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(digits[i] << 4 | digits[i + 1]));
    return bytes;
}

std::string BytesToHex(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    if (bytes == nullptr || length == 0)
        return text;
    text.reserve(length * 3 - 1);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0)
            text += ' ';
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string BytesToHex(const std::vector<std::uint8_t>& bytes) {
    return BytesToHex(bytes.data(), bytes.size());
}
