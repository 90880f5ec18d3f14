#pragma once

#include <OutputOptions.h>
#include <ThaiNationalID.h>

#include <string>
#include <vector>

// A synthetic card holder with every field filled, a middle name and all address parts.
inline ThaiNationalID SampleRecord() {
    ThaiNationalID r;
    r.Version = 3;
    r.CID = "1101700203451";
    r.ThaiPrefix = "นาย";
    r.ThaiFirstName = "สมมติ";
    r.ThaiMiddleName = "กลาง";
    r.ThaiLastName = "ทดลอง";
    r.ThaiFullName = "นาย สมมติ กลาง ทดลอง";
    r.EngPrefix = "Mr.";
    r.EngFirstName = "Sommot";
    r.EngMiddleName = "Klang";
    r.EngLastName = "Thodlong";
    r.EngFullName = "Mr. Sommot Klang Thodlong";
    r.BirthDate = "25300520";
    r.Sex = 1;
    r.AgeAtIssue = "30.8";
    r.AgeNow = "31";
    r.CardNumber = "1234-56-78901234";
    r.HouseNo = "99/9";
    r.Moo = "หมู่ที่ 5";
    r.Trok = "ตรอกวัด";
    r.Soi = "ซอยสอง";
    r.Road = "ถนนสายหนึ่ง";
    r.Tambon = "ตำบลบางรัก";
    r.Amphoe = "อำเภอเมืองนนทบุรี";
    r.Province = "จังหวัดนนทบุรี";
    r.FullAddress = "99/9 หมู่ที่ 5 ตรอกวัด ถนนสายหนึ่ง ตำบลบางรัก อำเภอเมืองนนทบุรี จังหวัดนนทบุรี";
    r.RequestNumber = "1234-02-12345678";
    r.IssuePlace = "อำเภอเมืองนนทบุรี/นนทบุรี";
    r.IssueDate = "25610116";
    r.ExpiryDate = "25700519";
    r.ReligionCode = "01";
    r.ReadDate = "25670305";
    r.ReadTime = "09:05";
    r.Custom1 = "c1";
    r.Custom2 = "ค่า 2";
    r.Custom3 = "";
    r.Custom4 = "x;y";
    return r;
}

inline OutputOptions SampleOptions(int dataType = 0) {
    OutputOptions o;
    o.CIDStyle = 2;
    o.DateStyle = 4;
    o.SexForm = 1;
    o.DataType = dataType;
    o.Splitter = ",";
    o.DataPath = "/data";
    return o;
}

// Splits a log line as a spreadsheet reads it: quoted fields may hold the separator, and
// "" inside quotes is one quote.
inline std::vector<std::string> SplitCsv(const std::string& line, const std::string& splitter) {
    std::vector<std::string> fields(1);
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && fields.back().empty()) {
            inQuotes = true;
        } else if (line.compare(i, splitter.size(), splitter) == 0) {
            fields.emplace_back();
            i += splitter.size() - 1;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}
