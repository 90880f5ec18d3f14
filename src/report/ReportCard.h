#pragma once

#include "ReportTemplate.h"

#include <ThaiNationalID.h>

#include <array>
#include <string>
#include <string_view>

// What the card holder's page is made of: the last completed read and what the window adds to it.
struct ReportData {
    ThaiNationalID Card; // with AgeAtIssue and AgeNow as the display worked them out
    int CIDStyle = 0;
    int DateStyle = 0;
    std::string Remark;    // the remark over the photograph
    std::string PhotoPath; // the temporary photograph; the picture is left out when no file is there
};

// The variables a template may use, written "[MyCID]"; the names are case-sensitive.
inline constexpr std::array<std::string_view, 18> ReportVariableNames = {
    "MyCID", "MyBar", "MyFullName", "MySEX", "MyBD", "MyORG", "MyREL", "MyOAGE",  "MyAGE",
    "MyNO",  "MyMOO", "MyAP",       "MyTB",  "MyCW", "MyREF", "MyREM", "MyISSUE", "MyEXPIRY",
};

inline constexpr std::string_view ReportPictureName = "MyPIC";

// Sets ParValue for the names of ReportVariableNames; any other name leaves ParValue as it was.
void frReport1GetValue(const ReportData& data, const std::string& ParName, std::string& ParValue);

// The picture named MyPIC is shown, with the photograph, exactly when a file is at data.PhotoPath; any other
// picture is left as the template has it.
void frReport1EnterRect(const ReportData& data, TReportPictureView& View);

// Loads `templatePath` (the built-in page when it is ""), fills it from `data` and renders it.
// Throws ReportError when the template cannot be read, is not an SVG page or does not render.
TPreparedReport PrepareCardReport(const ReportData& data, const std::string& templatePath);
