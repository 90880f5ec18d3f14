#include "CardCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The card map: where each of step 2's reads lies and how long it is.
struct MapEntry {
    std::uint16_t offset;
    std::uint8_t length;
};

constexpr MapEntry CardMap[] = {{0x0000, 4},   {0x0004, 13},  {0x0011, 209}, {0x1619, 14},
                                {0x1579, 160}, {0x00E2, 133}, {0x0167, 18}};

TEST(CardCommands, ReadCommandsMatchTheCardMap) {
    ASSERT_EQ(ReadCommands.size(), std::size(CardMap));
    for (std::size_t i = 0; i < ReadCommands.size(); ++i)
        EXPECT_EQ(ReadBinaryCommand(CardMap[i].offset, CardMap[i].length), ReadCommands[i]) << "read " << i;
}

TEST(CardCommands, ReadBinaryUsesUpperCaseHexForTheWholeRange) {
    EXPECT_EQ(ReadBinaryCommand(0xABCD, 0xFF), "80B0ABCD0200FF");
    EXPECT_EQ(ReadBinaryCommand(0x017B, 0), "80B0017B020000");
}

TEST(CardCommands, GetResponseTakesTheWaitingBytesAsLe) {
    EXPECT_EQ(GetResponseCommand("D1"), "00C00000D1");
    EXPECT_EQ(GetResponseCommand("0A", OlderCardGetResponsePrefix), "00C000010A");
    EXPECT_TRUE(IsWaitingBytesResponse("0A"));
    EXPECT_FALSE(IsWaitingBytesResponse(""));
    EXPECT_FALSE(IsWaitingBytesResponse("3B 67"));
}

// The GET RESPONSE prefix is told by the ATR's first two bytes alone.
TEST(CardCommands, GetResponsePrefixFollowsTheAtr) {
    struct Case {
        const char* label;
        std::vector<std::uint8_t> atr;
        std::string_view prefix;
    };
    const Case cases[] = {
        {"older generation", {0x3B, 0x67, 0x00, 0x00, 0x2D, 0x20, 0x36, 0x00, 0x00, 0x78, 0x90}, "00C00001"},
        {"3B 67 and nothing more", {0x3B, 0x67}, "00C00001"},
        {"TH NID 10, T=0",
         {0x3B, 0x79, 0x18, 0x00, 0x00, 0x54, 0x48, 0x20, 0x4E, 0x49, 0x44, 0x20, 0x31, 0x30},
         "00C00000"},
        {"TH NID 6", {0x3B, 0x68, 0x00, 0x00, 0x54, 0x48, 0x20, 0x4E, 0x49, 0x44, 0x20, 0x36}, "00C00000"},
        {"TH NID, T=1", {0x3B, 0x89, 0x01, 0x54, 0x48, 0x20, 0x4E, 0x49, 0x44, 0x20, 0x31, 0x30, 0x8A}, "00C00000"},
        {"nibbles swapped", {0x3B, 0x76, 0x00, 0x00}, "00C00000"},
        {"inverse convention", {0x3F, 0x67, 0x00, 0x00}, "00C00000"},
        {"3B 67 further on", {0x3B, 0x6E, 0x3B, 0x67}, "00C00000"},
        {"one byte", {0x3B}, "00C00000"},
        {"empty", {}, "00C00000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetResponsePrefixForAtr(c.atr), c.prefix) << c.label;
}

} // namespace
