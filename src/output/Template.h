#pragma once

#include "OutputOptions.h"

#include <ThaiNationalID.h>

#include <optional>
#include <string>
#include <vector>

// A template's items in order: split at every ";", trimmed of characters of code 32 or
// less, ASCII letters upper-cased. Only items that name one of the 40 tokens are kept.
std::vector<std::string> ParseTemplate(const std::string& templateText);

bool IsTemplateToken(const std::string& item);

// The text of one data token for this read under options.DataType, or no value: for an
// item that is not a data token, for "PHOTO", "[TAB]" and "[CRLF]", and for a token that
// the data type gives nothing. Throws CardError when a date or religion code of the
// record cannot be formatted (the display would have refused the same read).
std::optional<std::string> TokenText(const std::string& item, const ThaiNationalID& record,
                                     const OutputOptions& options);

// The log line for the template layout: each value followed by the separator; "PHOTO"
// gives the saved photograph's path whether or not the photograph was read. A value that
// holds the separator, a double quote, CR or LF is quoted as CSV does, so that it cannot
// break the row; other values go in unchanged.
std::string BuildTemplateLine(const std::string& templateText, const ThaiNationalID& record,
                              const OutputOptions& options);
