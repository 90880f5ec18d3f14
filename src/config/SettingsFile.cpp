#include "SettingsFile.h"

// The Debian header needs one converter chosen before it compiles; we keep UTF-8 bytes as they are.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <charconv>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

struct SettingsFile::Ini {
    CSimpleIniA data{true, false, false};
};

namespace {

std::string SystemText(int error) {
    return std::generic_category().message(error);
}

std::string Described(const fs::path& path, const std::string& reason) {
    return path.string() + ": " + reason;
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
// would be written back as blank lines; each is kept as a comment instead. Blank lines
// before the first text go: the parser takes a comment on the very first line for the file's own
// comment, so one below them would change its meaning once the file has been written back; so would
// a byte-order mark behind them.
std::string Repaired(std::string raw) {
    std::erase(raw, '\0');
    std::string text;
    text.reserve(raw.size() + 16);
    bool started = false;
    for (std::string_view line : SplitLines(raw)) {
        if (!started) {
            line = WithoutByteOrderMarks(line);
            started = !IsBlankLine(line);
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
bool ReadAtMost(int fd, std::size_t limit, std::string& out) {
    std::vector<char> buffer(64 * 1024);
    while (out.size() <= limit) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return true;
}

int WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

SaveResult WriteInPlace(const fs::path& target, std::string_view data) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return SaveResult::Failed(Described(target, SystemText(errno)));
    int error = WriteAll(fd, data);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return SaveResult::Failed(Described(target, SystemText(error)));
    return {};
}

SaveResult WriteReplacing(const fs::path& path, std::string_view data) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return SaveResult::Failed(Described(path, SystemText(errno)));

    fs::path target = path;
    std::error_code ec;
    if (exists) {
        // A link stays a link: the file it points to is the one replaced.
        const fs::path real = fs::canonical(path, ec);
        if (!ec)
            target = real;
        if (!S_ISREG(st.st_mode))
            return WriteInPlace(target, data);
        if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            return SaveResult::Failed(Described(target, "the file is read-only"));
    } else if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return SaveResult::Failed(Described(target.parent_path(), ec.message()));
    }

    const fs::path temp =
        target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        // A folder we may not write in can still hold a file we may write.
        if (exists)
            return WriteInPlace(target, data);
        return SaveResult::Failed(Described(target, SystemText(error)));
    }
    if (exists)
        ::fchmod(fd, st.st_mode & 07777);
    int error = WriteAll(fd, data);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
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

SettingsFile::SettingsFile(fs::path path) : m_path(std::move(path)), m_ini(std::make_unique<Ini>()) {
    m_ini->data.SetUnicode(true);
    m_ini->data.SetSpaces(false);

    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_state = (errno == ENOENT || errno == ENOTDIR) ? SettingsFileState::Missing : SettingsFileState::Unreadable;
        return;
    }
    std::string raw;
    const bool read = ReadAtMost(fd, MaxFileSize, raw);
    ::close(fd);
    if (!read) {
        m_state = SettingsFileState::Unreadable;
        return;
    }
    if (raw.size() > MaxFileSize) {
        m_state = SettingsFileState::TooLarge;
        return;
    }
    const std::string text = Repaired(std::move(raw));
    m_trailingComments = TrailingComments(text);
    m_ini->data.LoadData(text.data(), text.size());
    m_state = SettingsFileState::Loaded;
}

SettingsFile::~SettingsFile() = default;

std::string SettingsFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const char* value = m_ini->data.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
    if (value == nullptr)
        return std::string(def);
    std::string text(value);
    if (text.size() > MaxTextLength)
        return std::string(def);
    return text;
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
    m_ini->data.SetValue(std::string(section).c_str(), std::string(key).c_str(), OneLine(value).c_str());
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
