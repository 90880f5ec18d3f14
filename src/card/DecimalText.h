#pragma once

#include <string>

// Strict decimal conversion of a card digit field: one or more ASCII digits and nothing
// else (no sign, no blanks). Throws CardError naming `what` otherwise.
unsigned long ParseDecimal(const std::string& digits, const std::string& what);
