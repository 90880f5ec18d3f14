#pragma once

#include <string>

// Card text (Windows code page 874) to UTF-8. Positions the code page leaves undefined
// become the Unicode character of the same number, so no byte is ever lost.
std::string CardText(const std::string& bytes);
