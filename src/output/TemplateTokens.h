#pragma once

#include <algorithm>
#include <array>
#include <string_view>

// Every token a fill template may hold, in the order the template designer offers them.
// "[TAB]" and "[CRLF]" keep their brackets; the designer adds them with their own buttons.
inline constexpr std::array<std::string_view, 40> TemplateTokenNames = {
    "VER",     "CID",       "TFULL",     "TPRE",    "TNAME",   "TMIDDLE", "TLAST",   "EFULL",  "EPRE",     "ENAME",
    "EMIDDLE", "ELAST",     "BIRTH",     "SEX",     "CARDNO",  "ADDRESS", "ADDRNO",  "ADDRMU", "ADDRTR",   "ADDRSOI",
    "ADDRRD",  "ADDRTB",    "ADDRAP",    "ADDRCW",  "DOCREF",  "ORGREF",  "ISSUE",   "EXPIRY", "RELIGION", "AGECARD",
    "AGENOW",  "DATESTAMP", "TIMESTAMP", "CUSTOM1", "CUSTOM2", "CUSTOM3", "CUSTOM4", "PHOTO",  "[TAB]",    "[CRLF]",
};
static_assert(std::ranges::none_of(TemplateTokenNames, [](std::string_view name) { return name.empty(); }),
              "every one of the 40 tokens is named");

inline constexpr std::string_view TokenPhoto = "PHOTO";
inline constexpr std::string_view TokenTab = "[TAB]";
inline constexpr std::string_view TokenEnter = "[CRLF]";
