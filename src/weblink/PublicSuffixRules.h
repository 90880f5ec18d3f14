#pragma once

#include <span>
#include <string_view>

// The rules of the public-suffix list embedded at build time, as the list writes them: "com", "*.ck",
// "!www.ck", international names in UTF-8. The ICANN and the private sections both, as browsers use them.
std::span<const std::string_view> PublicSuffixRules();
