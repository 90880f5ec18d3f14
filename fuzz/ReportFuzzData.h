#pragma once

// What the page targets fill a template with: the demo card, with the fuzzer's value in several of its
// texts and the remark, and the demo portrait as the photo step leaves it.

#include "CardImage.h"
#include "ReportCard.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace ReportFuzzData {

// The photograph the page may show, as the photo step leaves it: the JPEG and the card's padding.
inline const std::string& PhotoFile() {
    static const std::string path = [] {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("velunar-page-fuzz-" + std::to_string(::getpid()) + ".jpg");
        std::string bytes(DemoPhotoJpeg().begin(), DemoPhotoJpeg().end());
        bytes.resize(5118, '\0');
        std::ofstream(file, std::ios::binary) << bytes;
        std::atexit([] { std::remove(PhotoFile().c_str()); });
        return file.string();
    }();
    return path;
}

inline ReportData MakeData(const std::string& value) {
    ReportData data;
    ThaiNationalID& card = data.Card;
    card.CID = "1103700123458";
    card.ThaiFullName = value;
    card.Sex = 2;
    card.BirthDate = "25320815";
    card.IssueDate = "25660310";
    card.ExpiryDate = "25750814";
    card.ReligionCode = "01";
    card.HouseNo = value;
    card.Province = "จังหวัดกรุงเทพมหานคร";
    card.AgeAtIssue = "33";
    card.AgeNow = "35";
    data.DateStyle = 5;
    data.Remark = value;
    data.PhotoPath = PhotoFile();
    return data;
}

} // namespace ReportFuzzData
