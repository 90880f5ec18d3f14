#pragma once

#include <Formats.h>
#include <ThaiNationalID.h>

#include <QJsonObject>

// One card read as the web link and velunar-read hand it on: the decoded card values (UTF-8), before any
// display style, with the dates in card form and in ISO 8601, and what "today" makes of them. The display
// settings never change it.
//
// Dates: "iso" is the Gregorian date with reduced precision where the card leaves a part out ("1957" when
// month and day are 00, "1957-03" when the day is 00) and null for a lifetime expiry, which alone carries
// "lifetime": true. A partial birth date counts from the first day of its period for the age (as the window
// does); a partial expiry lasts to the end of its period.
//
// Throws CardError when a date is not eight digits or names a month or day that does not exist.
QJsonObject CardJson(const ThaiNationalID& record, const CalendarDate& today);

// The Gregorian ISO 8601 text of a card date, with reduced precision for "00" parts; empty for a lifetime
// date. Throws CardError as CardJson does.
std::string CardDateIso(const std::string& cardDate);
