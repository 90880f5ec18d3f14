#pragma once

// What the page targets fill a template with: the demo card, with the fuzzer's value in several of its
// texts and the remark, and the demo portrait as the photo step leaves it.

#include "CardImage.h"
#include "Finding.h"
#include "ReportCard.h"
#include "ReportError.h"
#include "ReportTemplate.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// The page of an input filled with the demo card: the bytes before the first NUL are put into several card values
// and the remark, the rest is the SVG (an input without a NUL is all SVG). Nothing when the page is refused,
// which it must be with a ReportError that has a message.
inline std::optional<std::string> FilledPage(const std::uint8_t* bytes, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    const void* nul = std::memchr(text, '\0', size);
    const std::size_t valueLength = nul == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    const std::string value =
        nul == nullptr ? std::string("สำเนา <b>&amp;</b> ]]> [MyREM]") : std::string(text, valueLength);
    const std::string svg =
        nul == nullptr ? std::string(text, size) : std::string(text + valueLength + 1, size - valueLength - 1);
    const ReportData data = MakeData(value);

    TSvgReport report;
    report.OnGetValue = [&data](const std::string& name, std::string& result) {
        frReport1GetValue(data, name, result);
    };
    report.OnEnterRect = [&data](TReportPictureView& view) { frReport1EnterRect(data, view); };
    try {
        report.LoadFromText(svg, "fuzz.svg");
    } catch (const ReportError& e) {
        Require(std::strlen(e.what()) > 0, "a refused page has no message");
        return std::nullopt;
    }
    return report.FillTemplate();
}

} // namespace ReportFuzzData
