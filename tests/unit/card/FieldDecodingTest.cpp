#include "FieldDecoding.h"
#include "CardError.h"
#include "CardFixtures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A record that still holds a previous card, so that a decoder which touches the wrong
// fields, or leaves half its fields behind on an error, shows up.
ThaiNationalID PreviousCard() {
    ThaiNationalID r;
    r.Version = 9;
    r.CID = "9999999999999";
    r.ThaiFullName = r.ThaiPrefix = r.ThaiFirstName = r.ThaiLastName = "เก่า";
    r.ThaiMiddleName = "เก่า";
    r.EngFullName = r.EngPrefix = r.EngFirstName = r.EngMiddleName = r.EngLastName = "old";
    r.BirthDate = "25000101";
    r.Sex = 2;
    r.CardNumber = "0000-00-00000000";
    r.FullAddress = r.HouseNo = r.Moo = r.Trok = r.Soi = r.Road = "old";
    r.Tambon = r.Amphoe = r.Province = "old";
    r.RequestNumber = "0000-0-000000000000000";
    r.IssuePlace = "old";
    r.IssueDate = r.ExpiryDate = "25000101";
    r.ReligionCode = "00";
    r.AgeNow = "1.0";
    r.Custom1 = "kept";
    return r;
}

std::string NameBlock(const std::string& thai, const std::string& english, const std::string& birth = "25300116",
                      const std::string& sex = "1") {
    return Padded(Cp874(thai), 100) + Padded(Cp874(english), 100) + birth + sex;
}

// ---- HexToText -----------------------------------------------------------------------

struct HexCase {
    const char* hex;
    std::string bytes;
};

void PrintTo(const HexCase& c, std::ostream* os) {
    *os << '"' << c.hex << '"';
}

class HexToTextCase : public testing::TestWithParam<HexCase> {};

TEST_P(HexToTextCase, ReadsEveryThirdPair) {
    EXPECT_EQ(HexToText(GetParam().hex), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Responses, HexToTextCase,
                         testing::Values(HexCase{"3B 67 00", std::string("\x3B\x67\x00", 3)}, HexCase{"", ""},
                                         HexCase{"A1 DB FF", "\xA1\xDB\xFF"}, HexCase{"3b 6f", "\x3B\x6F"},
                                         HexCase{"ZZ 41", std::string("\x00\x41", 2)}, // not a number: 0
                                         HexCase{"41 4", "A"}));                       // half a pair is dropped

// ---- SplitText -----------------------------------------------------------------------

struct SplitCase {
    char delimiter;
    const char* text;
    std::vector<std::string> parts;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '\'' << c.delimiter << "' in \"" << c.text << '"';
}

class SplitTextCase : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextCase, CutsAtEveryDelimiter) {
    std::vector<std::string> parts{"left over"};
    SplitText(GetParam().delimiter, GetParam().text, parts);
    EXPECT_EQ(parts, GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitTextCase,
                         testing::Values(SplitCase{'#', "a#b", {"a", "b"}}, SplitCase{'#', "a##b", {"a", "", "b"}},
                                         SplitCase{'#', "a#", {"a", ""}}, SplitCase{'#', "#", {"", ""}},
                                         SplitCase{'#', "", {}}, SplitCase{'/', " a / b ", {" a ", " b "}},
                                         SplitCase{';', "CID;[TAB];", {"CID", "[TAB]", ""}}));

// ---- Names, birth date, sex (read 2) -----------------------------------------------------

struct NameCase {
    const char* label;
    std::string thaiBytes, engBytes;
    std::string thaiPrefix, thaiFirst, thaiMiddle, thaiLast, thaiFull;
    std::string engPrefix, engFirst, engMiddle, engLast, engFull;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class DecodeNames : public testing::TestWithParam<NameCase> {};

TEST_P(DecodeNames, SplitsTrimsAndComposes) {
    const NameCase& c = GetParam();
    ThaiNationalID r = PreviousCard();
    DecodeField(2, NameBlock(c.thaiBytes, c.engBytes), r);
    EXPECT_EQ(r.ThaiPrefix, c.thaiPrefix);
    EXPECT_EQ(r.ThaiFirstName, c.thaiFirst);
    EXPECT_EQ(r.ThaiMiddleName, c.thaiMiddle);
    EXPECT_EQ(r.ThaiLastName, c.thaiLast);
    EXPECT_EQ(r.ThaiFullName, c.thaiFull);
    EXPECT_EQ(r.EngPrefix, c.engPrefix);
    EXPECT_EQ(r.EngFirstName, c.engFirst);
    EXPECT_EQ(r.EngMiddleName, c.engMiddle);
    EXPECT_EQ(r.EngLastName, c.engLast);
    EXPECT_EQ(r.EngFullName, c.engFull);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DecodeNames,
    testing::Values(NameCase{"NoMiddleName", "นาย#สมชาย##ใจดี", "Mr.#Somchai##Jaidee", "นาย", "สมชาย", "", "ใจดี",
                             "นาย สมชาย ใจดี", "Mr.", "Somchai", "", "Jaidee", "Mr. Somchai Jaidee"},
                    NameCase{"MiddleName", "นาง#มาลี#ศรี#ทดสอบ", "Mr.#John#Paul#Smith", "นาง", "มาลี", "ศรี", "ทดสอบ",
                             "นาง มาลี ศรี ทดสอบ", "Mr.", "John", "Paul", "Smith", "Mr. John Paul Smith"},
                    // Blanks inside the parts are card padding too; a fifth part is not a name part.
                    NameCase{"PaddedParts", " นางสาว # วิไล ##ตัวอย่าง #x", "Miss# Wilai##Tuayang  ", "นางสาว", "วิไล", "",
                             "ตัวอย่าง", "นางสาว วิไล ตัวอย่าง", "Miss", "Wilai", "", "Tuayang", "Miss Wilai Tuayang"}),
    [](const testing::TestParamInfo<NameCase>& param) { return std::string(param.param.label); });

TEST(DecodeField, BirthDateAndSexComeAsStored) {
    ThaiNationalID r = PreviousCard();
    DecodeField(2, NameBlock("นาย#ก##ข", "Mr.#A##B", "25300000", "2"), r);
    EXPECT_EQ(r.BirthDate, "25300000");
    EXPECT_EQ(r.Sex, 2);
    DecodeField(2, NameBlock("นาย#ก##ข", "Mr.#A##B", "25300116", "1"), r);
    EXPECT_EQ(r.BirthDate, "25300116");
    EXPECT_EQ(r.Sex, 1);
}

// ---- Address (read 4) --------------------------------------------------------------------

struct AddressCase {
    const char* label;
    std::string text;
    std::vector<std::string> parts; // HouseNo .. Province
    std::string full, line1, line2;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.label;
}

class DecodeAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(DecodeAddress, FillsPartsAndOneLineAddress) {
    const AddressCase& c = GetParam();
    ThaiNationalID r = PreviousCard();
    DecodeField(4, Padded(Cp874(c.text), 160), r);
    EXPECT_EQ((std::vector<std::string>{r.HouseNo, r.Moo, r.Trok, r.Soi, r.Road, r.Tambon, r.Amphoe, r.Province}),
              c.parts);
    EXPECT_EQ(r.FullAddress, c.full);
    EXPECT_EQ(AddressLine1(r), c.line1);
    EXPECT_EQ(AddressLine2(r), c.line2);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, DecodeAddress,
    testing::Values(
        AddressCase{"Province",
                    "99/1#หมู่ที่ 5###ถนนสุขุมวิท#ตำบลบางเมือง#อำเภอเมืองสมุทรปราการ#จังหวัดสมุทรปราการ",
                    {"99/1", "หมู่ที่ 5", "", "", "ถนนสุขุมวิท", "ตำบลบางเมือง", "อำเภอเมืองสมุทรปราการ", "จังหวัดสมุทรปราการ"},
                    "99/1 หมู่ที่ 5 ถนนสุขุมวิท ตำบลบางเมือง อำเภอเมืองสมุทรปราการ จังหวัดสมุทรปราการ",
                    "99/1 หมู่ที่ 5 ถนนสุขุมวิท ตำบลบางเมือง",
                    "อำเภอเมืองสมุทรปราการ จังหวัดสมุทรปราการ"},
        AddressCase{"Bangkok",
                    "123/45####ถนนพระรามที่ 4#แขวงลุมพินี#เขตปทุมวัน#กรุงเทพมหานคร",
                    {"123/45", "", "", "", "ถนนพระรามที่ 4", "แขวงลุมพินี", "เขตปทุมวัน", "กรุงเทพมหานคร"},
                    "123/45 ถนนพระรามที่ 4 แขวงลุมพินี เขตปทุมวัน กรุงเทพมหานคร",
                    "123/45 ถนนพระรามที่ 4 แขวงลุมพินี",
                    "เขตปทุมวัน กรุงเทพมหานคร"},
        // The lane is part of the one-line address, the alley is not.
        AddressCase{"LaneAndAlley",
                    "7 #หมู่ที่ 2#ตรอกวัด#ซอย 3#ถนนเพชรเกษม#ตำบลหนองดินแดง#อำเภอเมืองนครปฐม#จังหวัดนครปฐม",
                    {"7", "หมู่ที่ 2", "ตรอกวัด", "ซอย 3", "ถนนเพชรเกษม", "ตำบลหนองดินแดง", "อำเภอเมืองนครปฐม", "จังหวัดนครปฐม"},
                    "7 หมู่ที่ 2 ตรอกวัด ถนนเพชรเกษม ตำบลหนองดินแดง อำเภอเมืองนครปฐม จังหวัดนครปฐม",
                    "7 หมู่ที่ 2 ตรอกวัด ถนนเพชรเกษม ตำบลหนองดินแดง",
                    "อำเภอเมืองนครปฐม จังหวัดนครปฐม"}),
    [](const testing::TestParamInfo<AddressCase>& param) { return std::string(param.param.label); });

// ---- The other reads -----------------------------------------------------------------------

TEST(DecodeField, VersionAndCitizenNumber) {
    ThaiNationalID r = PreviousCard();
    DecodeField(0, "0003", r);
    EXPECT_EQ(r.Version, 3);
    DecodeField(0, "0255", r);
    EXPECT_EQ(r.Version, 255);
    DecodeField(1, "1234567890121", r);
    EXPECT_EQ(r.CID, "1234567890121");
}

TEST(DecodeField, CardNumberIsGroupedFourTwoEight) {
    ThaiNationalID r = PreviousCard();
    DecodeField(3, "55010112345678", r);
    EXPECT_EQ(r.CardNumber, "5501-01-12345678");
}

TEST(DecodeField, RequestNumberAndPlaceOfIssue) {
    ThaiNationalID r = PreviousCard();
    const std::string unused(13, 'Z');
    DecodeField(5, "12345678901234567890" + Padded(Cp874("อำเภอเมือง/จังหวัดนนทบุรี"), 100) + unused, r);
    EXPECT_EQ(r.RequestNumber, "1234-5-678901234567890");
    EXPECT_EQ(r.IssuePlace, "อำเภอเมือง จังหวัดนนทบุรี");

    DecodeField(5, "ABCD1234567890123456" + Padded(Cp874("เขตบางรัก/กรุงเทพมหานคร/สาขา 2"), 100) + unused, r);
    EXPECT_EQ(r.RequestNumber, "ABCD-1-234567890123456");
    EXPECT_EQ(r.IssuePlace, "เขตบางรัก กรุงเทพมหานคร");
}

TEST(DecodeField, DatesAndReligionComeAsStored) {
    ThaiNationalID r = PreviousCard();
    DecodeField(6,
                "25610116"
                "25700115"
                "01",
                r);
    EXPECT_EQ(r.IssueDate, "25610116");
    EXPECT_EQ(r.ExpiryDate, "25700115");
    EXPECT_EQ(r.ReligionCode, "01");
    DecodeField(6,
                "25610116"
                "99999999"
                "10",
                r);
    EXPECT_EQ(r.ExpiryDate, "99999999");
    EXPECT_EQ(r.ReligionCode, "10");
}

TEST(DecodeField, EachReadTouchesOnlyItsOwnFields) {
    const ThaiNationalID before = PreviousCard();
    ThaiNationalID r = before;
    DecodeField(3, "55010112345678", r);
    ThaiNationalID expected = before;
    expected.CardNumber = "5501-01-12345678";
    EXPECT_EQ(r, expected);

    DecodeField(7, "0003", r);
    DecodeField(-1, "0003", r);
    EXPECT_EQ(r, expected);
}

// ---- Data that cannot be decoded ----------------------------------------------------------

struct BadCase {
    const char* label;
    int index;
    std::string bytes;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.label;
}

class DecodeBadData : public testing::TestWithParam<BadCase> {};

TEST_P(DecodeBadData, ThrowsAndLeavesTheRecordAsItWas) {
    const ThaiNationalID before = PreviousCard();
    ThaiNationalID r = before;
    EXPECT_THROW(DecodeField(GetParam().index, GetParam().bytes, r), CardError);
    EXPECT_EQ(r, before);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DecodeBadData,
    testing::Values(BadCase{"VersionNotANumber", 0, "00X3"}, BadCase{"VersionSigned", 0, "-003"},
                    BadCase{"VersionAboveOneByte", 0, "0300"}, BadCase{"NoVersion", 0, ""},
                    BadCase{"ShortCitizenNumber", 1, "123456789012"},
                    BadCase{"SexNotANumber", 2, NameBlock("นาย#สมชาย##ใจดี", "Mr.#Somchai##Jaidee", "25300116", "X")},
                    // The Thai name decodes first; the English one fails after it.
                    BadCase{"EnglishNameMissingPart", 2, NameBlock("นาย#สมชาย##ใจดี", "Mr.#Somchai#Jaidee")},
                    BadCase{"ThaiNameMissingPart", 2, NameBlock("นาย#สมชาย#ใจดี", "Mr.#Somchai##Jaidee")},
                    BadCase{"NamesCutShort", 2, NameBlock("นาย#สมชาย##ใจดี", "Mr.#Somchai##Jaidee").substr(0, 208)},
                    BadCase{"ShortCardNumber", 3, "5501011234567"},
                    BadCase{"AddressMissingPart", 4, Padded(Cp874("99/1#หมู่ที่ 5###ถนนสุขุมวิท#ตำบลบางเมือง#อำเภอเมือง"), 160)},
                    BadCase{"IssuerWithoutSlash", 5, "12345678901234567890" + Padded(Cp874("อำเภอเมือง"), 113)},
                    BadCase{"ShortDates", 6, "25610116257001150"}),
    [](const testing::TestParamInfo<BadCase>& param) { return std::string(param.param.label); });

} // namespace
