#pragma once

#include <array>
#include <compare>
#include <string>
#include <string_view>

// A day of the Gregorian calendar, year in the Common Era. Callers pass "today" in as one
// of these; nothing here reads the clock.
struct CalendarDate {
    int year = 1970;
    int month = 1;
    int day = 1;

    auto operator<=>(const CalendarDate&) const = default;
};

// Days since 1970-01-01 (negative before it).
long DaysFromCivil(const CalendarDate& date);

inline constexpr std::array<std::string_view, 12> ThaiShortMonthNames = {
    "ม.ค.", "ก.พ.", "มี.ค.", "เม.ย.", "พ.ค.", "มิ.ย.", "ก.ค.", "ส.ค.", "ก.ย.", "ต.ค.", "พ.ย.", "ธ.ค.",
};
inline constexpr std::array<std::string_view, 12> ThaiFullMonthNames = {
    "มกราคม",  "กุมภาพันธ์", "มีนาคม",  "เมษายน", "พฤษภาคม",  "มิถุนายน",
    "กรกฎาคม", "สิงหาคม",  "กันยายน", "ตุลาคม",  "พฤศจิกายน", "ธันวาคม",
};
inline constexpr std::array<std::string_view, 12> EngShortMonthNames = {
    "Jan.", "Feb.", "Mar.", "Apr.", "May.", "Jun.", "Jul.", "Aug.", "Sep.", "Oct.", "Nov.", "Dec.",
};
inline constexpr std::array<std::string_view, 12> EngFullMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// Indexed by CIDStyle.
inline constexpr std::array<std::string_view, 3> CIDSeparators = {"", " ", "-"};

// Indexed by SexForm, then male / female.
inline constexpr std::array<std::array<std::string_view, 2>, 5> SexShortForms = {{
    {"1", "2"},
    {"M", "F"},
    {"ช", "ญ"},
    {"Male", "Female"},
    {"ชาย", "หญิง"},
}};

// Indexed by the decimal value of ReligionCode, 00 to 10.
inline constexpr std::array<std::string_view, 11> ReligionNames = {
    "ไม่นับถือศาสนา", "พุทธ", "อิสลาม", "คริสต์", "พราหมณ์-ฮินดู", "ซิกข์", "ยิว", "เชน", "โซโรอัสเตอร์", "บาไฮ", "ไม่ระบุ",
};

inline constexpr std::string_view CardStatusExpired = "บัตรหมดอายุ";
inline constexpr std::string_view CardStatusNormal = "บัตรปกติ";

// Cards valid for life store this as their expiry.
inline constexpr std::string_view LifetimeCardDate = "99999999";
inline constexpr std::string_view LifetimeThai = "ตลอดชีพ";
inline constexpr std::string_view LifetimeEnglish = "Lifetime";

bool IsLifetimeCardDate(const std::string& cardDate);

// Card date (YYYYMMDD, Buddhist Era) to a calendar date. Throws CardError when the text
// is not a calendar date (a lifetime expiry is not one either).
CalendarDate CardDateToDate(const std::string& cardDate);

// As CardDateToDate, but a birth date whose month or day is unknown ("00") counts as
// January and as the 1st, so that ages can still be worked out.
CalendarDate BirthDateToDate(const std::string& cardDate);

// Calendar date to card form, the year in the Buddhist Era ("25610116").
std::string DateToCardDate(const CalendarDate& date);

// Styles 0 to 5, any other as 2; Thai uses the Buddhist Era, English the Common Era. A
// lifetime date gives "ตลอดชีพ" / "Lifetime"; styles 4 and 5 leave out a "00" day or
// month. Throws CardError on a text that is not eight digits, or a month above 12 in 4/5.
std::string FormatCardDate(const std::string& cardDate, int style, bool thai);

// Styles 0 to 2 (grouping 1-4-5-2-1), any other as 0. A text that is not 13 characters
// long is returned unchanged.
std::string FormatCID(const std::string& cid, int style);

// Whether `cid` is 13 digits whose last is the check digit of the first twelve: each digit times 13 down to 2,
// summed; the check digit is (11 - sum mod 11) mod 10. A number that fails was misread, or the card is not
// genuine.
bool CitizenNumberCheckDigitHolds(const std::string& cid);

// `form` is SexForm (0 to 4, any other as 0); a `sex` other than 1 is female.
std::string SexText(int form, int sex);

// Age in years of 365.2 days: rounded up, "32"; otherwise years and months, "31.0"
// (months rounded half to even, 0 to 12). A reference before the birth gives age 0.
std::string AgeText(const CalendarDate& birth, const CalendarDate& reference, bool roundUp);

// Expired from the expiry day on.
std::string CardStatusText(const CalendarDate& expiry, const CalendarDate& today);
// The same from the card form; a lifetime expiry never expires. Throws CardError on a
// text that is not a card date.
std::string CardStatusText(const std::string& expiryCardDate, const CalendarDate& today);

// Removes the second word (if given) or else the first from the start of `text`, only
// where the text begins with it.
std::string StripPrefix(const std::string& text, const std::string& firstWord, const std::string& secondWord);

// Name of a religion code ("01" is "พุทธ"); a code outside 00 to 10 gives the empty text.
// Throws CardError when the code is not a number.
std::string ReligionText(const std::string& code);
