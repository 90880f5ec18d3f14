// The card image that every virtual card serves: offsets, code page 874, padding, the demo holder.
#include "CardImage.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string ToHex(const Bytes& bytes) {
    std::string hex;
    char pair[3];
    for (auto b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    return hex;
}

std::string AsciiHex(const std::string& text) {
    return ToHex(Bytes(text.begin(), text.end()));
}

Bytes Slice(const Bytes& image, std::size_t offset, std::size_t length) {
    return Bytes(image.begin() + static_cast<long>(offset), image.begin() + static_cast<long>(offset + length));
}

struct AreaCase {
    const char* name;
    std::size_t offset;
    std::size_t length;
    std::string expectedHex; // the value; the rest of the area must be spaces
};

class DemoImageArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(DemoImageArea, HoldsItsValuePaddedWithSpaces) {
    const Bytes image = BuildCardImage(DemoPerson());
    ASSERT_EQ(image.size(), 0x1627u);
    const auto& area = GetParam();
    std::string expected = area.expectedHex;
    for (std::size_t i = area.expectedHex.size() / 2; i < area.length; ++i) {
        expected += "20";
    }
    EXPECT_EQ(ToHex(Slice(image, area.offset, area.length)), expected);
}

// Thai bytes worked out by hand from the code page: น B9, า D2, ง A7, ส CA, ว C7, ท B7, ด B4, อ CD, บ BA,
// ต B5, ั D1, ย C2, ่ E8, เ E0, ข A2, ฒ B2, ก A1, ร C3, ุ D8, พ BE, ม C1, ห CB, ค A4.
INSTANTIATE_TEST_SUITE_P(Demo, DemoImageArea,
                         ::testing::Values(AreaCase{"version", 0x0000, 4, AsciiHex("0003")},
                                           AreaCase{"cid", 0x0004, 13, AsciiHex("1103700123458")},
                                           AreaCase{"thai_name", 0x0011, 100,
                                                    "B9D2A7CAD2C7"
                                                    "23"
                                                    "B7B4CACDBA"
                                                    "2323"
                                                    "B5D1C7CDC2E8D2A7"},
                                           AreaCase{"english_name", 0x0075, 100, AsciiHex("Miss#Thotsop##Tuayang")},
                                           AreaCase{"birth_date", 0x00D9, 8, AsciiHex("25320815")},
                                           AreaCase{"sex", 0x00E1, 1, AsciiHex("2")},
                                           AreaCase{"request_number", 0x00E2, 20, AsciiHex("10370020123456789012")},
                                           AreaCase{"issue_place", 0x00F6, 100,
                                                    "E0A2B5C7D1B2B9D2"
                                                    "2F"
                                                    "A1C3D8A7E0B7BEC1CBD2B9A4C3"},
                                           AreaCase{"issue_extra", 0x015A, 13, AsciiHex("0000000001037")},
                                           AreaCase{"issue_date", 0x0167, 8, AsciiHex("25660310")},
                                           AreaCase{"expiry_date", 0x016F, 8, AsciiHex("25750814")},
                                           AreaCase{"religion", 0x0177, 2, AsciiHex("01")},
                                           AreaCase{"never_read", 0x0179, 2, ""},
                                           AreaCase{"address_start", 0x1579, 9, AsciiHex("123/45###")},
                                           AreaCase{"card_number", 0x1619, 14, AsciiHex("10370312345678")}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(DemoImage, PhotoSitsAt017BPaddedWithZerosAndStillDecodes) {
    const CardPerson person = DemoPerson();
    const Bytes image = BuildCardImage(person);
    const Bytes& jpeg = DemoPhotoJpeg();
    ASSERT_EQ(person.photo, jpeg);
    ASSERT_LT(jpeg.size(), 5118u);
    EXPECT_EQ(ToHex(Slice(jpeg, 0, 2)), "FFD8");
    EXPECT_EQ(ToHex(Slice(jpeg, jpeg.size() - 2, 2)), "FFD9");

    const Bytes area = Slice(image, 0x017B, 5118);
    EXPECT_EQ(Slice(area, 0, jpeg.size()), jpeg);
    EXPECT_EQ(Slice(area, jpeg.size(), area.size() - jpeg.size()), Bytes(area.size() - jpeg.size(), 0x00));
    // The program loads all 5118 bytes, padding included.
    const QImage decoded = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(area.data()), static_cast<qsizetype>(area.size())), "JPG");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_GT(decoded.height(), decoded.width()); // a portrait
}

TEST(CardImageParts, NamesAndAddressesJoinWithHashIssuePlaceWithSlash) {
    CardPerson person = DemoPerson();
    person.thaiName = {"a", "", "c"}; // a card with a part missing stays buildable
    person.address = {"1", "2", "3", "4", "5", "6", "7", "8"};
    person.issuePlace = {"x", "y", "z"};
    const Bytes image = BuildCardImage(person);
    EXPECT_EQ(ToHex(Slice(image, 0x0011, 6)), AsciiHex("a##c  "));
    EXPECT_EQ(ToHex(Slice(image, 0x1579, 16)), AsciiHex("1#2#3#4#5#6#7#8 "));
    EXPECT_EQ(ToHex(Slice(image, 0x00F6, 6)), AsciiHex("x/y/z "));
}

TEST(CardImageParts, ValuesTooLongForTheirAreaAreRefused) {
    CardPerson longName = DemoPerson();
    longName.thaiName = {std::string(), std::string(), std::string(), std::string()};
    for (int i = 0; i < 33; ++i) {
        longName.thaiName[1] += "กขค"; // 99 bytes, plus three "#" = 102
    }
    EXPECT_THROW(BuildCardImage(longName), std::length_error);

    CardPerson longCid = DemoPerson();
    longCid.cid += "0";
    EXPECT_THROW(BuildCardImage(longCid), std::length_error);

    CardPerson fullPhoto = DemoPerson();
    fullPhoto.photo.assign(5118, 0xAB);
    const Bytes image = BuildCardImage(fullPhoto);
    EXPECT_EQ(image[0x1578], 0xAB);
    EXPECT_EQ(image[0x1579], '1'); // the address starts right after
    fullPhoto.photo.push_back(0xAB);
    EXPECT_THROW(BuildCardImage(fullPhoto), std::length_error);
}

struct EncodingCase {
    const char* text;
    const char* expectedHex;
};

class CodePage874 : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(CodePage874, EncodesEachCharacterToItsByte) {
    EXPECT_EQ(ToHex(EncodeCodePage874(GetParam().text)), GetParam().expectedHex);
}

INSTANTIATE_TEST_SUITE_P(Table, CodePage874,
                         ::testing::Values(EncodingCase{"Az09 #/", "417A303920232F"},
                                           EncodingCase{"ก", "A1"},       // U+0E01, first Thai letter
                                           EncodingCase{"\u0E3A", "DA"},  // last before the gap
                                           EncodingCase{"฿", "DF"},       // U+0E3F, first after the gap
                                           EncodingCase{"๛", "FB"},       // U+0E5B, last
                                           EncodingCase{"€…—", "808597"}, // Windows additions
                                           EncodingCase{"\u00A0", "A0"},  // no-break space
                                           EncodingCase{"หมู่ที่ 5", "CBC1D9E8B7D5E82035"}));

TEST(CodePage874Refusals, CharactersOutsideTheCodePageAndBrokenUtf8Throw) {
    for (const char* text : {"\u0E3B", "\u0E00", "\u0E5C", "é", "中", "\xC3", "\x80", "\xE0\xB8"}) {
        EXPECT_THROW(EncodeCodePage874(text), std::invalid_argument) << ToHex(Bytes(text, text + std::strlen(text)));
    }
}

struct CidCase {
    const char* first12;
    char check;
};

class CitizenNumber : public ::testing::TestWithParam<CidCase> {};

// Worked by hand: the sum of digit × (13 − position), check = (11 − sum mod 11) mod 10.
TEST_P(CitizenNumber, CheckDigit) {
    EXPECT_EQ(CidCheckDigit(GetParam().first12), GetParam().check);
}

INSTANTIATE_TEST_SUITE_P(Table, CitizenNumber,
                         ::testing::Values(CidCase{"110170020345", '0'},   // sum 144, mod 11 = 1
                                           CidCase{"000000000000", '1'},   // sum 0: 11 mod 10
                                           CidCase{"100000000000", '9'},   // sum 13, mod 11 = 2
                                           CidCase{"110370012345", '8'})); // the demo holder

} // namespace
