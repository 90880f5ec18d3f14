#include "OutputFixtures.h"

#include <LogLine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Column 11 is SexText with SexForm; DateStyle 2 gives "20/05/2530".
OutputOptions LogOptions(const std::string& splitter, bool photo) {
    OutputOptions o = SampleOptions();
    o.DateStyle = 2;
    o.Splitter = splitter;
    o.ReadPhoto = photo;
    return o;
}

TEST(StandardLogLine, WholeLineWithCommas) {
    EXPECT_EQ(StandardLogLine(SampleRecord(), LogOptions(",", true)),
              "5/03/2567,09:05,\"1-1017-00203-45-1\",นาย,สมมติ,กลาง ทดลอง,Mr.,Sommot,Klang Thodlong,20/05/2530,M,"
              "พุทธ,30.8 ปี,31 ปี,99/9,หมู่ที่ 5,ตรอกวัด,ซอยสอง,ถนนสายหนึ่ง,ตำบลบางรัก,อำเภอเมืองนนทบุรี,"
              "จังหวัดนนทบุรี,16/01/2561,19/05/2570,\"1234-56-78901234\",อำเภอเมืองนนทบุรี/นนทบุรี,"
              "\"1234-02-12345678\",c1,ค่า 2,,x;y," +
                  SavedPhotoUnder("/data"));
}

struct SeparatorCase {
    std::string splitter;
    bool photo;
    std::size_t fields;
};

void PrintTo(const SeparatorCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.splitter) << (c.photo ? " with photo" : " without photo");
}

class StandardLogLineFields : public testing::TestWithParam<SeparatorCase> {};

// ":" is in the read time and ";" in a custom text: those values are quoted, so every
// separator keeps the row at 31 fields, 32 with the photograph's path.
TEST_P(StandardLogLineFields, CountsAndColumnsHoldUnderEverySeparator) {
    const SeparatorCase& c = GetParam();
    const std::string line = StandardLogLine(SampleRecord(), LogOptions(c.splitter, c.photo));
    const std::vector<std::string> fields = SplitCsv(line, c.splitter);
    ASSERT_EQ(fields.size(), c.fields) << line;
    EXPECT_EQ(fields[0], "5/03/2567");
    EXPECT_EQ(fields[1], "09:05");
    EXPECT_EQ(fields[2], "1-1017-00203-45-1");
    EXPECT_EQ(fields[30], "x;y");
    EXPECT_EQ(fields.back(), c.photo ? SavedPhotoUnder("/data") : "x;y");
    EXPECT_EQ(line.find("\r"), std::string::npos);
    EXPECT_EQ(line.find("\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Separators, StandardLogLineFields,
                         testing::Values(SeparatorCase{",", true, 32}, SeparatorCase{",", false, 31},
                                         SeparatorCase{";", true, 32}, SeparatorCase{";", false, 31},
                                         SeparatorCase{":", true, 32}, SeparatorCase{":", false, 31},
                                         SeparatorCase{"\t", true, 32}, SeparatorCase{"\t", false, 31}));

TEST(StandardLogLine, ValuesWithoutSpecialCharactersAreWrittenAsBefore) {
    const std::string line = StandardLogLine(SampleRecord(), LogOptions("\t", false));
    EXPECT_EQ(line.substr(0, line.find("\tนาย")), "5/03/2567\t09:05\t\"1-1017-00203-45-1\"");
    EXPECT_NE(line.find("\tc1\tค่า 2\t\tx;y"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 4), "\tx;y");
}

TEST(StandardLogLine, MiddleNamesJoinTheSurnameOnlyWhenPresent) {
    ThaiNationalID record = SampleRecord();
    std::vector<std::string> fields = SplitCsv(StandardLogLine(record, LogOptions(",", false)), ",");
    EXPECT_EQ(fields[5], "กลาง ทดลอง");
    EXPECT_EQ(fields[8], "Klang Thodlong");
    record.ThaiMiddleName.clear();
    record.EngMiddleName.clear();
    fields = SplitCsv(StandardLogLine(record, LogOptions(",", false)), ",");
    EXPECT_EQ(fields[5], "ทดลอง");
    EXPECT_EQ(fields[8], "Thodlong");
}

TEST(StandardLogLine, QuotingKeepsAwkwardValuesInTheirColumns) {
    ThaiNationalID record = SampleRecord();
    record.Custom1 = "a,b";
    record.Custom2 = "15\" screen";
    record.Custom3 = "line 1\nline 2";
    record.RequestNumber = "12\"34";
    const std::string line = StandardLogLine(record, LogOptions(",", false));
    EXPECT_NE(line.find(",\"12\"\"34\",\"a,b\",\"15\"\" screen\",\"line 1\nline 2\",x;y"), std::string::npos) << line;
    const std::vector<std::string> fields = SplitCsv(line, ",");
    ASSERT_EQ(fields.size(), 31u);
    EXPECT_EQ(fields[26], "12\"34");
    EXPECT_EQ(fields[27], "a,b");
    EXPECT_EQ(fields[28], "15\" screen");
    EXPECT_EQ(fields[29], "line 1\nline 2");
}

TEST(StandardLogLine, PhotoPathUsesTheTrimmedDataPathTheFileIsSavedUnder) {
    OutputOptions options = LogOptions(",", true);
    options.DataPath = "  /srv/data\t";
    const std::vector<std::string> fields = SplitCsv(StandardLogLine(SampleRecord(), options), ",");
    EXPECT_EQ(fields.back(), SavedPhotoUnder("/srv/data"));
}

TEST(BuildLogLine, TemplateLayoutReplacesTheStandardOne) {
    OutputOptions options = LogOptions(";", true);
    options.LogStyle = 1;
    EXPECT_EQ(BuildLogLine(SampleRecord(), options, "TNAME;CID;"), "สมมติ;1101700203451;");
    options.LogStyle = 0;
    EXPECT_EQ(SplitCsv(BuildLogLine(SampleRecord(), options, "TNAME;CID;"), ";").size(), 32u);
}

TEST(DataLogHeader, HasThirtyTwoCommaSeparatedColumns) {
    const std::vector<std::string> columns = SplitCsv(std::string(DataLogHeader), ",");
    ASSERT_EQ(columns.size(), 32u);
    EXPECT_EQ(columns.front(), "วันที่");
    EXPECT_EQ(columns[5], "ชื่อกลางและนามสกุล");
    EXPECT_EQ(columns.back(), "ภาพถ่าย");
}

} // namespace
