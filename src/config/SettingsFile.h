#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// Outcome of writing the settings file. A failure carries the system's reason.
struct SaveResult {
    bool Ok = true;
    std::string Error;

    explicit operator bool() const { return Ok; }
    static SaveResult Failed(std::string error) { return {false, std::move(error)}; }
};

// What the constructor found on disk.
enum class SettingsFileState {
    Missing,    // no file: every read gives its default, the first save creates it
    Loaded,     // read and parsed
    Unreadable, // the file is there but cannot be read; saving refuses to overwrite it
    TooLarge,   // far beyond any settings file (or an endless device): read as empty
};

// One use of the INI settings file: the constructor reads the whole file and releases it at once,
// reads and writes work on the copy in memory, and Save() writes it back. Nothing stays open
// between a load and a save. Keys and sections are matched without regard to letter case; the
// file is UTF-8, written as KEY=value lines with CRLF ends and no byte-order mark. Comments,
// unknown keys and the order of an existing file survive a save.
class SettingsFile {
public:
    explicit SettingsFile(std::filesystem::path path);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    SettingsFileState State() const { return m_state; }

    // A missing key, or a text longer than MaxTextLength, gives the default.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    // The whole text however long, "" when missing: for a list that grows by itself (the link's origins),
    // which its writer keeps within MaxTextLength but an older or hand-made file may not. MaxFileSize
    // still bounds it.
    std::string ReadLongString(std::string_view section, std::string_view key) const;
    // Decimal digits with an optional sign, nothing else; anything that is not such an int gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // A value starting with "1" is true, any other non-empty value false; missing or empty gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Line breaks inside a value become blanks: a value can never start a line of its own.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Writes the file: a regular file through a temporary file in the same folder that then replaces
    // it, so a failed write (full disk) leaves the old file whole. A file without any write permission
    // bit counts as read-only, also for root. Missing folders on the way are created.
    SaveResult Save() const;

    // Texts beyond this many bytes are not settings a person wrote: they read as the default.
    static constexpr std::size_t MaxTextLength = 32767;
    // Files beyond this size are not read at all.
    static constexpr std::size_t MaxFileSize = 4 * 1024 * 1024;

private:
    struct Ini;
    // The user's own entry, nullptr when the file has none.
    const char* OwnValue(std::string_view section, std::string_view key) const;
    // The value in force: a locked key's from the administrator (or none), else the user's, else the
    // administrator's default.
    const char* ValueInForce(std::string_view section, std::string_view key) const;

    std::filesystem::path m_path;
    std::shared_ptr<const class ManagedSettings> m_managed;
    SettingsFileState m_state = SettingsFileState::Missing;
    std::unique_ptr<Ini> m_ini;
    std::string m_trailingComments;
};

// Reads a settings file whole, as SettingsFile does: Loaded with its bytes in `text`, or Missing, Unreadable (with
// the system's reason in `reason`) or TooLarge.
SettingsFileState ReadSettingsText(const std::filesystem::path& path, std::string& text, std::string& reason);

// Parses a whole value as a decimal int (optional sign); false for anything else or an overflow.
bool ParseInteger(std::string_view text, int& value);
