#pragma once

#include <ThaiNationalID.h>

#include <string>
#include <string_view>
#include <vector>

// What stands for a text taken out of a log line.
inline constexpr std::string_view RedactedCardText = "[card text]";
inline constexpr std::string_view RedactedNumber = "[number]";
inline constexpr std::string_view RedactedFileName = "[file]";

// The texts of a card read that must never reach a log kept off the screen: names, numbers, dates, the
// address. Short codes (sex, religion, ages) are left out: alone they identify nobody and would take out
// ports and reader numbers.
std::vector<std::string> CardTexts(const ThaiNationalID& record);

// `line` as it may go to a log that leaves the screen (the agent's journal, a script's standard error); the
// window's log panel shows the clerk the whole line. Taken out:
// - the name of any file in the data folder but Data.txt (a photograph's name is the citizen number): the path
//   names the data folder only, ".../VELUNAR/[file]";
// - every one of `cardTexts`, wherever it stands as a word;
// - any number of 8 digits or more, also written in groups ("1 1037 00123 45 8", "15/08/2532"): citizen, card
//   and request numbers, dates as the card holds them;
// - Thai text outside a path: the agent's own lines are English, so Thai in one came from a card;
// - control characters (a page's origin must not start a line of its own), as '?'.
std::string RedactForLog(std::string_view line, const std::vector<std::string>& cardTexts = {});
