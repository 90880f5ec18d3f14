#include "CardJson.h"

#include <CardError.h>
#include <CardText.h>

#include <QJsonValue>

#include <cstdio>

namespace {

constexpr int BuddhistEraOffset = 543;

struct CardDateParts {
    int year = 0;  // Gregorian
    int month = 0; // 0 when the card leaves it out
    int day = 0;   // 0 when the card leaves it out
};

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

CardDateParts SplitDate(const std::string& cardDate) {
    const auto bad = [&](const std::string& why) {
        return CardError("\"" + CardText(cardDate) + "\" is not a card date: " + why);
    };
    if (cardDate.size() != 8)
        throw bad("not eight digits");
    for (const char c : cardDate) {
        if (c < '0' || c > '9')
            throw bad("not eight digits");
    }
    const auto number = [&](std::size_t at, std::size_t length) { return std::stoi(cardDate.substr(at, length)); };
    CardDateParts parts{number(0, 4) - BuddhistEraOffset, number(4, 2), number(6, 2)};
    if (parts.year < 1)
        throw bad("the year is before the Common Era");
    if (parts.month > 12)
        throw bad("no month " + std::to_string(parts.month));
    // A day without its month says nothing: the date is known to the year only.
    if (parts.month == 0)
        parts.day = 0;
    if (parts.day > 0 && parts.day > DaysInMonth(parts.year, parts.month))
        throw bad("no day " + std::to_string(parts.day) + " in that month");
    return parts;
}

// The last day the period of a partial date covers (the date itself when whole).
CalendarDate LastDayOf(const CardDateParts& parts) {
    const int month = parts.month == 0 ? 12 : parts.month;
    const int day = parts.day == 0 ? DaysInMonth(parts.year, month) : parts.day;
    return {parts.year, month, day};
}

// The first day the period of a partial date covers, as the window counts ages.
CalendarDate FirstDayOf(const CardDateParts& parts) {
    return {parts.year, parts.month == 0 ? 1 : parts.month, parts.day == 0 ? 1 : parts.day};
}

int CompletedYears(const CalendarDate& birth, const CalendarDate& today) {
    int years = today.year - birth.year;
    if (today.month < birth.month || (today.month == birth.month && today.day < birth.day))
        --years;
    return years < 0 ? 0 : years;
}

std::string IsoText(const CardDateParts& parts) {
    char text[16];
    if (parts.month == 0)
        std::snprintf(text, sizeof text, "%04d", parts.year);
    else if (parts.day == 0)
        std::snprintf(text, sizeof text, "%04d-%02d", parts.year, parts.month);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
    return text;
}

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Only an expiry can be for life; "99999999" anywhere else is a month 99.
QJsonObject DateJson(const std::string& cardDate, bool lifetimeAllowed) {
    QJsonObject date{{QStringLiteral("card"), Text(cardDate)}};
    if (lifetimeAllowed && IsLifetimeCardDate(cardDate)) {
        date.insert(QStringLiteral("iso"), QJsonValue::Null);
        date.insert(QStringLiteral("lifetime"), true);
    } else {
        date.insert(QStringLiteral("iso"), Text(IsoText(SplitDate(cardDate))));
    }
    return date;
}

QJsonObject NameJson(const std::string& prefix, const std::string& first, const std::string& middle,
                     const std::string& last, const std::string& full) {
    return {{QStringLiteral("prefix"), Text(prefix)},
            {QStringLiteral("first"), Text(first)},
            {QStringLiteral("middle"), Text(middle)},
            {QStringLiteral("last"), Text(last)},
            {QStringLiteral("full"), Text(full)}};
}

// Outside the table (or not a number at all) the name is empty: the code still goes out as read.
std::string ReligionName(const std::string& code) {
    if (code.size() != 2 || code[0] < '0' || code[0] > '9' || code[1] < '0' || code[1] > '9')
        return {};
    const auto value = static_cast<std::size_t>((code[0] - '0') * 10 + (code[1] - '0'));
    return value < ReligionNames.size() ? std::string(ReligionNames[value]) : std::string();
}

} // namespace

std::string CardDateIso(const std::string& cardDate) {
    return IsLifetimeCardDate(cardDate) ? std::string() : IsoText(SplitDate(cardDate));
}

QJsonObject CardJson(const ThaiNationalID& record, const CalendarDate& today) {
    const QJsonObject birth = DateJson(record.BirthDate, false);
    const QJsonObject issue = DateJson(record.IssueDate, false);
    const QJsonObject expiry = DateJson(record.ExpiryDate, true);

    // The window counts a whole expiry date as expired from that day on; a partial one lasts its whole period.
    bool expired = false;
    if (!IsLifetimeCardDate(record.ExpiryDate)) {
        const CardDateParts parts = SplitDate(record.ExpiryDate);
        expired = parts.day != 0 ? today >= LastDayOf(parts) : today > LastDayOf(parts);
    }

    return {
        {QStringLiteral("cid"), Text(record.CID)},
        {QStringLiteral("cidCheckDigitValid"), CitizenNumberCheckDigitHolds(record.CID)},
        {QStringLiteral("cardNumber"), Text(record.CardNumber)},
        {QStringLiteral("requestNumber"), Text(record.RequestNumber)},
        {QStringLiteral("thai"), NameJson(record.ThaiPrefix, record.ThaiFirstName, record.ThaiMiddleName,
                                          record.ThaiLastName, record.ThaiFullName)},
        {QStringLiteral("english"),
         NameJson(record.EngPrefix, record.EngFirstName, record.EngMiddleName, record.EngLastName, record.EngFullName)},
        {QStringLiteral("sex"), record.Sex == 1 ? QStringLiteral("male") : QStringLiteral("female")},
        {QStringLiteral("birthDate"), birth},
        {QStringLiteral("issueDate"), issue},
        {QStringLiteral("expiryDate"), expiry},
        {QStringLiteral("expired"), expired},
        {QStringLiteral("ageYears"), CompletedYears(FirstDayOf(SplitDate(record.BirthDate)), today)},
        {QStringLiteral("religion"), QJsonObject{{QStringLiteral("code"), Text(record.ReligionCode)},
                                                 {QStringLiteral("name"), Text(ReligionName(record.ReligionCode))}}},
        {QStringLiteral("issuer"), Text(record.IssuePlace)},
        {QStringLiteral("address"), QJsonObject{{QStringLiteral("houseNo"), Text(record.HouseNo)},
                                                {QStringLiteral("moo"), Text(record.Moo)},
                                                {QStringLiteral("trok"), Text(record.Trok)},
                                                {QStringLiteral("soi"), Text(record.Soi)},
                                                {QStringLiteral("road"), Text(record.Road)},
                                                {QStringLiteral("subdistrict"), Text(record.Tambon)},
                                                {QStringLiteral("district"), Text(record.Amphoe)},
                                                {QStringLiteral("province"), Text(record.Province)},
                                                {QStringLiteral("full"), Text(record.FullAddress)}}},
    };
}
