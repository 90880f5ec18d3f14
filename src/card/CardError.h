#pragma once

#include <stdexcept>

// Card data that cannot be converted: a digit field that is not a number, a date that is
// not a calendar date, a name or address with parts missing, a response that is too short.
// It ends the read step; the window shows its message.
class CardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
