#include "CardCommands.h"

#include <HexText.h>

#include <cstdio>

std::string ReadBinaryCommand(std::uint16_t offset, std::uint8_t length) {
    char text[15];
    std::snprintf(text, sizeof text, "80B0%04X0200%02X", static_cast<unsigned>(offset), static_cast<unsigned>(length));
    return text;
}

std::string_view GetResponsePrefixForAtr(std::span<const std::uint8_t> atr) {
    return atr.size() >= 2 && atr[0] == 0x3B && atr[1] == 0x67 ? OlderCardGetResponsePrefix : GetResponsePrefix;
}

std::string GetResponseCommand(const std::string& waitingBytes, std::string_view prefix) {
    return std::string(prefix) + waitingBytes;
}

bool IsWaitingBytesResponse(const std::string& response) {
    return response.size() == 2;
}

std::string ResponseText(const std::vector<std::uint8_t>& data, std::uint16_t statusWord) {
    if (!data.empty())
        return BytesToHex(data);
    if ((statusWord >> 8) != 0x61)
        return {};
    return BytesToHex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(statusWord & 0xFF)});
}
