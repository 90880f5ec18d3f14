#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view ReportTemplateFileName = "rep01.svg";

// Where an installed program keeps its shared files, relative to the program's folder (bin/ → share/velunar/).
inline constexpr std::string_view InstalledDataFolder = "../share/velunar";

// The template to print with: rep01.svg in `currentDir`, else in `programDir`, else in the installed data folder
// found from `programDir`; "" when none has one and the built-in page serves. A file that is there but cannot be
// read is still chosen, so that its problem is reported rather than quietly replaced by another page.
std::string FindReportTemplate(const std::string& currentDir, const std::string& programDir);
