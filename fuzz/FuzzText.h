#pragma once

// What the card targets check of any text that comes from a card: strict UTF-8, shown escaped in findings.

#include "ThaiNationalID.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace FuzzText {

inline std::string Printable(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        }
    }
    return shown;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, cp = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, cp = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, cp = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

struct TextField {
    const char* name;
    const std::string ThaiNationalID::*member;
};

// The record's texts that a read fills from the card.
constexpr TextField ReadFields[] = {
    {"CID", &ThaiNationalID::CID},
    {"ThaiFullName", &ThaiNationalID::ThaiFullName},
    {"ThaiPrefix", &ThaiNationalID::ThaiPrefix},
    {"ThaiFirstName", &ThaiNationalID::ThaiFirstName},
    {"ThaiMiddleName", &ThaiNationalID::ThaiMiddleName},
    {"ThaiLastName", &ThaiNationalID::ThaiLastName},
    {"EngFullName", &ThaiNationalID::EngFullName},
    {"EngPrefix", &ThaiNationalID::EngPrefix},
    {"EngFirstName", &ThaiNationalID::EngFirstName},
    {"EngMiddleName", &ThaiNationalID::EngMiddleName},
    {"EngLastName", &ThaiNationalID::EngLastName},
    {"BirthDate", &ThaiNationalID::BirthDate},
    {"CardNumber", &ThaiNationalID::CardNumber},
    {"FullAddress", &ThaiNationalID::FullAddress},
    {"HouseNo", &ThaiNationalID::HouseNo},
    {"Moo", &ThaiNationalID::Moo},
    {"Trok", &ThaiNationalID::Trok},
    {"Soi", &ThaiNationalID::Soi},
    {"Road", &ThaiNationalID::Road},
    {"Tambon", &ThaiNationalID::Tambon},
    {"Amphoe", &ThaiNationalID::Amphoe},
    {"Province", &ThaiNationalID::Province},
    {"RequestNumber", &ThaiNationalID::RequestNumber},
    {"IssuePlace", &ThaiNationalID::IssuePlace},
    {"IssueDate", &ThaiNationalID::IssueDate},
    {"ExpiryDate", &ThaiNationalID::ExpiryDate},
    {"ReligionCode", &ThaiNationalID::ReligionCode},
};

} // namespace FuzzText
