#pragma once

#include <string>
#include <string_view>

// An origin as the lists keep it: blanks trimmed, letters in lower case, no trailing "/".
std::string NormalizeOrigin(std::string_view origin);
// Whether an origin is a browser extension's ("chrome-extension://…", "moz-extension://…") rather than a site's.
bool IsExtensionOrigin(std::string_view origin);
