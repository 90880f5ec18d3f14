#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

// The administrator's settings for every user of the computer: a file in the user's settings format, read before
// the user's. A key there is the default the user's file may change; a key named in its [LOCKED] section keeps the
// administrator's value (or, given none, the program's default) whatever the user's file says, and is never
// written to the user's file. [LOCKED] names the locked keys section by section, "*" for all of a section:
//
//   [CONFIG]
//   PATH=/srv/velunar
//   LOGSTYLE=1
//   [LOCKED]
//   CONFIG=PATH,LOGSTYLE
//   API=*
//
// The whole file applies or none of it: a file that cannot be read, that others than the system's administrators
// can have written (see OnlyAdministratorsCanChange), or that holds a line, a section or a key the
// program does not know (a misspelt lock would otherwise leave a key open without anyone noticing), is set aside
// with its reason, and the user's own settings apply alone.
enum class ManagedState {
    None,     // no such file: nothing is managed
    Applied,  // read whole
    SetAside, // there, but unreadable or broken: Problem() says why
};

class ManagedSettings {
public:
    // Reads the file at `path`; a missing file (or an empty path) is None.
    static std::shared_ptr<const ManagedSettings> Read(const std::filesystem::path& path);
    // The same from text already read; `path` only names it in the problem.
    static std::shared_ptr<const ManagedSettings> Parse(std::string_view text, std::filesystem::path path);

    ManagedState State() const { return m_state; }
    const std::filesystem::path& Path() const { return m_path; }
    // Why the file was set aside, e.g. `line 4: "LOGSTYL" is not a key of [CONFIG]`; empty otherwise.
    const std::string& Problem() const { return m_problem; }

    // Sections and keys without regard to letter case, as in the user's file. Nothing is set or locked unless
    // the file was applied.
    const std::string* Value(std::string_view section, std::string_view key) const;
    bool IsLocked(std::string_view section, std::string_view key) const;
    bool AnyLocked() const { return !m_locked.empty(); }

private:
    using Key = std::pair<std::string, std::string>;
    ManagedState m_state = ManagedState::None;
    std::filesystem::path m_path;
    std::string m_problem;
    std::map<Key, std::string> m_values;
    std::set<Key> m_locked;
};

// The administrator's file: velunar.INI in ManagedSettingsFolder(); empty where the system names no such folder.
std::filesystem::path ManagedSettingsPath();

// The administrator's settings that every settings file read or written in this process goes through; none until
// set. A program sets them once at its start, before it reads any settings.
std::shared_ptr<const ManagedSettings> ActiveManagedSettings();
void SetActiveManagedSettings(std::shared_ptr<const ManagedSettings> settings);

// Reads the administrator's file at ManagedSettingsPath() and makes it the active one; what it found, for the program
// to report a file set aside.
std::shared_ptr<const ManagedSettings> UseSystemManagedSettings();

// Whether the active administrator's settings lock this key.
bool SettingIsLocked(std::string_view section, std::string_view key);

// What the program says when it set the administrator's file aside (Thai, with English beside).
std::string ManagedSettingsSetAsideText(const ManagedSettings& settings);
