#include "TemplateItems.h"

std::vector<std::string> TemplateItems(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        while (!item.empty() && static_cast<unsigned char>(item.front()) <= 32)
            item.remove_prefix(1);
        while (!item.empty() && static_cast<unsigned char>(item.back()) <= 32)
            item.remove_suffix(1);
        if (!item.empty()) {
            std::string upper(item);
            for (char& c : upper)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            items.push_back(std::move(upper));
        }
        start = end + 1;
    }
    return items;
}

std::string JoinTemplateItems(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += item;
        text += ';';
    }
    return text;
}
