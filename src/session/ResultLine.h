#pragma once

#include <PCSCRaw.h>

#include <string>

// A result code as "8010000C: <its text>".
std::string ResultCode(LONG code);

// A smart-card failure as one log-panel line: `format` holds %1 for the code as eight upper-case
// hexadecimal digits and %2 for its text.
std::string ResultLine(const char* format, LONG code);
