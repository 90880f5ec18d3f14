#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// APDUs as text: commands are typed as hex digits, responses shown as spaced pairs.

// The value of one hex digit in either case, -1 for any other character.
int HexDigitValue(char c);

// Reads hex digits in either case; every other character is skipped, and an odd
// count of digits gets a leading 0 ("ABC" gives 0A BC).
std::vector<std::uint8_t> HexToBytes(std::string_view text);

// Upper-case pairs separated by one blank, none at either end ("3B 67 00").
std::string BytesToHex(const std::uint8_t* bytes, std::size_t length);
std::string BytesToHex(const std::vector<std::uint8_t>& bytes);
