#include "LinkOrigin.h"

#include <cstddef>

std::string NormalizeOrigin(std::string_view origin) {
    const std::size_t first = origin.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = origin.find_last_not_of(" \t");
    std::string text(origin.substr(first, last - first + 1));
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // Blanks and slashes together: a blank left before a "/" taken off would end the origin.
    while (!text.empty() && (text.back() == '/' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

bool IsExtensionOrigin(std::string_view origin) {
    const std::string normalized = NormalizeOrigin(origin);
    const std::size_t scheme = normalized.find("://");
    return scheme != std::string::npos && std::string_view(normalized).substr(0, scheme).ends_with("-extension");
}
