#include "CsvField.h"

namespace {

bool NeedsQuotes(const std::string& value, const std::string& splitter) {
    if (!splitter.empty() && value.find(splitter) != std::string::npos)
        return true;
    return value.find_first_of("\"\r\n") != std::string::npos;
}

} // namespace

std::string LogField(const std::string& value, const std::string& splitter, bool quoted) {
    if (!quoted && !NeedsQuotes(value, splitter))
        return value;
    std::string field = "\"";
    for (char c : value) {
        if (c == '"')
            field += '"';
        field += c;
    }
    field += '"';
    return field;
}
