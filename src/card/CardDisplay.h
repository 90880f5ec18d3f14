#pragma once

#include "Formats.h"
#include "ThaiNationalID.h"

#include <string>

// Everything the main window shows for one read, worked out before any label changes,
// so that a conversion error leaves the display as it was instead of half filled.
struct CardDisplay {
    std::string nid, thaiName, engName;
    // The number's last digit is the check digit of the first twelve; when not, the window warns.
    bool nidCheckDigitHolds = true;
    std::string birthThai, birthEng;
    std::string sexThai, sexEng;
    std::string religion;
    std::string ageAtIssue, ageNow; // without the unit
    std::string address1, address2;
    std::string issueThai, issueEng, expiryThai, expiryEng;
    std::string cardStatus;
    std::string cardNumber, issuePlace, requestNumber, version;
    std::string readDate; // card form, Buddhist Era
    std::string readDateThai, readTime;
};

struct DisplayOptions {
    int cidStyle = 0;
    int dateStyle = 0;
    bool roundAgesUp = false;
};

struct ClockReading {
    CalendarDate today;
    int hour = 0;
    int minute = 0;
};

// Throws CardError when a field cannot be shown (a date that is not a date).
CardDisplay MakeCardDisplay(const ThaiNationalID& record, const DisplayOptions& options, const ClockReading& now);

// The ages alone, for a change of the rounding after a read.
void MakeAges(const ThaiNationalID& record, bool roundUp, const CalendarDate& today, std::string& ageAtIssue,
              std::string& ageNow);
