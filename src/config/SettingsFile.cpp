#include "SettingsFile.h"

// The Debian header needs one converter chosen before it compiles; we keep UTF-8 bytes as they are.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "ManagedSettings.h"

#include <PortableFile.h>

#include <cerrno>
#include <charconv>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

struct SettingsFile::Ini {
    CSimpleIniA data{true, false, false};
};

namespace {

std::string SystemText(int error) {
    return FileErrorReason(error);
}

std::string Described(const fs::path& path, const std::string& reason) {
    return PathText(path) + ": " + reason;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimmedLeft(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    return line.substr(i);
}

bool IsCommentLine(std::string_view line) {
    const std::string_view t = TrimmedLeft(line);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

bool IsBlankLine(std::string_view line) {
    return TrimmedLeft(line).empty();
}

// A line that is neither a section, a comment nor an entry with a name: the parser skips it.
bool IsSkippedLine(std::string_view line) {
    const std::string_view t = TrimmedLeft(line);
    const std::size_t equals = t.find('=');
    return !t.empty() && t.front() != '[' && !IsCommentLine(t) && (equals == std::string_view::npos || equals == 0);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The first text of a file without the byte-order marks and blanks in front of it. The parser drops
// a mark only at the very start; one behind a blank would become part of a key's name now and be
// dropped once the file has been written back, changing what the line means.
std::string_view WithoutByteOrderMarks(std::string_view line) {
    constexpr std::string_view Mark = "\xEF\xBB\xBF";
    for (;;) {
        line = TrimmedLeft(line);
        if (!line.starts_with(Mark))
            return line;
        line.remove_prefix(Mark.size());
    }
}

// Makes damaged text safe for the parser. NUL bytes (a file cut short by a power loss often ends in
// blocks of them) would end parsing early, so they go. A section line without its "]" would make the
// parser take the following lines into a section name, and one with no name between its brackets
// would be written back as blank lines; each is kept as a comment instead. Blank lines, and lines the
// parser skips, before the first text go: the parser takes a comment on the very first line for the
// file's own comment, so one below them would change its meaning once the file has been written back;
// so would a byte-order mark behind them.
std::string Repaired(std::string raw) {
    std::erase(raw, '\0');
    std::string text;
    text.reserve(raw.size() + 16);
    bool started = false;
    for (std::string_view line : SplitLines(raw)) {
        if (!started) {
            line = WithoutByteOrderMarks(line);
            started = !IsBlankLine(line) && !IsSkippedLine(line);
            if (!started)
                continue;
        }
        const std::string_view t = TrimmedLeft(line);
        if (!t.empty() && t.front() == '[' &&
            (t.find(']') == std::string_view::npos || IsBlankLine(t.substr(1, t.find(']') - 1))))
            text += ';';
        text.append(line);
        text += '\n';
    }
    return text;
}

// The parser keeps a comment only with the entry that follows it, so comments at the end of a file
// would vanish at the next save. They are taken aside here and written back after the last entry.
std::string TrailingComments(std::string_view text) {
    const std::vector<std::string_view> lines = SplitLines(text);
    std::size_t end = lines.size();
    while (end > 0 && IsBlankLine(lines[end - 1]))
        --end;
    std::size_t begin = end;
    bool anyComment = false;
    while (begin > 0 && (IsBlankLine(lines[begin - 1]) || IsCommentLine(lines[begin - 1]))) {
        anyComment = anyComment || IsCommentLine(lines[begin - 1]);
        --begin;
    }
    std::string block;
    // With nothing before them they are the file's own comment, which the parser keeps.
    if (!anyComment || begin == 0)
        return block;
    for (std::size_t i = begin; i < end; ++i) {
        block.append(lines[i]);
        block += '\n';
    }
    return block;
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string OneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

// Reads at most limit + 1 bytes, so that an endless device or a huge file shows itself as too large.
bool ReadAtMost(PortableFile& file, std::size_t limit, std::string& out) {
    std::vector<char> buffer(64 * 1024);
    while (out.size() <= limit) {
        std::size_t got = 0;
        if (file.Read(buffer.data(), buffer.size(), got) != 0)
            return false;
        if (got == 0)
            break;
        out.append(buffer.data(), got);
    }
    return true;
}

SaveResult WriteInPlace(const fs::path& target, std::string_view data) {
    PortableFile file;
    int error = PortableFile::OpenTruncated(PathText(target), file);
    if (error != 0)
        return SaveResult::Failed(Described(target, SystemText(error)));
    error = file.WriteAll(data);
    if (const int closed = file.Close(); closed != 0 && error == 0)
        error = closed;
    if (error != 0)
        return SaveResult::Failed(Described(target, SystemText(error)));
    return {};
}

SaveResult WriteReplacing(const fs::path& path, std::string_view data) {
    FileInfo info;
    const int statError = FileStatus(PathText(path), true, info);
    const bool exists = statError == 0;
    if (!exists && statError != ENOENT)
        return SaveResult::Failed(Described(path, SystemText(statError)));

    fs::path target = path;
    std::error_code ec;
    if (exists) {
        // A link stays a link: the file it points to is the one replaced.
        const fs::path real = fs::canonical(path, ec);
        if (!ec)
            target = real;
        if (info.Kind != FileKind::Regular)
            return WriteInPlace(target, data);
        if ((info.Mode & 0222) == 0 || !CanWriteFile(PathText(target)))
            return SaveResult::Failed(Described(target, "the file is read-only"));
    } else if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return SaveResult::Failed(Described(target.parent_path(), ec.message()));
    }

    const std::string targetText = PathText(target);
    const std::string temp = PathText(target.parent_path() / TextPath("." + PathText(target.filename()) + "." +
                                                                      std::to_string(CurrentProcessId()) + ".tmp"));
    RemoveFile(temp);
    PortableFile file;
    if (const int error = PortableFile::CreateNew(temp, FileAccess::Shared, file); error != 0) {
        // A folder we may not write in can still hold a file we may write.
        if (exists)
            return WriteInPlace(target, data);
        return SaveResult::Failed(Described(target, SystemText(error)));
    }
    if (exists)
        file.SetMode(info.Mode);
    int error = file.WriteAll(data);
    if (error == 0)
        error = file.Sync();
    if (const int closed = file.Close(); closed != 0 && error == 0)
        error = closed;
    if (error == 0)
        error = MoveIntoPlace(temp, targetText);
    if (error != 0) {
        RemoveFile(temp);
        return SaveResult::Failed(Described(target, SystemText(error)));
    }
    return {};
}

} // namespace

bool ParseInteger(std::string_view text, int& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return false;
    }
    int parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

SettingsFileState ReadSettingsText(const fs::path& path, std::string& text, std::string& reason) {
    text.clear();
    PortableFile file;
    if (const int error = PortableFile::OpenForReading(PathText(path), file); error != 0) {
        reason = SystemText(error);
        return (error == ENOENT || error == ENOTDIR) ? SettingsFileState::Missing : SettingsFileState::Unreadable;
    }
    const bool read = ReadAtMost(file, SettingsFile::MaxFileSize, text);
    const int closed = file.Close();
    if (!read) {
        reason = SystemText(closed != 0 ? closed : EIO);
        return SettingsFileState::Unreadable;
    }
    return text.size() > SettingsFile::MaxFileSize ? SettingsFileState::TooLarge : SettingsFileState::Loaded;
}

SettingsFile::SettingsFile(fs::path path) : m_path(std::move(path)), m_ini(std::make_unique<Ini>()) {
    m_ini->data.SetUnicode(true);
    m_ini->data.SetSpaces(false);
    if (auto managed = ActiveManagedSettings(); managed && managed->State() == ManagedState::Applied)
        m_managed = std::move(managed);

    std::string raw;
    std::string reason;
    m_state = ReadSettingsText(m_path, raw, reason);
    if (m_state != SettingsFileState::Loaded)
        return;
    const std::string text = Repaired(std::move(raw));
    m_trailingComments = TrailingComments(text);
    m_ini->data.LoadData(text.data(), text.size());
}

SettingsFile::~SettingsFile() = default;

const char* SettingsFile::OwnValue(std::string_view section, std::string_view key) const {
    return m_ini->data.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
}

const char* SettingsFile::ValueInForce(std::string_view section, std::string_view key) const {
    if (!m_managed)
        return OwnValue(section, key);
    const std::string* managed = m_managed->Value(section, key);
    if (m_managed->IsLocked(section, key))
        return managed != nullptr ? managed->c_str() : nullptr;
    const char* own = OwnValue(section, key);
    return own != nullptr || managed == nullptr ? own : managed->c_str();
}

std::string SettingsFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const char* value = ValueInForce(section, key);
    if (value == nullptr)
        return std::string(def);
    std::string text(value);
    if (text.size() > MaxTextLength)
        return std::string(def);
    return text;
}

std::string SettingsFile::ReadLongString(std::string_view section, std::string_view key) const {
    const char* value = ValueInForce(section, key);
    return value == nullptr ? std::string() : std::string(value);
}

int SettingsFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    int value = def;
    return ParseInteger(ReadString(section, key), value) ? value : def;
}

bool SettingsFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const std::string text = ReadString(section, key);
    return text.empty() ? def : text.front() == '1';
}

void SettingsFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string line = OneLine(value);
    if (m_managed) {
        // A locked key is the administrator's alone. A value equal to the administrator's default is not kept
        // as the user's own, so the counter follows the default when the administrator changes it.
        if (m_managed->IsLocked(section, key))
            return;
        if (const std::string* managed = m_managed->Value(section, key); managed != nullptr && *managed == line) {
            m_ini->data.Delete(std::string(section).c_str(), std::string(key).c_str());
            return;
        }
    }
    m_ini->data.SetValue(std::string(section).c_str(), std::string(key).c_str(), line.c_str());
}

void SettingsFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void SettingsFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

SaveResult SettingsFile::Save() const {
    if (m_state == SettingsFileState::Unreadable)
        return SaveResult::Failed(Described(m_path, "the file cannot be read, so it is not overwritten"));
    std::string text;
    if (m_ini->data.Save(text, false) < 0)
        return SaveResult::Failed(Described(m_path, "the settings could not be turned into text"));
    text += m_trailingComments;
    return WriteReplacing(m_path, WithCrLf(text));
}
