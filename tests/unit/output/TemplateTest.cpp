#include "OutputFixtures.h"

#include <CardError.h>
#include <Template.h>
#include <TemplateTokens.h>

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Value = std::optional<std::string>;
const Value None = std::nullopt;

// One token's value under data types 0, 1, 2, and the hand-edited 3 and -1.
struct TokenCase {
    std::string token;
    Value type0, type1, type2, type3, typeMinus1;
};

// SampleRecord with CIDStyle 2, DateStyle 4 (short Thai month), SexForm 1.
const std::vector<TokenCase> TokenCases = {
    {"VER", "3", "3", "3", "3", "3"},
    {"CID", "1101700203451", "1-1017-00203-45-1", "1-1017-00203-45-1", None, None},
    {"TFULL", "นาย สมมติ กลาง ทดลอง", "นาย สมมติ กลาง ทดลอง", "นาย สมมติ กลาง ทดลอง", "นาย สมมติ กลาง ทดลอง",
     "นาย สมมติ กลาง ทดลอง"},
    {"TPRE", "นาย", "นาย", "นาย", "นาย", "นาย"},
    {"TNAME", "สมมติ", "สมมติ", "สมมติ", "สมมติ", "สมมติ"},
    {"TMIDDLE", "กลาง", "กลาง", "กลาง", "กลาง", "กลาง"},
    {"TLAST", "ทดลอง", "ทดลอง", "ทดลอง", "ทดลอง", "ทดลอง"},
    {"EFULL", "Mr. Sommot Klang Thodlong", "Mr. Sommot Klang Thodlong", "Mr. Sommot Klang Thodlong",
     "Mr. Sommot Klang Thodlong", "Mr. Sommot Klang Thodlong"},
    {"EPRE", "Mr.", "Mr.", "Mr.", "Mr.", "Mr."},
    {"ENAME", "Sommot", "Sommot", "Sommot", "Sommot", "Sommot"},
    {"EMIDDLE", "Klang", "Klang", "Klang", "Klang", "Klang"},
    {"ELAST", "Thodlong", "Thodlong", "Thodlong", "Thodlong", "Thodlong"},
    {"BIRTH", "25300520", "20 พ.ค. 2530", "20 พ.ค. 2530", None, None},
    {"SEX", "1", "M", "M", None, None},
    {"CARDNO", "1234-56-78901234", "1234-56-78901234", "1234-56-78901234", "1234-56-78901234", "1234-56-78901234"},
    {"ADDRESS", SampleRecord().FullAddress, SampleRecord().FullAddress, SampleRecord().FullAddress,
     SampleRecord().FullAddress, SampleRecord().FullAddress},
    {"ADDRNO", "99/9", "99/9", "99/9", "99/9", "99/9"},
    {"ADDRMU", "หมู่ที่ 5", "หมู่ที่ 5", "5", None, "หมู่ที่ 5"},
    {"ADDRTR", "ตรอกวัด", "ตรอกวัด", "วัด", None, "ตรอกวัด"},
    {"ADDRSOI", "ซอยสอง", "ซอยสอง", "สอง", None, "ซอยสอง"},
    {"ADDRRD", "ถนนสายหนึ่ง", "ถนนสายหนึ่ง", "สายหนึ่ง", None, "ถนนสายหนึ่ง"},
    {"ADDRTB", "ตำบลบางรัก", "ตำบลบางรัก", "บางรัก", None, "ตำบลบางรัก"},
    {"ADDRAP", "อำเภอเมืองนนทบุรี", "อำเภอเมืองนนทบุรี", "เมืองนนทบุรี", None, "อำเภอเมืองนนทบุรี"},
    {"ADDRCW", "จังหวัดนนทบุรี", "จังหวัดนนทบุรี", "นนทบุรี", None, "จังหวัดนนทบุรี"},
    {"DOCREF", "1234-02-12345678", "1234-02-12345678", "1234-02-12345678", "1234-02-12345678", "1234-02-12345678"},
    {"ORGREF", "อำเภอเมืองนนทบุรี/นนทบุรี", "อำเภอเมืองนนทบุรี/นนทบุรี", "อำเภอเมืองนนทบุรี/นนทบุรี", "อำเภอเมืองนนทบุรี/นนทบุรี",
     "อำเภอเมืองนนทบุรี/นนทบุรี"},
    {"ISSUE", "25610116", "16 ม.ค. 2561", "16 ม.ค. 2561", None, None},
    {"EXPIRY", "25700519", "19 พ.ค. 2570", "19 พ.ค. 2570", None, None},
    {"RELIGION", "01", "พุทธ", "พุทธ", None, None},
    {"AGECARD", "30.8 ปี", "30.8 ปี", "30.8", None, "30.8 ปี"},
    {"AGENOW", "31 ปี", "31 ปี", "31", None, "31 ปี"},
    {"DATESTAMP", "25670305", "5 มี.ค. 2567", "5 มี.ค. 2567", None, None},
    {"TIMESTAMP", "09:05", "09:05", "09:05", "09:05", "09:05"},
    {"CUSTOM1", "c1", "c1", "c1", "c1", "c1"},
    {"CUSTOM2", "ค่า 2", "ค่า 2", "ค่า 2", "ค่า 2", "ค่า 2"},
    {"CUSTOM3", "", "", "", "", ""},
    {"CUSTOM4", "x;y", "x;y", "x;y", "x;y", "x;y"},
    {"PHOTO", None, None, None, None, None},
    {"[TAB]", None, None, None, None, None},
    {"[CRLF]", None, None, None, None, None},
    // Not tokens: TokenText is given normalised items only.
    {"cid", None, None, None, None, None},
    {"NAME", None, None, None, None, None},
    {"", None, None, None, None, None},
};

void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.token;
}

class TokenTextTest : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenTextTest, GivesTheValueOfEachDataType) {
    const TokenCase& c = GetParam();
    const ThaiNationalID record = SampleRecord();
    const std::pair<int, Value> expected[] = {
        {0, c.type0}, {1, c.type1}, {2, c.type2}, {3, c.type3}, {-1, c.typeMinus1}};
    for (const auto& [dataType, value] : expected)
        EXPECT_EQ(TokenText(c.token, record, SampleOptions(dataType)), value) << "data type " << dataType;
}

INSTANTIATE_TEST_SUITE_P(AllTokens, TokenTextTest, testing::ValuesIn(TokenCases),
                         [](const testing::TestParamInfo<TokenCase>& param) {
                             std::string name;
                             for (char ch : param.param.token)
                                 if (std::isalnum(static_cast<unsigned char>(ch)))
                                     name += ch;
                             return std::to_string(param.index) + "_" + (name.empty() ? "empty" : name);
                         });

TEST(TokenTextTable, CoversEveryTokenInDesignerOrder) {
    std::vector<std::string> tokens;
    for (const TokenCase& c : TokenCases)
        if (IsTemplateToken(c.token))
            tokens.push_back(c.token);
    ASSERT_EQ(tokens.size(), TemplateTokenNames.size());
    for (std::size_t i = 0; i < tokens.size(); ++i)
        EXPECT_EQ(tokens[i], TemplateTokenNames[i]);
}

TEST(TokenText, RawSexIgnoresSexFormAndFormattedSexFollowsIt) {
    ThaiNationalID record = SampleRecord();
    record.Sex = 2;
    OutputOptions options = SampleOptions(0);
    options.SexForm = 4;
    EXPECT_EQ(TokenText("SEX", record, options), "2");
    options.DataType = 1;
    EXPECT_EQ(TokenText("SEX", record, options), "หญิง");
}

TEST(TokenText, OtherLeadingWordsAndEmptyPartsUnderDataType2) {
    ThaiNationalID record = SampleRecord();
    record.Tambon = "แขวงลุมพินี";
    record.Amphoe = "เขตปทุมวัน";
    record.Moo = "";
    const OutputOptions options = SampleOptions(2);
    EXPECT_EQ(TokenText("ADDRTB", record, options), "ลุมพินี");
    EXPECT_EQ(TokenText("ADDRAP", record, options), "ปทุมวัน");
    EXPECT_EQ(TokenText("ADDRMU", record, options), "");
}

TEST(TokenText, ReligionCodeOutsideTheTableGivesNoName) {
    ThaiNationalID record = SampleRecord();
    record.ReligionCode = "42";
    EXPECT_EQ(TokenText("RELIGION", record, SampleOptions(1)), "");
    EXPECT_EQ(TokenText("RELIGION", record, SampleOptions(0)), "42");
}

TEST(TokenText, DateThatCannotBeFormattedThrowsOnlyWhenFormatted) {
    ThaiNationalID record = SampleRecord();
    record.BirthDate = "2530052";
    EXPECT_EQ(TokenText("BIRTH", record, SampleOptions(0)), "2530052");
    EXPECT_THROW(TokenText("BIRTH", record, SampleOptions(1)), CardError);
}

struct ParseCase {
    std::string text;
    std::vector<std::string> items;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.text);
}

class ParseTemplateTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTemplateTest, KeepsTokensInOrder) {
    EXPECT_EQ(ParseTemplate(GetParam().text), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(Templates, ParseTemplateTest,
                         testing::Values(ParseCase{"CID;[TAB];TFULL;[CRLF];", {"CID", "[TAB]", "TFULL", "[CRLF]"}},
                                         ParseCase{"CID;TNAME;", {"CID", "TNAME"}},
                                         ParseCase{" cid ;\t[tab];\r\nphoto;", {"CID", "[TAB]", "PHOTO"}},
                                         ParseCase{"C ID;CI D;", {}}, ParseCase{";;CID;;;", {"CID"}}, ParseCase{"", {}},
                                         ParseCase{"TNAME", {"TNAME"}},
                                         ParseCase{"CID;cid;CID;", {"CID", "CID", "CID"}},
                                         ParseCase{"ชื่อ;NAME;CID,TNAME;TAB;[TAB;AGENOW;", {"AGENOW"}}));

TEST(BuildTemplateLine, EachValueFollowedByTheSeparatorAndKeysAddNothing) {
    ThaiNationalID record = SampleRecord();
    record.ThaiMiddleName = "";
    OutputOptions options = SampleOptions(0);
    options.Splitter = ";";
    options.ReadPhoto = false;
    EXPECT_EQ(BuildTemplateLine("CID;[TAB];TNAME;TMIDDLE;[CRLF];PHOTO;nothing;", record, options),
              "1101700203451;สมมติ;;" + SavedPhotoUnder("/data") + ";");
}

TEST(BuildTemplateLine, NoValueTokensGiveAnEmptyLine) {
    EXPECT_EQ(BuildTemplateLine("[TAB];[CRLF];XYZ;", SampleRecord(), SampleOptions()), "");
    EXPECT_EQ(BuildTemplateLine("", SampleRecord(), SampleOptions()), "");
}

TEST(BuildTemplateLine, ValuesThatWouldBreakTheRowAreQuoted) {
    ThaiNationalID record = SampleRecord();
    record.Custom1 = "say \"hi\"";
    record.Custom2 = "two\r\nlines";
    OutputOptions options = SampleOptions(0);
    options.Splitter = ";";
    // CUSTOM4 holds ";": quoted under ";", unchanged under ",".
    EXPECT_EQ(BuildTemplateLine("CUSTOM4;CUSTOM1;CUSTOM2;TNAME;", record, options),
              "\"x;y\";\"say \"\"hi\"\"\";\"two\r\nlines\";สมมติ;");
    options.Splitter = ",";
    EXPECT_EQ(BuildTemplateLine("CUSTOM4;TNAME;", record, options), "x;y,สมมติ,");
}

} // namespace
