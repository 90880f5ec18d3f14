#include "CardJson.h"
#include "SampleRecord.h"

#include <CardError.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

QJsonObject Parse(const char* json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

std::string Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}

TEST(CardJson, HoldsExactlyTheDocumentedKeysAndValues) {
    // Written by hand from the sample card, on 2022-05-19 (one day before the 35th birthday). Its age, read date
    // and custom fields are the window's and must not be passed on; its number's last digit is one more than the
    // check digit.
    const QJsonObject expected = Parse(R"({
        "cid": "1101700203451",
        "cidCheckDigitValid": false,
        "cardNumber": "1234-56-78901234",
        "requestNumber": "1234-02-12345678",
        "thai": {"prefix": "นาย", "first": "สมมติ", "middle": "กลาง", "last": "ทดลอง",
                 "full": "นาย สมมติ กลาง ทดลอง"},
        "english": {"prefix": "Mr.", "first": "Sommot", "middle": "Klang", "last": "Thodlong",
                    "full": "Mr. Sommot Klang Thodlong"},
        "sex": "male",
        "birthDate": {"card": "25300520", "iso": "1987-05-20"},
        "issueDate": {"card": "25610116", "iso": "2018-01-16"},
        "expiryDate": {"card": "25700519", "iso": "2027-05-19"},
        "expired": false,
        "ageYears": 34,
        "religion": {"code": "01", "name": "พุทธ"},
        "issuer": "อำเภอเมืองนนทบุรี/นนทบุรี",
        "address": {"houseNo": "99/9", "moo": "หมู่ที่ 5", "trok": "ตรอกวัด", "soi": "ซอยสอง",
                    "road": "ถนนสายหนึ่ง", "subdistrict": "ตำบลบางรัก", "district": "อำเภอเมืองนนทบุรี",
                    "province": "จังหวัดนนทบุรี",
                    "full": "99/9 หมู่ที่ 5 ตรอกวัด ถนนสายหนึ่ง ตำบลบางรัก อำเภอเมืองนนทบุรี จังหวัดนนทบุรี"}
    })");
    EXPECT_EQ(Json(CardJson(SampleRecord(), {2022, 5, 19})), Json(expected));
}

// ---- Dates, expiry, age, sex and religion over a table of cards ---------------------------------

struct DerivedCase {
    const char* what;
    const char* birth;
    const char* issue;
    const char* expiry;
    CalendarDate today;
    std::uint8_t sex;
    const char* religion;
    // Expected:
    const char* json; // the fields below as JSON, compared whole
};

void PrintTo(const DerivedCase& c, std::ostream* os) {
    *os << c.what;
}

class CardJsonDerived : public testing::TestWithParam<DerivedCase> {};

TEST_P(CardJsonDerived, GivesTheDatesAndWhatTodayMakesOfThem) {
    const DerivedCase& c = GetParam();
    ThaiNationalID card = SampleRecord();
    card.BirthDate = c.birth;
    card.IssueDate = c.issue;
    card.ExpiryDate = c.expiry;
    card.Sex = c.sex;
    card.ReligionCode = c.religion;
    const QJsonObject d = CardJson(card, c.today);
    QJsonObject picked;
    for (const char* key : {"sex", "birthDate", "issueDate", "expiryDate", "expired", "ageYears", "religion"})
        picked.insert(QString::fromLatin1(key), d.value(QString::fromLatin1(key)));
    EXPECT_EQ(Json(picked), Json(Parse(c.json)));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardJsonDerived,
    testing::Values(DerivedCase{"born with only the year known; lifetime card",
                                "25000000",
                                "25600101",
                                "99999999",
                                {2024, 6, 1},
                                2,
                                "02",
                                R"({"sex": "female", "birthDate": {"card": "25000000", "iso": "1957"},
                        "issueDate": {"card": "25600101", "iso": "2017-01-01"},
                        "expiryDate": {"card": "99999999", "iso": null, "lifetime": true},
                        "expired": false, "ageYears": 67, "religion": {"code": "02", "name": "อิสลาม"}})"},
                    DerivedCase{"born with year and month known; a lifetime card is never expired, even in 9999",
                                "25000300",
                                "25600101",
                                "99999999",
                                {9999, 12, 31},
                                1,
                                "10",
                                R"({"sex": "male", "birthDate": {"card": "25000300", "iso": "1957-03"},
                        "issueDate": {"card": "25600101", "iso": "2017-01-01"},
                        "expiryDate": {"card": "99999999", "iso": null, "lifetime": true},
                        "expired": false, "ageYears": 8042, "religion": {"code": "10", "name": "ไม่ระบุ"}})"},
                    DerivedCase{"partial birth counts from the first of its month",
                                "25000300",
                                "25600101",
                                "25700101",
                                {2024, 2, 29},
                                1,
                                "00",
                                R"({"sex": "male", "birthDate": {"card": "25000300", "iso": "1957-03"},
                        "issueDate": {"card": "25600101", "iso": "2017-01-01"},
                        "expiryDate": {"card": "25700101", "iso": "2027-01-01"},
                        "expired": false, "ageYears": 66, "religion": {"code": "00", "name": "ไม่นับถือศาสนา"}})"},
                    DerivedCase{"expired on the expiry day itself; religion outside the table",
                                "25320815",
                                "25560814",
                                "25650814",
                                {2022, 8, 14},
                                2,
                                "11",
                                R"({"sex": "female", "birthDate": {"card": "25320815", "iso": "1989-08-15"},
                        "issueDate": {"card": "25560814", "iso": "2013-08-14"},
                        "expiryDate": {"card": "25650814", "iso": "2022-08-14"},
                        "expired": true, "ageYears": 32, "religion": {"code": "11", "name": ""}})"},
                    DerivedCase{"not yet expired the day before; the birthday completes the year",
                                "25320815",
                                "25560814",
                                "25650815",
                                {2022, 8, 14},
                                2,
                                "99",
                                R"({"sex": "female", "birthDate": {"card": "25320815", "iso": "1989-08-15"},
                        "issueDate": {"card": "25560814", "iso": "2013-08-14"},
                        "expiryDate": {"card": "25650815", "iso": "2022-08-15"},
                        "expired": false, "ageYears": 32, "religion": {"code": "99", "name": ""}})"},
                    DerivedCase{"born on 29 February: the year completes on 1 March in other years",
                                "25350229",
                                "25600101",
                                "25700101",
                                {2023, 3, 1},
                                1,
                                "  ",
                                R"({"sex": "male", "birthDate": {"card": "25350229", "iso": "1992-02-29"},
                        "issueDate": {"card": "25600101", "iso": "2017-01-01"},
                        "expiryDate": {"card": "25700101", "iso": "2027-01-01"},
                        "expired": false, "ageYears": 31, "religion": {"code": "  ", "name": ""}})"},
                    DerivedCase{"a partial expiry lasts to the end of its month",
                                "25320815",
                                "25600101",
                                "25670200",
                                {2024, 2, 29},
                                1,
                                "01",
                                R"({"sex": "male", "birthDate": {"card": "25320815", "iso": "1989-08-15"},
                        "issueDate": {"card": "25600101", "iso": "2017-01-01"},
                        "expiryDate": {"card": "25670200", "iso": "2024-02"},
                        "expired": false, "ageYears": 34, "religion": {"code": "01", "name": "พุทธ"}})"},
                    DerivedCase{"and is expired the day after it",
                                "25320815",
                                "25600101",
                                "25670200",
                                {2024, 3, 1},
                                1,
                                "01",
                                R"({"sex": "male", "birthDate": {"card": "25320815", "iso": "1989-08-15"},
                        "issueDate": {"card": "25600101", "iso": "2017-01-01"},
                        "expiryDate": {"card": "25670200", "iso": "2024-02"},
                        "expired": true, "ageYears": 34, "religion": {"code": "01", "name": "พุทธ"}})"},
                    DerivedCase{"a reading before the birth gives age 0",
                                "25670601",
                                "25670602",
                                "25770601",
                                {2024, 1, 1},
                                2,
                                "03",
                                R"({"sex": "female", "birthDate": {"card": "25670601", "iso": "2024-06-01"},
                        "issueDate": {"card": "25670602", "iso": "2024-06-02"},
                        "expiryDate": {"card": "25770601", "iso": "2034-06-01"},
                        "expired": false, "ageYears": 0, "religion": {"code": "03", "name": "คริสต์"}})"}));

TEST(CardJson, RefusesDatesThatAreNotDates) {
    struct Bad {
        const char* birth;
        const char* issue;
        const char* expiry;
    };
    const Bad cases[] = {
        {"25321315", "25600101", "25700101"}, // month 13
        {"25350230", "25600101", "25700101"}, // 30 February
        {"25340229", "25600101", "25700101"}, // 29 February in a common year
        {"2532081", "25600101", "25700101"},  // seven digits
        {"2532O815", "25600101", "25700101"}, // a letter O
        {"99999999", "25600101", "25700101"}, // lifetime is for the expiry only
        {"25320815", "99999999", "25700101"}, {"25320815", "25600101", "25701301"}, {"25320815", "25600101", ""},
    };
    for (const Bad& c : cases) {
        ThaiNationalID card = SampleRecord();
        card.BirthDate = c.birth;
        card.IssueDate = c.issue;
        card.ExpiryDate = c.expiry;
        EXPECT_THROW(CardJson(card, {2024, 1, 1}), CardError) << c.birth << " " << c.issue << " " << c.expiry;
    }
}

TEST(CardJson, IsoTextOfCardDates) {
    const std::pair<const char*, const char*> cases[] = {
        {"25000000", "1957"},       {"25000300", "1957-03"}, {"25000015", "1957"}, // a day without its month
        {"25610116", "2018-01-16"}, {"99999999", ""},        {"05440101", "0001-01-01"},
    };
    for (const auto& [card, iso] : cases)
        EXPECT_EQ(CardDateIso(card), iso) << card;
    EXPECT_THROW(CardDateIso("05430101"), CardError); // year 0 of the Common Era
}

} // namespace
