#include "Formats.h"
#include "CardError.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

void PrintTo(const CalendarDate& d, std::ostream* os) {
    *os << d.year << "-" << d.month << "-" << d.day;
}

namespace {

// ---- FormatCardDate -------------------------------------------------------------------

struct DateCase {
    const char* cardDate;
    int style;
    bool thai;
    const char* text;
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.cardDate << " style " << c.style << (c.thai ? " Thai" : " English");
}

class FormatCardDateCase : public testing::TestWithParam<DateCase> {};

TEST_P(FormatCardDateCase, GivesTheStyledText) {
    const DateCase& c = GetParam();
    EXPECT_EQ(FormatCardDate(c.cardDate, c.style, c.thai), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    SixStyles, FormatCardDateCase,
    testing::Values(DateCase{"25610116", 0, true, "16/1/61"}, DateCase{"25610116", 1, true, "16-1-61"},
                    DateCase{"25610116", 2, true, "16/01/2561"}, DateCase{"25610116", 3, true, "16-01-2561"},
                    DateCase{"25610116", 4, true, "16 ม.ค. 2561"}, DateCase{"25610116", 5, true, "16 มกราคม 2561"},
                    DateCase{"25610116", 0, false, "16/1/18"}, DateCase{"25610116", 1, false, "16-1-18"},
                    DateCase{"25610116", 2, false, "16/01/2018"}, DateCase{"25610116", 3, false, "16-01-2018"},
                    DateCase{"25610116", 4, false, "16 Jan. 2018"}, DateCase{"25610116", 5, false, "16 January 2018"}));

INSTANTIATE_TEST_SUITE_P(Details, FormatCardDateCase,
                         testing::Values(DateCase{"25610105", 2, true, "5/01/2561"}, // no leading zero on the day
                                         DateCase{"25480301", 0, false, "1/3/05"},   // two year digits kept
                                         DateCase{"25301231", 5, false, "31 December 1987"},
                                         DateCase{"25300520", 4, false, "20 May. 1987"},
                                         DateCase{"25610116", 6, true, "16/01/2561"}, // unknown styles as 2
                                         DateCase{"25610116", 255, false, "16/01/2018"},
                                         DateCase{"25610116", -1, true, "16/01/2561"}));

// Lifetime cards store 99999999 as their expiry.
INSTANTIATE_TEST_SUITE_P(
    Lifetime, FormatCardDateCase,
    testing::Values(DateCase{"99999999", 0, true, "ตลอดชีพ"}, DateCase{"99999999", 2, true, "ตลอดชีพ"},
                    DateCase{"99999999", 5, true, "ตลอดชีพ"}, DateCase{"99999999", 1, false, "Lifetime"},
                    DateCase{"99999999", 4, false, "Lifetime"}, DateCase{"99999999", 9, false, "Lifetime"}));

// Holders born with only a known year store 00 for the month and the day.
INSTANTIATE_TEST_SUITE_P(
    PartialDates, FormatCardDateCase,
    testing::Values(DateCase{"25300000", 4, true, "2530"}, DateCase{"25300000", 5, false, "1987"},
                    DateCase{"25300500", 4, true, "พ.ค. 2530"}, DateCase{"25300500", 5, false, "May 1987"},
                    DateCase{"25300015", 5, true, "15 2530"}, DateCase{"25300000", 0, true, "0/0/30"},
                    DateCase{"25300000", 2, true, "0/00/2530"}, DateCase{"25300000", 3, false, "0-00-1987"}));

TEST(FormatCardDate, RejectsTextsThatAreNotCardDates) {
    for (const char* text : {"", "2561011", "256101160", "2561O116", "2561 116", "-2561011"})
        EXPECT_THROW(FormatCardDate(text, 2, true), CardError) << text;
    // A month name is never looked up outside the table.
    EXPECT_THROW(FormatCardDate("25611316", 4, true), CardError);
    EXPECT_THROW(FormatCardDate("25611316", 5, false), CardError);
}

// ---- Card dates to calendar dates ------------------------------------------------------

TEST(CardDateToDate, ConvertsFromTheBuddhistEra) {
    EXPECT_EQ(CardDateToDate("25610116"), (CalendarDate{2018, 1, 16}));
    EXPECT_EQ(CardDateToDate("25630229"), (CalendarDate{2020, 2, 29}));
    EXPECT_EQ(CardDateToDate("25431231"), (CalendarDate{2000, 12, 31}));
}

TEST(CardDateToDate, RejectsWhatIsNotACalendarDate) {
    for (const char* text : {"25620229", "25610000", "25610100", "25611301", "25610132", "25610431", "99999999",
                             "abcdefgh", "2561011", ""})
        EXPECT_THROW(CardDateToDate(text), CardError) << text;
}

TEST(BirthDateToDate, CountsAMissingMonthAndDayAsTheFirst) {
    EXPECT_EQ(BirthDateToDate("25300000"), (CalendarDate{1987, 1, 1}));
    EXPECT_EQ(BirthDateToDate("25300500"), (CalendarDate{1987, 5, 1}));
    EXPECT_EQ(BirthDateToDate("25300015"), (CalendarDate{1987, 1, 15}));
    EXPECT_EQ(BirthDateToDate("25300116"), (CalendarDate{1987, 1, 16}));
    EXPECT_THROW(BirthDateToDate("25301300"), CardError);
    EXPECT_THROW(BirthDateToDate("25300230"), CardError);
}

TEST(DateToCardDate, WritesTheBuddhistEraYear) {
    EXPECT_EQ(DateToCardDate({2018, 1, 16}), "25610116");
    EXPECT_EQ(DateToCardDate({2024, 12, 5}), "25671205");
}

TEST(DaysFromCivil, CountsAcrossLeapYears) {
    EXPECT_EQ(DaysFromCivil({1970, 1, 1}), 0);
    EXPECT_EQ(DaysFromCivil({2018, 1, 16}) - DaysFromCivil({1987, 1, 16}), 11323);
    EXPECT_EQ(DaysFromCivil({2000, 3, 1}) - DaysFromCivil({2000, 2, 28}), 2);
    EXPECT_EQ(DaysFromCivil({1900, 3, 1}) - DaysFromCivil({1900, 2, 28}), 1);
}

// ---- Ages ------------------------------------------------------------------------------

struct AgeCase {
    CalendarDate birth;
    CalendarDate reference;
    bool roundUp;
    const char* text;
};

void PrintTo(const AgeCase& c, std::ostream* os) {
    ::PrintTo(c.birth, os);
    *os << " to ";
    ::PrintTo(c.reference, os);
    *os << (c.roundUp ? " rounded up" : "");
}

class AgeTextCase : public testing::TestWithParam<AgeCase> {};

TEST_P(AgeTextCase, CountsYearsOf365Point2Days) {
    const AgeCase& c = GetParam();
    EXPECT_EQ(AgeText(c.birth, c.reference, c.roundUp), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Ages, AgeTextCase,
    testing::Values(AgeCase{{1987, 1, 16}, {2018, 1, 16}, true, "32"}, // 11323 days, 31.0049 years
                    AgeCase{{1987, 1, 16}, {2018, 1, 16}, false, "31.0"},
                    AgeCase{{1987, 5, 20}, {2018, 1, 16}, true, "31"}, // 11199 days, 30.6654 years
                    AgeCase{{1987, 5, 20}, {2018, 1, 16}, false, "30.8"},
                    AgeCase{{2000, 1, 1}, {2035, 10, 31}, false, "35.10"}, // months, not a decimal fraction
                    AgeCase{{2000, 1, 1}, {2035, 12, 20}, false, "35.12"}, // 11.66 months round up to 12
                    AgeCase{{2000, 1, 1}, {2000, 1, 1}, true, "0"}, AgeCase{{2000, 1, 1}, {2000, 1, 1}, false, "0.0"},
                    // A reference before the birth is bad data; it must not give "0.-5".
                    AgeCase{{2018, 6, 1}, {2018, 1, 16}, false, "0.0"},
                    AgeCase{{2018, 6, 1}, {2018, 1, 16}, true, "0"}));

TEST(AgeText, PartialBirthDateCountsFromTheFirstOfJanuary) {
    // 1987-01-01 to 2018-01-16: 11338 days, 31.046 years.
    EXPECT_EQ(AgeText(BirthDateToDate("25300000"), {2018, 1, 16}, false), "31.1");
    EXPECT_EQ(AgeText(BirthDateToDate("25300000"), {2018, 1, 16}, true), "32");
}

// ---- Card status -----------------------------------------------------------------------

TEST(CardStatusText, ExpiredFromTheExpiryDayOn) {
    const CalendarDate today{2024, 2, 29};
    EXPECT_EQ(CardStatusText(CalendarDate{2024, 2, 29}, today), "บัตรหมดอายุ");
    EXPECT_EQ(CardStatusText(CalendarDate{2024, 3, 1}, today), "บัตรปกติ");
    EXPECT_EQ(CardStatusText(CalendarDate{2024, 2, 28}, today), "บัตรหมดอายุ");
    EXPECT_EQ(CardStatusText(std::string("25670229"), today), "บัตรหมดอายุ");
    EXPECT_EQ(CardStatusText(std::string("25670301"), today), "บัตรปกติ");
}

TEST(CardStatusText, LifetimeCardNeverExpires) {
    EXPECT_EQ(CardStatusText(std::string("99999999"), CalendarDate{2024, 2, 29}), "บัตรปกติ");
    EXPECT_EQ(CardStatusText(std::string("99999999"), CalendarDate{9999, 12, 31}), "บัตรปกติ");
}

TEST(CardStatusText, ExpiryThatIsNotADateIsAnError) {
    EXPECT_THROW(CardStatusText(std::string("25670000"), CalendarDate{2024, 2, 29}), CardError);
    EXPECT_THROW(CardStatusText(std::string("9999999"), CalendarDate{2024, 2, 29}), CardError);
}

// ---- Citizen number, sex, religion ----------------------------------------------------

TEST(FormatCID, GroupsOneFourFiveTwoOne) {
    EXPECT_EQ(FormatCID("1234567890123", 0), "1234567890123");
    EXPECT_EQ(FormatCID("1234567890123", 1), "1 2345 67890 12 3");
    EXPECT_EQ(FormatCID("1234567890123", 2), "1-2345-67890-12-3");
    EXPECT_EQ(FormatCID("9999999999999", 2), "9-9999-99999-99-9");
}

TEST(FormatCID, StyleOutsideTheTableIsStyleZero) {
    EXPECT_EQ(FormatCID("1234567890123", 3), "1234567890123");
    EXPECT_EQ(FormatCID("1234567890123", -1), "1234567890123");
    EXPECT_EQ(FormatCID("12345", 2), "12345");
}

TEST(CitizenNumberCheckDigit, HoldsOnlyForThirteenDigitsEndingInTheirCheckDigit) {
    struct Case {
        const char* cid;
        bool holds;
        const char* why;
    };
    const Case cases[] = {
        {"1103700123458", true, "the demo card"},
        {"3900100123453", true, "another card"},
        {"1101700203450", true, "the sum mod 11 is 1: the check digit is 0"},
        {"1234567890121", true, "the sum mod 11 is 0: (11 - 0) mod 10 is 1"},
        {"1101700203451", false, "the sample card: one more than its check digit"},
        {"1103700123459", false, "the demo card's last digit changed"},
        {"0103700123458", false, "the first digit changed"},
        {"", false, "empty"},
        {"110370012345", false, "twelve digits"},
        {"11037001234580", false, "fourteen digits"},
        {"1-1037-00123-45-8", false, "as the window shows it"},
        {"110370012345X", false, "a letter for the last digit"},
        {" 110370012345", false, "a blank for the first digit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CitizenNumberCheckDigitHolds(c.cid), c.holds) << '"' << c.cid << "\" (" << c.why << ")";
}

TEST(SexText, EveryFormForBothSexes) {
    const char* expected[5][2] = {{"1", "2"}, {"M", "F"}, {"ช", "ญ"}, {"Male", "Female"}, {"ชาย", "หญิง"}};
    for (int form = 0; form < 5; ++form) {
        EXPECT_EQ(SexText(form, 1), expected[form][0]) << form;
        EXPECT_EQ(SexText(form, 2), expected[form][1]) << form;
    }
}

TEST(SexText, OutOfTableValuesStayInsideTheTable) {
    EXPECT_EQ(SexText(4, 0), "หญิง"); // any sex but 1 is female
    EXPECT_EQ(SexText(3, 9), "Female");
    EXPECT_EQ(SexText(5, 1), "1"); // unknown form is form 0
    EXPECT_EQ(SexText(-1, 2), "2");
    EXPECT_EQ(SexText(200, 7), "2");
}

TEST(ReligionText, NamesCodesZeroToTen) {
    EXPECT_EQ(ReligionText("00"), "ไม่นับถือศาสนา");
    EXPECT_EQ(ReligionText("01"), "พุทธ");
    EXPECT_EQ(ReligionText("04"), "พราหมณ์-ฮินดู");
    EXPECT_EQ(ReligionText("08"), "โซโรอัสเตอร์");
    EXPECT_EQ(ReligionText("10"), "ไม่ระบุ");
}

TEST(ReligionText, CodeOutsideTheTableIsEmpty) {
    EXPECT_EQ(ReligionText("11"), "");
    EXPECT_EQ(ReligionText("99"), "");
    for (const char* code : {"", "X1", " 1", "-1"})
        EXPECT_THROW(ReligionText(code), CardError) << code;
}

// ---- StripPrefix -----------------------------------------------------------------------

struct StripCase {
    const char* text;
    const char* first;
    const char* second;
    const char* result;
};

void PrintTo(const StripCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" without \"" << c.first << "\" / \"" << c.second << '"';
}

class StripPrefixCase : public testing::TestWithParam<StripCase> {};

TEST_P(StripPrefixCase, RemovesOnlyALeadingWord) {
    const StripCase& c = GetParam();
    EXPECT_EQ(StripPrefix(c.text, c.first, c.second), c.result);
}

INSTANTIATE_TEST_SUITE_P(AddressWords, StripPrefixCase,
                         testing::Values(StripCase{"หมู่ที่ 5", "หมู่ที่ ", "", "5"},
                                         StripCase{"แขวงลุมพินี", "แขวง", "ตำบล", "ลุมพินี"},
                                         StripCase{"ตำบลบางเมือง", "แขวง", "ตำบล", "บางเมือง"},
                                         StripCase{"อำเภอเมืองนนทบุรี", "เขต", "อำเภอ", "เมืองนนทบุรี"},
                                         StripCase{"เขตปทุมวัน", "เขต", "อำเภอ", "ปทุมวัน"},
                                         StripCase{"ถนนสุขุมวิท", "ถนน", "", "สุขุมวิท"}, StripCase{"ซอย 3", "ซอย", "", " 3"},
                                         StripCase{"จังหวัดนนทบุรี", "จังหวัด", "", "นนทบุรี"}, StripCase{"", "หมู่ที่ ", "", ""},
                                         // Text without its word: nothing is cut, not even by length.
                                         StripCase{"กรุงเทพมหานคร", "จังหวัด", "", "กรุงเทพมหานคร"},
                                         StripCase{"5", "หมู่ที่ ", "", "5"},
                                         StripCase{"บ้านตำบล", "แขวง", "ตำบล", "บ้านตำบล"}));

} // namespace
