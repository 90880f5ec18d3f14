#pragma once

#include "ThaiNationalID.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

// Fixture bytes are written in UTF-8 and turned into card bytes here, so that the
// expected texts can be read. Only ASCII and the Thai block occur in fixtures.
inline std::string Cp874(const std::string& utf8) {
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            bytes += utf8[i];
            ++i;
            continue;
        }
        if ((lead & 0xF0) != 0xE0 || i + 2 >= utf8.size()) {
            ADD_FAILURE() << "fixture text outside ASCII and Thai at byte " << i;
            return bytes;
        }
        const unsigned codePoint = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
        if (codePoint < 0x0E01 || codePoint > 0x0E5B) {
            ADD_FAILURE() << "fixture character U+" << std::hex << codePoint << " is not Thai";
            return bytes;
        }
        bytes += static_cast<char>(codePoint - 0x0E00 + 0xA0);
        i += 3;
    }
    return bytes;
}

// Card areas have fixed lengths; shorter texts are padded with spaces.
inline std::string Padded(const std::string& bytes, std::size_t length) {
    std::string area = bytes;
    EXPECT_LE(area.size(), length) << "fixture does not fit its card area";
    area.resize(length, ' ');
    return area;
}

inline void PrintTo(const ThaiNationalID& r, std::ostream* os) {
    *os << "{Version=" << int{r.Version} << " CID=" << r.CID << " Thai=" << r.ThaiFullName << " Eng=" << r.EngFullName
        << " Birth=" << r.BirthDate << " Sex=" << int{r.Sex} << " CardNumber=" << r.CardNumber
        << " Address=" << r.FullAddress << " Soi=" << r.Soi << " Request=" << r.RequestNumber
        << " IssuePlace=" << r.IssuePlace << " Issue=" << r.IssueDate << " Expiry=" << r.ExpiryDate
        << " Religion=" << r.ReligionCode << " Custom1=" << r.Custom1 << "}";
}
