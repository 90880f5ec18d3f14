#pragma once

#include <cstdint>
#include <string>

// One card read: the fields decoded from the card plus the values the display adds.
// Dates stay in card form: eight ASCII digits YYYYMMDD with the Buddhist Era year.
struct ThaiNationalID {
    std::uint8_t Version = 0;
    std::string CID;
    std::string ThaiFullName;
    std::string ThaiPrefix;
    std::string ThaiFirstName;
    std::string ThaiMiddleName;
    std::string ThaiLastName;
    std::string EngFullName;
    std::string EngPrefix;
    std::string EngFirstName;
    std::string EngMiddleName;
    std::string EngLastName;
    std::string BirthDate;
    std::uint8_t Sex = 0;
    std::string AgeAtIssue;
    std::string AgeNow;
    std::string CardNumber;
    std::string FullAddress;
    std::string HouseNo;
    std::string Moo;
    std::string Trok;
    std::string Soi;
    std::string Road;
    std::string Tambon;
    std::string Amphoe;
    std::string Province;
    std::string RequestNumber;
    std::string IssuePlace;
    std::string IssueDate;
    std::string ExpiryDate;
    std::string ReligionCode;
    std::string ReadDate;
    std::string ReadTime;
    std::string Custom1;
    std::string Custom2;
    std::string Custom3;
    std::string Custom4;

    bool operator==(const ThaiNationalID&) const = default;
};
