#pragma once

#include <string>

// One value of a log line. It goes in unchanged unless it holds the separator, a double
// quote, CR or LF, which would break the row: then it is put in double quotes with inner
// quotes doubled. `quoted` wraps it in quotes in any case (numbers a spreadsheet must keep
// as text).
std::string LogField(const std::string& value, const std::string& splitter, bool quoted = false);
