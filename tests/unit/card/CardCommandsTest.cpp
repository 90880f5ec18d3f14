#include "CardCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
    EXPECT_TRUE(IsWaitingBytesResponse("0A"));
    EXPECT_FALSE(IsWaitingBytesResponse(""));
    EXPECT_FALSE(IsWaitingBytesResponse("3B 67"));
}

} // namespace
