#include "HexText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexTextTest, HexToBytes) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"80b0 00 04", {0x80, 0xB0, 0x00, 0x04}},
        {"80B0000402000D", {0x80, 0xB0, 0x00, 0x04, 0x02, 0x00, 0x0D}},
        {"ABC", {0x0A, 0xBC}},
        {"1", {0x01}},
        {"", {}},
        {"  \t\r\n", {}},
        {"3B:67:00", {0x3B, 0x67, 0x00}},
        {"xx ff gh 0", {0x0F, 0xF0}},
        {"0x1F", {0x00, 0x1F}},
        {"ฟ 12", {0x12}},
        {std::string("1\0"
                     "2",
                     3),
         {0x12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexToBytes(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(HexTextTest, BytesToHex) {
    struct Case {
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {{0x3B, 0x67, 0x00}, "3B 67 00"},
        {{}, ""},
        {{0x00}, "00"},
        {{0xFF, 0x0A, 0xa0}, "FF 0A A0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesToHex(c.bytes), c.text);

    const std::uint8_t raw[] = {0x90, 0x00, 0x61};
    EXPECT_EQ(BytesToHex(raw, 2), "90 00");
    EXPECT_EQ(BytesToHex(nullptr, 5), "");
}

TEST(HexTextTest, EveryByteSurvivesTheRoundTrip) {
    Bytes all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<std::uint8_t>(b));
    const std::string text = BytesToHex(all);
    EXPECT_EQ(text.size(), 256u * 3 - 1);
    EXPECT_EQ(HexToBytes(text), all);
}

} // namespace
