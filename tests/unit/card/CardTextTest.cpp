#include "CardText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ByteCase {
    unsigned char byte;
    const char* utf8;
};

void PrintTo(const ByteCase& c, std::ostream* os) {
    *os << "byte 0x" << std::hex << int{c.byte};
}

class CardTextByte : public testing::TestWithParam<ByteCase> {};

TEST_P(CardTextByte, ConvertsToItsCharacter) {
    const ByteCase& c = GetParam();
    EXPECT_EQ(CardText(std::string(1, static_cast<char>(c.byte))), c.utf8);
}

// The ends of each range of the code page, and the positions it leaves undefined.
INSTANTIATE_TEST_SUITE_P(CodePage874, CardTextByte,
                         testing::Values(ByteCase{0x41, "A"}, ByteCase{0x7F, "\x7F"},
                                         ByteCase{0x80, "\u20AC"},     // euro sign
                                         ByteCase{0x81, "\xC2\x81"},   // undefined: U+0081
                                         ByteCase{0x84, "\xC2\x84"},   //
                                         ByteCase{0x85, "\u2026"},     // ellipsis
                                         ByteCase{0x90, "\xC2\x90"},   //
                                         ByteCase{0x91, "\u2018"},     //
                                         ByteCase{0x94, "\u201D"},     //
                                         ByteCase{0x95, "\u2022"},     // bullet
                                         ByteCase{0x97, "\u2014"},     // em dash
                                         ByteCase{0x98, "\xC2\x98"},   //
                                         ByteCase{0x9F, "\xC2\x9F"},   //
                                         ByteCase{0xA0, "\xC2\xA0"},   // no-break space
                                         ByteCase{0xA1, "\u0E01"},     // ko kai, three bytes
                                         ByteCase{0xDA, "\u0E3A"},     // phinthu
                                         ByteCase{0xDB, "\xC3\x9B"},   // undefined: U+00DB
                                         ByteCase{0xDE, "\xC3\x9E"},   //
                                         ByteCase{0xDF, "\u0E3F"},     // baht sign
                                         ByteCase{0xFB, "\u0E5B"},     // khomut
                                         ByteCase{0xFC, "\xC3\xBC"},   //
                                         ByteCase{0xFF, "\xC3\xBF"})); //

TEST(CardText, ConvertsAMixedTextByteForByte) {
    // "สมชาย" and "Mr." as stored on a card, with a zero byte kept in place.
    EXPECT_EQ(CardText("Mr.\xCA\xC1\xAA\xD2\xC2"), "Mr.สมชาย");
    EXPECT_EQ(CardText(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(CardText(""), "");
}

} // namespace
