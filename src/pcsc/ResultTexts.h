#pragma once

#include <cstdint>
#include <string>

// English texts for the log panel. Pure functions, safe from any thread.

// PC/SC result code; 0 is "OK", anything unknown "Unknown error code.".
std::string SCardErrorText(std::uint32_t code);

// ISO/IEC 7816-4 status word, SW1 in the high byte.
std::string StatusWordText(std::uint16_t statusWord);

// The C library's message for an error number, trimmed and ending in a full stop;
// "Unknown." where the system has no message of its own.
std::string SystemErrorText(std::uint32_t code);

// Codes from 0x80000000 up are PC/SC results, the rest system error numbers.
std::string ErrorText(std::uint32_t code);
