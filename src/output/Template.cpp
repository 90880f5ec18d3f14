#include "Template.h"

#include "CsvField.h"
#include "DataFolder.h"
#include "TemplateTokens.h"

#include <Formats.h>

#include <algorithm>
#include <string_view>

namespace {

using TextField = std::string ThaiNationalID::*;

// Tokens whose value is one text field under every data type.
struct PlainToken {
    std::string_view name;
    TextField field;
};
constexpr PlainToken PlainTokens[] = {
    {"TFULL", &ThaiNationalID::ThaiFullName},    {"TPRE", &ThaiNationalID::ThaiPrefix},
    {"TNAME", &ThaiNationalID::ThaiFirstName},   {"TMIDDLE", &ThaiNationalID::ThaiMiddleName},
    {"TLAST", &ThaiNationalID::ThaiLastName},    {"EFULL", &ThaiNationalID::EngFullName},
    {"EPRE", &ThaiNationalID::EngPrefix},        {"ENAME", &ThaiNationalID::EngFirstName},
    {"EMIDDLE", &ThaiNationalID::EngMiddleName}, {"ELAST", &ThaiNationalID::EngLastName},
    {"CARDNO", &ThaiNationalID::CardNumber},     {"ADDRESS", &ThaiNationalID::FullAddress},
    {"ADDRNO", &ThaiNationalID::HouseNo},        {"DOCREF", &ThaiNationalID::RequestNumber},
    {"ORGREF", &ThaiNationalID::IssuePlace},     {"TIMESTAMP", &ThaiNationalID::ReadTime},
    {"CUSTOM1", &ThaiNationalID::Custom1},       {"CUSTOM2", &ThaiNationalID::Custom2},
    {"CUSTOM3", &ThaiNationalID::Custom3},       {"CUSTOM4", &ThaiNationalID::Custom4},
};

// Card dates: stored digits under type 0, the Thai form in the chosen style under 1 and 2.
struct DateToken {
    std::string_view name;
    TextField field;
};
constexpr DateToken DateTokens[] = {
    {"BIRTH", &ThaiNationalID::BirthDate},
    {"ISSUE", &ThaiNationalID::IssueDate},
    {"EXPIRY", &ThaiNationalID::ExpiryDate},
    {"DATESTAMP", &ThaiNationalID::ReadDate},
};

// Address parts lose their leading word under type 2.
struct AddressToken {
    std::string_view name;
    TextField field;
    std::string_view firstWord;
    std::string_view secondWord;
};
constexpr AddressToken AddressTokens[] = {
    {"ADDRMU", &ThaiNationalID::Moo, "หมู่ที่ ", ""},        {"ADDRTR", &ThaiNationalID::Trok, "ตรอก", ""},
    {"ADDRSOI", &ThaiNationalID::Soi, "ซอย", ""},        {"ADDRRD", &ThaiNationalID::Road, "ถนน", ""},
    {"ADDRTB", &ThaiNationalID::Tambon, "แขวง", "ตำบล"}, {"ADDRAP", &ThaiNationalID::Amphoe, "เขต", "อำเภอ"},
    {"ADDRCW", &ThaiNationalID::Province, "จังหวัด", ""},
};

constexpr std::string_view AgeUnit = " ปี";

template <typename Table> const auto* Find(const Table& table, std::string_view name) {
    const auto* found =
        std::find_if(std::begin(table), std::end(table), [name](const auto& t) { return t.name == name; });
    return found == std::end(table) ? nullptr : found;
}

// Which form a token of the two type-dependent groups takes.
enum class Form { Raw, Formatted, None };

// CID, dates, sex and religion: only the three known data types give them a value.
Form CodedForm(int dataType) {
    if (dataType == 0)
        return Form::Raw;
    if (dataType == 1 || dataType == 2)
        return Form::Formatted;
    return Form::None;
}

// Address parts and ages: any type below 2 (a hand-edited negative one too) leaves them as
// stored; 2 cuts them; anything above gives nothing.
Form AddressForm(int dataType) {
    if (dataType < 2)
        return Form::Raw;
    if (dataType == 2)
        return Form::Formatted;
    return Form::None;
}

} // namespace

bool IsTemplateToken(const std::string& item) {
    return std::find(TemplateTokenNames.begin(), TemplateTokenNames.end(), item) != TemplateTokenNames.end();
}

std::vector<std::string> ParseTemplate(const std::string& templateText) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= templateText.size()) {
        std::size_t end = templateText.find(';', start);
        if (end == std::string::npos)
            end = templateText.size();
        std::string item = TrimBlanks(templateText.substr(start, end - start));
        for (char& c : item)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (IsTemplateToken(item))
            tokens.push_back(std::move(item));
        start = end + 1;
    }
    return tokens;
}

std::optional<std::string> TokenText(const std::string& item, const ThaiNationalID& record,
                                     const OutputOptions& options) {
    if (const auto* plain = Find(PlainTokens, item))
        return record.*(plain->field);
    if (item == "VER")
        return std::to_string(record.Version);

    const Form coded = CodedForm(options.DataType);
    if (const auto* date = Find(DateTokens, item)) {
        if (coded == Form::None)
            return std::nullopt;
        const std::string& value = record.*(date->field);
        return coded == Form::Raw ? value : FormatCardDate(value, options.DateStyle, true);
    }
    if (item == "CID") {
        if (coded == Form::None)
            return std::nullopt;
        return coded == Form::Raw ? record.CID : FormatCID(record.CID, options.CIDStyle);
    }
    if (item == "SEX") {
        if (coded == Form::None)
            return std::nullopt;
        return coded == Form::Raw ? std::to_string(record.Sex) : SexText(options.SexForm, record.Sex);
    }
    if (item == "RELIGION") {
        if (coded == Form::None)
            return std::nullopt;
        return coded == Form::Raw ? record.ReligionCode : ReligionText(record.ReligionCode);
    }

    const Form address = AddressForm(options.DataType);
    if (const auto* part = Find(AddressTokens, item)) {
        if (address == Form::None)
            return std::nullopt;
        const std::string& value = record.*(part->field);
        return address == Form::Raw ? value
                                    : StripPrefix(value, std::string(part->firstWord), std::string(part->secondWord));
    }
    if (item == "AGECARD" || item == "AGENOW") {
        if (address == Form::None)
            return std::nullopt;
        const std::string& age = item == "AGECARD" ? record.AgeAtIssue : record.AgeNow;
        return address == Form::Raw ? age + std::string(AgeUnit) : age;
    }
    return std::nullopt;
}

std::string BuildTemplateLine(const std::string& templateText, const ThaiNationalID& record,
                              const OutputOptions& options) {
    std::string line;
    for (const std::string& item : ParseTemplate(templateText)) {
        std::optional<std::string> value =
            item == TokenPhoto ? SavedPhotoPath(options.DataPath, record.CID) : TokenText(item, record, options);
        if (!value)
            continue;
        line += LogField(*value, options.Splitter);
        line += options.Splitter;
    }
    return line;
}
