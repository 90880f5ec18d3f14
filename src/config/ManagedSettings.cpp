#include "ManagedSettings.h"

#include "SettingsFile.h"

#include <PortableFile.h>
#include <SystemFolders.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LockedSection = "LOCKED";

struct KnownSection {
    std::string_view Name;
    std::vector<std::string_view> Keys;
};

// Every key the program reads from its settings file, section by section.
const std::array<KnownSection, 4>& KnownSettings() {
    static const std::array<KnownSection, 4> known{{
        {"MAIN", {"AUTORUN", "AUTOSAVE", "PICTURE"}},
        {"CONFIG", {"TEMPLATE", "AUTOFILL",  "CIDSTYLE",   "DATESTYLE", "LOGSTYLE", "SPLITTER", "SEXFORM", "DATATYPE",
                    "READER",   "READDELAY", "PHOTODELAY", "YEARSOLD",  "CUST1",    "CUST2",    "CUST3",   "CUST4",
                    "CUST1TXT", "CUST2TXT",  "CUST3TXT",   "CUST4TXT",  "PATH",     "REMARK"}},
        {"TEMPLATE", {"TEMPLATE1", "TEMPLATE2", "TEMPLATE3"}},
        {"API", {"ENABLED", "PORT", "ALLOW", "DENY"}},
    }};
    return known;
}

const KnownSection* FindSection(std::string_view name) {
    for (const KnownSection& section : KnownSettings())
        if (section.Name == name)
            return &section;
    return nullptr;
}

bool IsKnownKey(const KnownSection& section, std::string_view key) {
    return std::find(section.Keys.begin(), section.Keys.end(), key) != section.Keys.end();
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::mutex activeMutex;
std::shared_ptr<const ManagedSettings> active;

} // namespace

std::shared_ptr<const ManagedSettings> ManagedSettings::Read(const fs::path& path) {
    auto settings = std::make_shared<ManagedSettings>();
    settings->m_path = path;
    if (path.empty())
        return settings;
    std::string text;
    std::string reason;
    switch (ReadSettingsText(path, text, reason)) {
    case SettingsFileState::Missing:
        return settings;
    case SettingsFileState::Unreadable:
        settings->m_state = ManagedState::SetAside;
        settings->m_problem = "the file cannot be read: " + reason;
        return settings;
    case SettingsFileState::TooLarge:
        settings->m_state = ManagedState::SetAside;
        settings->m_problem = "the file is larger than any settings file";
        return settings;
    case SettingsFileState::Loaded:
        break;
    }
    // The file speaks for the administrator only if no one else can have written it: one another account could
    // put there would choose the data folder and the link's sites of every user of the computer.
    if (std::string why; !OnlyAdministratorsCanChange(PathText(path), why)) {
        settings->m_state = ManagedState::SetAside;
        settings->m_problem = "not the administrator's: " + why;
        return settings;
    }
    return Parse(text, path);
}

std::shared_ptr<const ManagedSettings> ManagedSettings::Parse(std::string_view text, fs::path path) {
    auto settings = std::make_shared<ManagedSettings>();
    settings->m_path = std::move(path);
    settings->m_state = ManagedState::SetAside;
    const auto broken = [&](std::size_t lineNumber, const std::string& what) {
        settings->m_problem = "line " + std::to_string(lineNumber) + ": " + what;
        settings->m_values.clear();
        settings->m_locked.clear();
        return settings;
    };

    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::vector<std::string_view> lines = Lines(text);
    std::string section;
    std::set<Key> lockLines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        const std::string_view line = Trimmed(lines[i]);
        if (line.find('\0') != std::string_view::npos)
            return broken(number, "the line holds a NUL byte");
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return broken(number, "a section's name is not closed by \"]\"");
            section = Upper(Trimmed(line.substr(1, line.size() - 2)));
            if (section != LockedSection && FindSection(section) == nullptr)
                return broken(number, Quoted(section) + " is not a section of the settings");
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return broken(number, "the line is neither a section, a comment nor KEY=value");
        if (section.empty())
            return broken(number, "a key before the first section");
        const std::string key = Upper(Trimmed(line.substr(0, equals)));
        const std::string_view value = Trimmed(line.substr(equals + 1));

        if (section == LockedSection) {
            const KnownSection* locked = FindSection(key);
            if (locked == nullptr)
                return broken(number, Quoted(key) + " is not a section of the settings");
            if (!lockLines.insert({std::string(LockedSection), key}).second)
                return broken(number, "[LOCKED] names " + Quoted(key) + " twice");
            if (value == "*") {
                for (std::string_view name : locked->Keys)
                    settings->m_locked.insert({key, std::string(name)});
                continue;
            }
            std::size_t start = 0;
            while (start <= value.size()) {
                std::size_t end = value.find(',', start);
                if (end == std::string_view::npos)
                    end = value.size();
                const std::string name = Upper(Trimmed(value.substr(start, end - start)));
                if (!name.empty()) {
                    if (!IsKnownKey(*locked, name))
                        return broken(number, Quoted(name) + " is not a key of [" + key + "]");
                    settings->m_locked.insert({key, name});
                }
                start = end + 1;
            }
            continue;
        }

        if (!IsKnownKey(*FindSection(section), key))
            return broken(number, Quoted(key) + " is not a key of [" + section + "]");
        if (!settings->m_values.emplace(Key{section, key}, std::string(value)).second)
            return broken(number, Quoted(key) + " is set twice in [" + section + "]");
        if (value.size() > SettingsFile::MaxTextLength)
            return broken(number, "the value of " + Quoted(key) + " is longer than any setting");
    }
    settings->m_state = ManagedState::Applied;
    return settings;
}

const std::string* ManagedSettings::Value(std::string_view section, std::string_view key) const {
    const auto it = m_values.find({Upper(section), Upper(key)});
    return it == m_values.end() ? nullptr : &it->second;
}

bool ManagedSettings::IsLocked(std::string_view section, std::string_view key) const {
    return m_locked.contains({Upper(section), Upper(key)});
}

fs::path ManagedSettingsPath() {
    const fs::path folder = ManagedSettingsFolder();
    return folder.empty() ? fs::path() : folder / "velunar.INI";
}

std::shared_ptr<const ManagedSettings> ActiveManagedSettings() {
    const std::lock_guard lock(activeMutex);
    return active;
}

void SetActiveManagedSettings(std::shared_ptr<const ManagedSettings> settings) {
    const std::lock_guard lock(activeMutex);
    active = std::move(settings);
}

std::shared_ptr<const ManagedSettings> UseSystemManagedSettings() {
    auto settings = ManagedSettings::Read(ManagedSettingsPath());
    SetActiveManagedSettings(settings);
    return settings;
}

bool SettingIsLocked(std::string_view section, std::string_view key) {
    const auto settings = ActiveManagedSettings();
    return settings && settings->State() == ManagedState::Applied && settings->IsLocked(section, key);
}

std::string ManagedSettingsSetAsideText(const ManagedSettings& settings) {
    return "ไม่ได้ใช้การตั้งค่าของผู้ดูแลระบบ ใช้การตั้งค่าของผู้ใช้แทน\n"
           "The administrator's settings were not used; the user's own settings apply.\n" +
           PathText(settings.Path()) + ": " + settings.Problem();
}
