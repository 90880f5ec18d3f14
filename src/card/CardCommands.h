#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// SELECT by name of each application we recognise; the index is the card type it proves.
inline constexpr std::array<std::string_view, 3> SelectCommands = {
    "00A4040008A000000054480001", // Thai national ID
    "00A4040007A0000000031010",   // VISA
    "00A4040007A0000000041010",   // MASTER
};

inline constexpr std::array<std::string_view, 3> CardTypeNames = {
    "บัตรประชาชนไทย",
    "บัตร VISA Card",
    "บัตร MASTER Card",
};

inline constexpr int UnknownCardType = -1;
inline constexpr int ThaiIDCardType = 0;

// Step 2's reads, in the order they are sent; the index is also the decoder's field index.
inline constexpr std::array<std::string_view, 7> ReadCommands = {
    "80B00000020004", // 0x0000, 4: version
    "80B0000402000D", // 0x0004, 13: citizen number
    "80B000110200D1", // 0x0011, 209: Thai and English names, birth date, sex
    "80B0161902000E", // 0x1619, 14: card number
    "80B015790200A0", // 0x1579, 160: address
    "80B000E2020085", // 0x00E2, 133: request number, place of issue
    "80B00167020012", // 0x0167, 18: issue and expiry dates, religion
};

inline constexpr std::string_view GetResponsePrefix = "00C00000";
// Cards of the older generation answer GET RESPONSE only with P2 = 01.
inline constexpr std::string_view OlderCardGetResponsePrefix = "00C00001";

// The GET RESPONSE prefix the card with this ATR answers: the older generation is told by an
// ATR beginning 3B 67; every other card, and an ATR too short to tell, takes the usual one.
std::string_view GetResponsePrefixForAtr(std::span<const std::uint8_t> atr);

// The ID application's READ BINARY: offset in P1 P2, and the length as the data field
// "00 nn" (Lc 02) rather than as Le.
std::string ReadBinaryCommand(std::uint16_t offset, std::uint8_t length);

// GET RESPONSE for the two hex digits that a 61xx answer left (they become Le).
std::string GetResponseCommand(const std::string& waitingBytes, std::string_view prefix = GetResponsePrefix);

// A response of exactly two characters is the SW2 of a 61xx answer.
bool IsWaitingBytesResponse(const std::string& response);

// A card's answer in the form the read sequence takes: the data as spaced hex pairs; without
// data, the count of a 61xx status as two hex digits; otherwise empty.
std::string ResponseText(const std::vector<std::uint8_t>& data, std::uint16_t statusWord);
