#include "LogRedaction.h"

#include "DataFolder.h"

#include <algorithm>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII letters and digits only: the bytes of a UTF-8 sequence are never part of an ASCII word.
bool IsWordByte(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of the Thai character at `at` (U+0E00 to U+0E7F: E0 B8 xx or E0 B9 xx), else 0.
std::size_t ThaiAt(const std::string& text, std::size_t at) {
    if (at + 2 >= text.size())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const bool thai =
        byte(at) == 0xE0 && (byte(at + 1) == 0xB8 || byte(at + 1) == 0xB9) && (byte(at + 2) & 0xC0) == 0x80;
    return thai ? 3 : 0;
}

// A path as our messages quote one: absolute (POSIX, a drive, a network share, the home folder) or an origin.
bool IsPath(const std::string& text) {
    const bool drive = text.size() > 2 && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
    return text.starts_with('/') || text.starts_with('\\') || text.starts_with('~') || drive ||
           text.find("://") != std::string::npos;
}

// A file named in the data folder keeps only the folder: ".../VELUNAR/[file]"; Data.txt names nobody. Outside
// quotes a name ends at a blank or punctuation.
std::string HideDataFolderNames(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    const std::string folder(DataFolderName);
    while (i < text.size()) {
        const std::size_t at = text.find(folder, i);
        const std::size_t after = at + folder.size();
        if (at == std::string::npos || after >= text.size()) {
            out.append(text, i, std::string::npos);
            break;
        }
        const bool ownComponent = (at == 0 || text[at - 1] == '/' || text[at - 1] == '\\' || text[at - 1] == '"') &&
                                  (text[after] == '/' || text[after] == '\\');
        out.append(text, i, after - i);
        i = after;
        if (!ownComponent)
            continue;
        const std::size_t nameStart = after + 1;
        std::size_t nameEnd = nameStart;
        while (nameEnd < text.size() && text[nameEnd] != '"' && text[nameEnd] != '\'' && text[nameEnd] != ' ' &&
               text[nameEnd] != ':' && text[nameEnd] != ',' && text[nameEnd] != ')')
            ++nameEnd;
        const std::string name = text.substr(nameStart, nameEnd - nameStart);
        out += text[after];
        out += name.empty() || name == DataLogFileName ? name : std::string(RedactedFileName);
        i = nameEnd;
    }
    return out;
}

// A quoted path: whatever follows its last data folder component is hidden, spaces included.
std::string HideDataFolderNamesInPath(const std::string& path) {
    const std::string folder(DataFolderName);
    for (std::size_t at = path.rfind(folder); at != std::string::npos;
         at = at == 0 ? std::string::npos : path.rfind(folder, at - 1)) {
        const std::size_t after = at + folder.size();
        const bool ownComponent = (at == 0 || path[at - 1] == '/' || path[at - 1] == '\\') && after < path.size() &&
                                  (path[after] == '/' || path[after] == '\\');
        if (!ownComponent)
            continue;
        const std::string name = path.substr(after + 1);
        if (name.empty() || name == DataLogFileName)
            return path;
        return path.substr(0, after + 1) + std::string(RedactedFileName);
    }
    return path;
}

std::string HideCardTexts(std::string text, const std::vector<std::string>& cardTexts) {
    // Longer first: a full name goes whole before its first name is looked for.
    std::vector<std::string> sorted;
    for (const std::string& t : cardTexts)
        if (t.size() >= 2)
            sorted.push_back(t);
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& cardText : sorted) {
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(cardText, from)) != std::string::npos;) {
            const std::size_t end = at + cardText.size();
            const bool word = (at == 0 || !IsWordByte(text[at - 1]) || !IsWordByte(cardText.front())) &&
                              (end == text.size() || !IsWordByte(text[end]) || !IsWordByte(cardText.back()));
            if (!word) {
                from = at + 1;
                continue;
            }
            text.replace(at, cardText.size(), RedactedCardText);
            from = at + RedactedCardText.size();
        }
    }
    return text;
}

// Numbers of 8 digits or more, also in groups joined by one ' ', '-', '/' or '.', standing as words of their own.
std::string HideNumbers(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsDigit(text[i]) || (i > 0 && IsWordByte(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        std::size_t digits = 0;
        for (std::size_t j = i; j < text.size();) {
            if (IsDigit(text[j])) {
                ++digits;
                end = ++j;
            } else if ((text[j] == ' ' || text[j] == '-' || text[j] == '/' || text[j] == '.') && j + 1 < text.size() &&
                       IsDigit(text[j + 1])) {
                ++j;
            } else {
                break;
            }
        }
        const bool word = end == text.size() || !IsWordByte(text[end]);
        if (digits >= 8 && word)
            out += RedactedNumber;
        else
            out.append(text, i, end - i);
        i = end;
    }
    return out;
}

// Runs of Thai, with the single spaces and dots between their words, as one text.
std::string HideThai(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (ThaiAt(text, i) == 0) {
            out += text[i++];
            continue;
        }
        std::size_t j = i;
        for (;;) {
            if (const std::size_t n = ThaiAt(text, j); n > 0)
                j += n;
            else if (j + 1 < text.size() && (text[j] == ' ' || text[j] == '.') && ThaiAt(text, j + 1) > 0)
                ++j;
            else
                break;
        }
        out += RedactedCardText;
        i = j;
    }
    return out;
}

std::string Plain(const std::string& text, const std::vector<std::string>& cardTexts) {
    return HideThai(HideNumbers(HideCardTexts(HideDataFolderNames(text), cardTexts)));
}

// Digits and separators only, with fewer than six digits: a code, an age or a house number's part.
bool ShortCode(const std::string& text) {
    const auto digits = std::count_if(text.begin(), text.end(), IsDigit);
    return digits < 6 && text.find_first_not_of("0123456789/-. ") == std::string::npos;
}

} // namespace

std::vector<std::string> CardTexts(const ThaiNationalID& r) {
    std::vector<std::string> texts;
    for (const std::string* field :
         {&r.CID,          &r.ThaiFullName,  &r.ThaiFirstName, &r.ThaiMiddleName, &r.ThaiLastName, &r.EngFullName,
          &r.EngFirstName, &r.EngMiddleName, &r.EngLastName,   &r.BirthDate,      &r.CardNumber,   &r.FullAddress,
          &r.HouseNo,      &r.Trok,          &r.Soi,           &r.Road,           &r.Tambon,       &r.Amphoe,
          &r.Province,     &r.RequestNumber, &r.IssuePlace,    &r.IssueDate,      &r.ExpiryDate}) {
        const std::string text = TrimBlanks(*field);
        if (text.size() >= 2 && !ShortCode(text))
            texts.push_back(text);
    }
    return texts;
}

std::string RedactForLog(std::string_view line, const std::vector<std::string>& cardTexts) {
    std::string text(line);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    // A quoted path keeps its folders (the user's own, Thai or not); everything else is searched whole.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('"', i);
        const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close == std::string::npos) {
            out += Plain(text.substr(i), cardTexts);
            break;
        }
        const std::string quoted = text.substr(open + 1, close - open - 1);
        out += Plain(text.substr(i, open - i), cardTexts);
        out += '"';
        out += IsPath(quoted) ? HideCardTexts(HideDataFolderNamesInPath(quoted), cardTexts) : Plain(quoted, cardTexts);
        out += '"';
        i = close + 1;
    }
    return out;
}
