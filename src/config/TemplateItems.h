#pragma once

#include <string>
#include <string_view>
#include <vector>

// The items of a stored fill template as the designer lists them: split at ";", trimmed of
// characters up to the blank, ASCII letters upper-cased, empty items left out (so that loading and
// saving never add ";;").
std::vector<std::string> TemplateItems(std::string_view text);

// The stored form: every item followed by ";"; no items give an empty text.
std::string JoinTemplateItems(const std::vector<std::string>& items);
