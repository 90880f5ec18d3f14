#include "ReportCard.h"

#include "ReportDefaultTemplate.h"
#include "ReportError.h"

#include <CardError.h>
#include <Formats.h>

#include <filesystem>
#include <system_error>

namespace {

// Printing never stops on a value: a date that is not a card date prints as stored.
std::string PrintedDate(const std::string& cardDate, int style) {
    if (cardDate.empty())
        return {};
    try {
        return FormatCardDate(cardDate, style, true);
    } catch (const CardError&) {
        return cardDate;
    }
}

// A code outside the table, or not a number at all, has no religion text.
std::string PrintedReligion(const std::string& code) {
    try {
        return ReligionText(code);
    } catch (const CardError&) {
        return {};
    }
}

// As the window shows the sex; 0 is a record that nothing has been read into.
std::string PrintedSex(int sex) {
    if (sex == 0)
        return {};
    return sex == 1 ? "ชาย" : "หญิง";
}

std::string PrintedAge(const std::string& age) {
    return age.empty() ? age : age + " ปี";
}

bool IsFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

void frReport1GetValue(const ReportData& data, const std::string& ParName, std::string& ParValue) {
    const ThaiNationalID& card = data.Card;
    if (ParName == "MyCID")
        ParValue = FormatCID(card.CID, data.CIDStyle);
    else if (ParName == "MyBar")
        ParValue = card.CID;
    else if (ParName == "MyFullName")
        ParValue = card.ThaiFullName;
    else if (ParName == "MySEX")
        ParValue = PrintedSex(card.Sex);
    else if (ParName == "MyBD")
        ParValue = PrintedDate(card.BirthDate, data.DateStyle);
    else if (ParName == "MyORG")
        ParValue = card.IssuePlace;
    else if (ParName == "MyREL")
        ParValue = PrintedReligion(card.ReligionCode);
    else if (ParName == "MyOAGE")
        ParValue = PrintedAge(card.AgeAtIssue);
    else if (ParName == "MyAGE")
        ParValue = PrintedAge(card.AgeNow);
    else if (ParName == "MyNO")
        ParValue = card.HouseNo;
    else if (ParName == "MyMOO")
        ParValue = card.Moo;
    else if (ParName == "MyAP")
        ParValue = card.Amphoe;
    else if (ParName == "MyTB")
        ParValue = card.Tambon;
    else if (ParName == "MyCW")
        ParValue = card.Province;
    else if (ParName == "MyREF")
        ParValue = card.RequestNumber;
    else if (ParName == "MyREM")
        ParValue = data.Remark;
    else if (ParName == "MyISSUE")
        ParValue = PrintedDate(card.IssueDate, data.DateStyle);
    else if (ParName == "MyEXPIRY")
        ParValue = PrintedDate(card.ExpiryDate, data.DateStyle);
}

void frReport1EnterRect(const ReportData& data, TReportPictureView& View) {
    if (View.Name != ReportPictureName)
        return;
    View.Visible = IsFile(data.PhotoPath);
    if (View.Visible)
        View.PictureFile = data.PhotoPath;
}

TPreparedReport PrepareCardReport(const ReportData& data, const std::string& templatePath) {
    TSvgReport report;
    if (templatePath.empty())
        report.LoadFromText(std::string(DefaultReportTemplate()), std::string(DefaultReportTemplateName));
    else
        report.LoadFromFile(templatePath);
    report.OnGetValue = [&data](const std::string& name, std::string& value) { frReport1GetValue(data, name, value); };
    report.OnEnterRect = [&data](TReportPictureView& view) { frReport1EnterRect(data, view); };
    return report.PrepareReport();
}
