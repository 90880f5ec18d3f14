#include "LogLine.h"

#include "CsvField.h"
#include "DataFolder.h"
#include "Template.h"

#include <Formats.h>

#include <vector>

namespace {

std::string JoinNames(const std::string& middle, const std::string& last) {
    return middle.empty() ? last : middle + " " + last;
}

} // namespace

std::string StandardLogLine(const ThaiNationalID& record, const OutputOptions& options) {
    const auto thaiDate = [&](const std::string& cardDate) {
        return FormatCardDate(cardDate, options.DateStyle, true);
    };
    struct Column {
        std::string value;
        bool quoted = false;
    };
    std::vector<Column> columns = {
        {thaiDate(record.ReadDate)},
        {record.ReadTime},
        {FormatCID(record.CID, options.CIDStyle), true},
        {record.ThaiPrefix},
        {record.ThaiFirstName},
        {JoinNames(record.ThaiMiddleName, record.ThaiLastName)},
        {record.EngPrefix},
        {record.EngFirstName},
        {JoinNames(record.EngMiddleName, record.EngLastName)},
        {thaiDate(record.BirthDate)},
        {SexText(options.SexForm, record.Sex)},
        {ReligionText(record.ReligionCode)},
        {record.AgeAtIssue + " ปี"},
        {record.AgeNow + " ปี"},
        {record.HouseNo},
        {record.Moo},
        {record.Trok},
        {record.Soi},
        {record.Road},
        {record.Tambon},
        {record.Amphoe},
        {record.Province},
        {thaiDate(record.IssueDate)},
        {thaiDate(record.ExpiryDate)},
        {record.CardNumber, true},
        {record.IssuePlace},
        {record.RequestNumber, true},
        {record.Custom1},
        {record.Custom2},
        {record.Custom3},
        {record.Custom4},
    };
    if (options.ReadPhoto)
        columns.push_back({SavedPhotoPath(options.DataPath, record.CID)});

    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            line += options.Splitter;
        line += LogField(columns[i].value, options.Splitter, columns[i].quoted);
    }
    return line;
}

std::string BuildLogLine(const ThaiNationalID& record, const OutputOptions& options, const std::string& templateText) {
    if (options.LogStyle == 1)
        return BuildTemplateLine(templateText, record, options);
    return StandardLogLine(record, options);
}
