#pragma once

#include <string_view>

// The page printed when no rep01.svg is found: the same text as src/report/rep01.svg, built in.
std::string_view DefaultReportTemplate();

inline constexpr std::string_view DefaultReportTemplateName = "the built-in page (rep01.svg)";
