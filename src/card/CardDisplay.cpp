#include "CardDisplay.h"

#include "FieldDecoding.h"

#include <cstdio>

void MakeAges(const ThaiNationalID& record, bool roundUp, const CalendarDate& today, std::string& ageAtIssue,
              std::string& ageNow) {
    const CalendarDate birth = BirthDateToDate(record.BirthDate);
    ageAtIssue = AgeText(birth, CardDateToDate(record.IssueDate), roundUp);
    ageNow = AgeText(birth, today, roundUp);
}

CardDisplay MakeCardDisplay(const ThaiNationalID& record, const DisplayOptions& options, const ClockReading& now) {
    CardDisplay d;
    d.nid = FormatCID(record.CID, options.cidStyle);
    d.nidCheckDigitHolds = CitizenNumberCheckDigitHolds(record.CID);
    d.thaiName = record.ThaiFullName;
    d.engName = record.EngFullName;
    d.birthThai = FormatCardDate(record.BirthDate, options.dateStyle, true);
    d.birthEng = FormatCardDate(record.BirthDate, options.dateStyle, false);
    d.sexThai = record.Sex == 1 ? "ชาย" : "หญิง";
    d.sexEng = record.Sex == 1 ? "Male" : "Female";
    d.religion = ReligionText(record.ReligionCode);
    MakeAges(record, options.roundAgesUp, now.today, d.ageAtIssue, d.ageNow);
    d.address1 = AddressLine1(record);
    d.address2 = AddressLine2(record);
    d.issueThai = FormatCardDate(record.IssueDate, options.dateStyle, true);
    d.issueEng = FormatCardDate(record.IssueDate, options.dateStyle, false);
    d.expiryThai = FormatCardDate(record.ExpiryDate, options.dateStyle, true);
    d.expiryEng = FormatCardDate(record.ExpiryDate, options.dateStyle, false);
    d.cardStatus = CardStatusText(record.ExpiryDate, now.today);
    d.cardNumber = record.CardNumber;
    d.issuePlace = record.IssuePlace;
    d.requestNumber = record.RequestNumber;
    d.version = std::to_string(record.Version);
    d.readDate = DateToCardDate(now.today);
    d.readDateThai = FormatCardDate(d.readDate, options.dateStyle, true);
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", now.hour % 24, now.minute % 60);
    d.readTime = time;
    return d;
}
