#pragma once

#include "ThaiNationalID.h"

#include <string>
#include <vector>

// Response text as SendApdu gives it ("3B 67 00") to raw bytes, one char per byte.
// Pairs start at every third character; a pair that is not hexadecimal gives 0.
std::string HexToText(const std::string& spacedHex);

// Cuts `text` at every `delimiter` into `parts` (emptied first). Parts keep their spaces;
// adjacent delimiters give an empty part; an empty text gives no parts.
void SplitText(char delimiter, const std::string& text, std::vector<std::string>& parts);

// Removes bytes up to and including the space from both ends, as card padding needs.
std::string TrimText(const std::string& text);

// Decodes the response to ReadCommands[index] into the fields that read fills; any
// other index does nothing. Throws CardError on bytes it cannot convert, and then leaves
// `record` as it was.
void DecodeField(int index, const std::string& bytes, ThaiNationalID& record);

// Prefix, first name, the middle name only when there is one, last name.
std::string ComposeFullName(const std::string& prefix, const std::string& first, const std::string& middle,
                            const std::string& last);

// The address as the window shows it on two lines; FullAddress is both joined by a space.
// The alley (Soi) is in neither.
std::string AddressLine1(const ThaiNationalID& record);
std::string AddressLine2(const ThaiNationalID& record);
