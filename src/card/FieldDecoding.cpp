#include "FieldDecoding.h"

#include "CardError.h"
#include "CardText.h"
#include "DecimalText.h"

#include <HexText.h>

#include <cstddef>

namespace {

// A card answering an error status gives no data at all; decoding must not pick fields
// out of whatever is there.
void RequireLength(int index, const std::string& bytes, std::size_t expected) {
    if (bytes.size() < expected)
        throw CardError("Card field " + std::to_string(index) + ": " + std::to_string(bytes.size()) +
                        " bytes received, " + std::to_string(expected) + " expected");
}

std::vector<std::string> SplitParts(char delimiter, const std::string& text, std::size_t required,
                                    const std::string& what) {
    std::vector<std::string> parts;
    SplitText(delimiter, text, parts);
    if (parts.size() < required)
        throw CardError("The " + what + " has " + std::to_string(parts.size()) + " parts separated by \"" +
                        std::string(1, delimiter) + "\", " + std::to_string(required) + " expected");
    return parts;
}

struct NameParts {
    std::string prefix, first, middle, last, full;
};

NameParts DecodeName(const std::string& bytes, const std::string& what) {
    const auto parts = SplitParts('#', CardText(bytes), 4, what);
    NameParts name{TrimText(parts[0]), TrimText(parts[1]), TrimText(parts[2]), TrimText(parts[3]), {}};
    name.full = ComposeFullName(name.prefix, name.first, name.middle, name.last);
    return name;
}

void DecodeNamesBirthSex(const std::string& bytes, ThaiNationalID& record) {
    RequireLength(2, bytes, 209);
    const NameParts thai = DecodeName(bytes.substr(0, 100), "Thai name");
    const NameParts eng = DecodeName(bytes.substr(100, 100), "English name");
    record.BirthDate = CardText(bytes.substr(200, 8));
    record.Sex = static_cast<std::uint8_t>(ParseDecimal(bytes.substr(208, 1), "sex"));

    record.ThaiPrefix = thai.prefix;
    record.ThaiFirstName = thai.first;
    record.ThaiMiddleName = thai.middle;
    record.ThaiLastName = thai.last;
    record.ThaiFullName = thai.full;
    record.EngPrefix = eng.prefix;
    record.EngFirstName = eng.first;
    record.EngMiddleName = eng.middle;
    record.EngLastName = eng.last;
    record.EngFullName = eng.full;
}

void DecodeAddress(const std::string& bytes, ThaiNationalID& record) {
    RequireLength(4, bytes, 160);
    const auto parts = SplitParts('#', CardText(bytes.substr(0, 160)), 8, "address");
    record.HouseNo = TrimText(parts[0]);
    record.Moo = TrimText(parts[1]);
    record.Trok = TrimText(parts[2]);
    record.Soi = TrimText(parts[3]);
    record.Road = TrimText(parts[4]);
    record.Tambon = TrimText(parts[5]);
    record.Amphoe = TrimText(parts[6]);
    record.Province = TrimText(parts[7]);
    record.FullAddress = AddressLine1(record) + " " + AddressLine2(record);
}

void DecodeRequestAndIssuer(const std::string& bytes, ThaiNationalID& record) {
    RequireLength(5, bytes, 120);
    const std::string request = bytes.substr(0, 20);
    record.RequestNumber = CardText(request.substr(0, 4) + "-" + request.substr(4, 1) + "-" + request.substr(5));
    // Only the first two parts name the office; anything after them is dropped.
    const auto parts = SplitParts('/', CardText(bytes.substr(20, 100)), 2, "place of issue");
    record.IssuePlace = TrimText(parts[0] + " " + parts[1]);
}

} // namespace

std::string HexToText(const std::string& spacedHex) {
    std::string bytes;
    bytes.reserve(spacedHex.size() / 3 + 1);
    for (std::size_t i = 0; i + 1 < spacedHex.size(); i += 3) {
        const int high = HexDigitValue(spacedHex[i]);
        const int low = HexDigitValue(spacedHex[i + 1]);
        bytes += static_cast<char>(high < 0 || low < 0 ? 0 : high * 16 + low);
    }
    return bytes;
}

void SplitText(char delimiter, const std::string& text, std::vector<std::string>& parts) {
    parts.clear();
    if (text.empty())
        return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string TrimText(const std::string& text) {
    const auto isPadding = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isPadding(text[begin]))
        ++begin;
    while (end > begin && isPadding(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string ComposeFullName(const std::string& prefix, const std::string& first, const std::string& middle,
                            const std::string& last) {
    std::string full = prefix + " " + first + " ";
    if (!middle.empty())
        full += middle + " ";
    return full + last;
}

std::string AddressLine1(const ThaiNationalID& record) {
    std::string line = record.HouseNo + " ";
    for (const std::string* part : {&record.Moo, &record.Trok, &record.Road}) {
        if (!part->empty())
            line += *part + " ";
    }
    return line + record.Tambon;
}

std::string AddressLine2(const ThaiNationalID& record) {
    return record.Amphoe + " " + record.Province;
}

void DecodeField(int index, const std::string& bytes, ThaiNationalID& record) {
    // Decode into a copy so that a conversion error leaves no half-decoded field behind.
    ThaiNationalID decoded = record;
    switch (index) {
    case 0: {
        RequireLength(0, bytes, 4);
        const unsigned long version = ParseDecimal(bytes.substr(0, 4), "card data version");
        // The field is one byte; a larger value would silently wrap.
        if (version > 255)
            throw CardError("Card data version " + std::to_string(version) + " is out of range");
        decoded.Version = static_cast<std::uint8_t>(version);
        break;
    }
    case 1:
        RequireLength(1, bytes, 13);
        decoded.CID = CardText(bytes.substr(0, 13));
        break;
    case 2:
        DecodeNamesBirthSex(bytes, decoded);
        break;
    case 3: {
        RequireLength(3, bytes, 14);
        const std::string number = bytes.substr(0, 14);
        decoded.CardNumber = CardText(number.substr(0, 4) + "-" + number.substr(4, 2) + "-" + number.substr(6));
        break;
    }
    case 4:
        DecodeAddress(bytes, decoded);
        break;
    case 5:
        DecodeRequestAndIssuer(bytes, decoded);
        break;
    case 6:
        RequireLength(6, bytes, 18);
        decoded.IssueDate = CardText(bytes.substr(0, 8));
        decoded.ExpiryDate = CardText(bytes.substr(8, 8));
        decoded.ReligionCode = CardText(bytes.substr(16, 2));
        break;
    default:
        return;
    }
    record = std::move(decoded);
}
