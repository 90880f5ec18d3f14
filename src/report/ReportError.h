#pragma once

#include <stdexcept>

// A page that cannot be made or sent: a template that cannot be read or is not an SVG page, a render that
// fails, a printer that refuses the job. The message says which file or printer and why; the window shows it
// and the program goes on.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
