#include "Formats.h"

#include "CardError.h"
#include "CardText.h"
#include "DecimalText.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int BuddhistEraOffset = 543;
constexpr double DaysPerYear = 365.2;

struct CardDateFields {
    int buddhistYear;
    int month;
    int day;
};

CardDateFields SplitCardDate(const std::string& cardDate) {
    if (cardDate.size() != 8)
        throw CardError("\"" + CardText(cardDate) + "\" is not a valid card date");
    const std::string what = "date " + CardText(cardDate);
    return {static_cast<int>(ParseDecimal(cardDate.substr(0, 4), what)),
            static_cast<int>(ParseDecimal(cardDate.substr(4, 2), what)),
            static_cast<int>(ParseDecimal(cardDate.substr(6, 2), what))};
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

CalendarDate ToCalendarDate(const std::string& cardDate, const CardDateFields& fields) {
    const CalendarDate date{fields.buddhistYear - BuddhistEraOffset, fields.month, fields.day};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > DaysInMonth(date.year, date.month))
        throw CardError("\"" + CardText(cardDate) + "\" is not a valid date");
    return date;
}

std::string LastTwo(const std::string& text) {
    return text.size() > 2 ? text.substr(text.size() - 2) : text;
}

std::string MonthName(const std::string& cardDate, int month, bool thai, bool full) {
    if (month < 1 || month > 12)
        throw CardError("\"" + CardText(cardDate) + "\" has no month " + std::to_string(month));
    const auto index = static_cast<std::size_t>(month - 1);
    if (thai)
        return std::string(full ? ThaiFullMonthNames[index] : ThaiShortMonthNames[index]);
    return std::string(full ? EngFullMonthNames[index] : EngShortMonthNames[index]);
}

long RoundHalfToEven(double value) {
    const double lower = std::floor(value);
    const double rest = value - lower;
    auto result = static_cast<long>(lower);
    if (rest > 0.5 || (rest == 0.5 && result % 2 != 0))
        ++result;
    return result;
}

} // namespace

long DaysFromCivil(const CalendarDate& date) {
    // Howard Hinnant's days_from_civil: exact for the proleptic Gregorian calendar.
    const long y = date.year - (date.month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    const long dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool IsLifetimeCardDate(const std::string& cardDate) {
    return cardDate == LifetimeCardDate;
}

CalendarDate CardDateToDate(const std::string& cardDate) {
    return ToCalendarDate(cardDate, SplitCardDate(cardDate));
}

CalendarDate BirthDateToDate(const std::string& cardDate) {
    CardDateFields fields = SplitCardDate(cardDate);
    if (fields.month == 0)
        fields.month = 1;
    if (fields.day == 0)
        fields.day = 1;
    return ToCalendarDate(cardDate, fields);
}

std::string DateToCardDate(const CalendarDate& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4d%.2d%.2d", date.year + BuddhistEraOffset, date.month, date.day);
    return text;
}

std::string FormatCardDate(const std::string& cardDate, int style, bool thai) {
    if (IsLifetimeCardDate(cardDate))
        return std::string(thai ? LifetimeThai : LifetimeEnglish);

    const CardDateFields fields = SplitCardDate(cardDate);
    const std::string day = std::to_string(fields.day);
    const std::string month = std::to_string(fields.month);
    const std::string monthDigits = cardDate.substr(4, 2);
    const std::string year = thai ? cardDate.substr(0, 4) : std::to_string(fields.buddhistYear - BuddhistEraOffset);

    switch (style) {
    case 0:
        return day + "/" + month + "/" + LastTwo(year);
    case 1:
        return day + "-" + month + "-" + LastTwo(year);
    case 3:
        return day + "-" + monthDigits + "-" + year;
    case 4:
    case 5: {
        // Holders born with only a known year store "00": leave the part out rather than
        // show a day 0 or invent a month.
        std::string text;
        if (fields.day != 0)
            text = day + " ";
        if (fields.month != 0)
            text += MonthName(cardDate, fields.month, thai, style == 5) + " ";
        return text + year;
    }
    default:
        return day + "/" + monthDigits + "/" + year;
    }
}

std::string FormatCID(const std::string& cid, int style) {
    if (style < 0 || style >= static_cast<int>(CIDSeparators.size()) || cid.size() != 13)
        return cid;
    const std::string separator(CIDSeparators[static_cast<std::size_t>(style)]);
    return cid.substr(0, 1) + separator + cid.substr(1, 4) + separator + cid.substr(5, 5) + separator +
           cid.substr(10, 2) + separator + cid.substr(12, 1);
}

bool CitizenNumberCheckDigitHolds(const std::string& cid) {
    if (cid.size() != 13)
        return false;
    int sum = 0;
    for (std::size_t i = 0; i < cid.size(); ++i) {
        if (cid[i] < '0' || cid[i] > '9')
            return false;
        if (i < 12)
            sum += (cid[i] - '0') * static_cast<int>(13 - i);
    }
    return (11 - sum % 11) % 10 == cid[12] - '0';
}

std::string SexText(int form, int sex) {
    if (form < 0 || form >= static_cast<int>(SexShortForms.size()))
        form = 0;
    return std::string(SexShortForms[static_cast<std::size_t>(form)][sex == 1 ? 0 : 1]);
}

std::string AgeText(const CalendarDate& birth, const CalendarDate& reference, bool roundUp) {
    // A reference before the birth is bad card data; an age of 0 beats "0.-5".
    long days = DaysFromCivil(reference) - DaysFromCivil(birth);
    if (days < 0)
        days = 0;
    const double years = static_cast<double>(days) / DaysPerYear;
    const auto wholeYears = static_cast<long>(years);
    const double fraction = years - static_cast<double>(wholeYears);
    if (roundUp)
        return std::to_string(fraction > 0 ? wholeYears + 1 : wholeYears);
    return std::to_string(wholeYears) + "." + std::to_string(RoundHalfToEven(fraction * 12));
}

std::string CardStatusText(const CalendarDate& expiry, const CalendarDate& today) {
    return std::string(DaysFromCivil(today) - DaysFromCivil(expiry) >= 0 ? CardStatusExpired : CardStatusNormal);
}

std::string CardStatusText(const std::string& expiryCardDate, const CalendarDate& today) {
    if (IsLifetimeCardDate(expiryCardDate))
        return std::string(CardStatusNormal);
    return CardStatusText(CardDateToDate(expiryCardDate), today);
}

std::string StripPrefix(const std::string& text, const std::string& firstWord, const std::string& secondWord) {
    // Only a whole leading word goes: cutting by length could split a Thai character.
    for (const std::string* word : {&secondWord, &firstWord}) {
        if (!word->empty() && text.starts_with(*word))
            return text.substr(word->size());
    }
    return text;
}

std::string ReligionText(const std::string& code) {
    const unsigned long value = ParseDecimal(code, "religion code");
    return value < ReligionNames.size() ? std::string(ReligionNames[value]) : std::string();
}
