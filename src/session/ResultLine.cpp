#include "ResultLine.h"

#include <ResultTexts.h>

#include <cstdint>
#include <cstdio>

namespace {
std::string Hex8(LONG code) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(code));
    return text;
}
} // namespace

std::string ResultCode(LONG code) {
    return Hex8(code) + ": " + ErrorText(static_cast<std::uint32_t>(code));
}

std::string ResultLine(const char* format, LONG code) {
    std::string line = format;
    const std::string hex = Hex8(code);
    const std::string text = ErrorText(static_cast<std::uint32_t>(code));
    if (const auto at = line.find("%1"); at != std::string::npos)
        line.replace(at, 2, hex);
    if (const auto at = line.find("%2"); at != std::string::npos)
        line.replace(at, 2, text);
    return line;
}
