// libFuzzer target: a whole card image through step 2's reads and every display format.
// Each input must end in a record that displays (or fails to display with CardError), or
// in one CardError from the read. Any other exception, a broken invariant below, a crash
// or a sanitizer report is a finding.
#include "Finding.h"
#include "CardDisplay.h"
#include "CardError.h"
#include "CardReader.h"
#include "Formats.h"
#include "FuzzInput.h"
#include "FuzzText.h"
#include "ImageCard.h"
#include "PhotoReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

const char* const FuzzTargetName = "card";

namespace {

using FuzzText::IsUtf8;
using FuzzText::Printable;
using FuzzText::ReadFields;
using FuzzText::TextField;

std::size_t CodePoints(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Everything the program keeps or shows is UTF-8: labels, the data log, templates, QR codes.
void RequireText(const std::string& text, const char* where) {
#ifdef VELUNAR_FUZZ_STRICT_TEXT
    if (!IsUtf8(text))
        Finding(std::string(where) + " is not UTF-8: \"" + Printable(text) + "\"");
#else
    (void)text;
    (void)where;
#endif
}

// The characters of a record field. Where card text is not held to UTF-8, fields copied
// from the card are counted in bytes, as they are stored.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (char c : text) {
#ifdef VELUNAR_FUZZ_STRICT_TEXT
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !characters.empty()) {
            characters.back() += c;
            continue;
        }
#endif
        characters.emplace_back(1, c);
    }
    return characters;
}

void RequireClearError(const CardError& error, const char* where) {
    const std::string message = error.what();
    if (message.empty())
        Finding(std::string(where) + ": CardError without a message");
    if (!IsUtf8(message))
        Finding(std::string(where) + ": CardError message is not UTF-8: \"" + Printable(message) + "\"");
}

// The record as the previous card left it. Every value is one that decoding cannot
// produce (wrong length, or a control character that trimming removes), so a field that
// a successful read forgot to overwrite shows.
ThaiNationalID MakePreviousCard() {
    ThaiNationalID r;
    const std::string stale = "\x01stale";
    r.Version = 0;
    r.CID = stale;
    r.ThaiFullName = r.ThaiPrefix = r.ThaiFirstName = r.ThaiMiddleName = r.ThaiLastName = stale;
    r.EngFullName = r.EngPrefix = r.EngFirstName = r.EngMiddleName = r.EngLastName = stale;
    r.BirthDate = stale;
    r.Sex = 200;
    r.CardNumber = stale;
    r.FullAddress = r.HouseNo = r.Moo = r.Trok = r.Soi = r.Road = stale;
    r.Tambon = r.Amphoe = r.Province = stale;
    r.RequestNumber = r.IssuePlace = stale;
    r.IssueDate = r.ExpiryDate = r.ReligionCode = stale;
    // Kept by the read: these belong to the display of the previous card.
    r.AgeAtIssue = "31.0";
    r.AgeNow = "35.4";
    r.ReadDate = "25670615";
    r.ReadTime = "09:30";
    r.Custom1 = "c1";
    r.Custom2 = "c2";
    r.Custom3 = "c3";
    r.Custom4 = "c4";
    return r;
}

const ThaiNationalID& PreviousCard() {
    static const ThaiNationalID previous = MakePreviousCard();
    return previous;
}

constexpr TextField DisplayKeptFields[] = {
    {"AgeAtIssue", &ThaiNationalID::AgeAtIssue}, {"AgeNow", &ThaiNationalID::AgeNow},
    {"ReadDate", &ThaiNationalID::ReadDate},     {"ReadTime", &ThaiNationalID::ReadTime},
    {"Custom1", &ThaiNationalID::Custom1},       {"Custom2", &ThaiNationalID::Custom2},
    {"Custom3", &ThaiNationalID::Custom3},       {"Custom4", &ThaiNationalID::Custom4},
};

void CheckRecord(const ThaiNationalID& record) {
    const ThaiNationalID& previous = PreviousCard();
    for (const TextField& field : ReadFields) {
        const std::string& value = record.*field.member;
        if (value == previous.*field.member)
            Finding(std::string(field.name) + " kept the previous card's value");
        RequireText(value, field.name);
    }
    for (const TextField& field : DisplayKeptFields)
        if (record.*field.member != previous.*field.member)
            Finding(std::string(field.name) + " changed by the read");
    Require(record.Sex <= 9, "Sex is not one digit");
    Require(Characters(record.CID).size() == 13, "CID is not 13 characters");
    for (const auto* date : {&record.BirthDate, &record.IssueDate, &record.ExpiryDate})
        Require(Characters(*date).size() == 8, "a card date is not 8 characters");
    Require(Characters(record.ReligionCode).size() == 2, "ReligionCode is not 2 characters");
    const std::vector<std::string> cardNumber = Characters(record.CardNumber);
    if (cardNumber.size() != 16 || cardNumber[4] != "-" || cardNumber[7] != "-")
        Finding("CardNumber is not 4-2-8 with dashes: \"" + Printable(record.CardNumber) + "\"");
    if (CodePoints(record.RequestNumber) != 22)
        Finding("RequestNumber is not 22 characters: \"" + Printable(record.RequestNumber) + "\"");
}

void CheckDisplay(const CardDisplay& d) {
    const std::pair<const char*, const std::string*> texts[] = {
        {"display nid", &d.nid},
        {"display thaiName", &d.thaiName},
        {"display engName", &d.engName},
        {"display birthThai", &d.birthThai},
        {"display birthEng", &d.birthEng},
        {"display sexThai", &d.sexThai},
        {"display sexEng", &d.sexEng},
        {"display religion", &d.religion},
        {"display ageAtIssue", &d.ageAtIssue},
        {"display ageNow", &d.ageNow},
        {"display address1", &d.address1},
        {"display address2", &d.address2},
        {"display issueThai", &d.issueThai},
        {"display issueEng", &d.issueEng},
        {"display expiryThai", &d.expiryThai},
        {"display expiryEng", &d.expiryEng},
        {"display cardStatus", &d.cardStatus},
        {"display cardNumber", &d.cardNumber},
        {"display issuePlace", &d.issuePlace},
        {"display requestNumber", &d.requestNumber},
        {"display version", &d.version},
        {"display readDate", &d.readDate},
        {"display readDateThai", &d.readDateThai},
        {"display readTime", &d.readTime},
    };
    for (const auto& [name, text] : texts)
        RequireText(*text, name);
    Require(!d.ageAtIssue.empty() && !d.ageNow.empty(), "a displayed card has no age");
    Require(d.cardStatus == CardStatusExpired || d.cardStatus == CardStatusNormal, "unknown card status");
}

void ExerciseFormats(const ThaiNationalID& record) {
    const ClockReading now{{2024, 6, 15}, 9, 30};
    for (int dateStyle = 0; dateStyle <= 5; ++dateStyle) {
        for (int cidStyle = 0; cidStyle <= 2; ++cidStyle) {
            for (bool roundUp : {false, true}) {
                try {
                    CheckDisplay(MakeCardDisplay(record, {cidStyle, dateStyle, roundUp}, now));
                } catch (const CardError& error) {
                    RequireClearError(error, "MakeCardDisplay");
                }
            }
        }
    }
    // Styles past 5 come from a hand-edited settings file.
    for (const std::string* date : {&record.BirthDate, &record.IssueDate, &record.ExpiryDate}) {
        for (int style : {0, 1, 2, 3, 4, 5, 6, 255}) {
            for (bool thai : {true, false}) {
                try {
                    RequireText(FormatCardDate(*date, style, thai), "FormatCardDate");
                } catch (const CardError& error) {
                    RequireClearError(error, "FormatCardDate");
                }
            }
        }
    }
    for (int form = -1; form <= 5; ++form) {
        for (int sex : {int{record.Sex}, 1, 2}) {
            const std::string text = SexText(form, sex);
            Require(!text.empty(), "SexText gave nothing");
            RequireText(text, "SexText");
        }
    }
    try {
        RequireText(ReligionText(record.ReligionCode), "ReligionText");
    } catch (const CardError& error) {
        RequireClearError(error, "ReligionText");
    }
}

enum class Outcome { Record, Error };

Outcome ReadCard(ImageCard& card, ThaiNationalID& record, std::string& error) {
    const SendApduFn send = [&card](std::string& response, const std::string& command) {
        return card.Send(response, command);
    };
    try {
        // The card never fails an exchange, so "false" would be a wrong answer here.
        Require(ReadCardFields(send, record), "ReadCardFields reported a failed exchange");
        return Outcome::Record;
    } catch (const CardError& e) {
        RequireClearError(e, "ReadCardFields");
        error = e.what();
        return Outcome::Error;
    }
}

// The photo area is checked for a picture before anything shows or saves it: whatever it holds, the
// check answers with nothing or one plain line, and never reads past the area.
void CheckPhotoArea(const std::vector<std::uint8_t>& image) {
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(PhotoAreaOffset);
    const std::vector<std::uint8_t> area(begin, begin + static_cast<std::ptrdiff_t>(PhotoAreaLength));
    const std::string problem = PhotoPictureProblem(area);
    if (!problem.empty() && problem.rfind("Read picture failed: ", 0) != 0)
        Finding("PhotoPictureProblem said \"" + Printable(problem) + "\"");
    for (unsigned char c : problem)
        Require(c >= 0x20 && c < 0x7F, "PhotoPictureProblem's line is not plain text");
}

void Run(const std::uint8_t* data, std::size_t size) {
    const FuzzInput::Decoded input = FuzzInput::Decode(data, size);
    CheckPhotoArea(input.image);
    ImageCard card(input.image, input.directAnswers, input.shortRead, input.shortReadBytes);
    ThaiNationalID record = PreviousCard();
    std::string error;
    const Outcome outcome = ReadCard(card, record, error);

    // The same card over the other protocol must read the same, or fail the same way.
    if (input.shortRead < 0) {
        ImageCard other(input.image, !input.directAnswers);
        ThaiNationalID again = PreviousCard();
        std::string otherError;
        const Outcome otherOutcome = ReadCard(other, again, otherError);
        if (otherOutcome != outcome || again != record || otherError != error)
            Finding("T=0 and direct answers read differently: \"" + Printable(error) + "\" / \"" +
                    Printable(otherError) + "\"");
    }
    if (outcome == Outcome::Error) {
        Require(record == PreviousCard(), "a read that failed changed the record");
        return;
    }
    Require(card.ReadBinaryCount() == 7, "not all seven reads were sent");
    CheckRecord(record);
    ExerciseFormats(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return RunGuarded([&] { Run(data, size); });
}
