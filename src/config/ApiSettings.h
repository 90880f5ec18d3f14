#pragma once

#include "SettingsFile.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The local link for web applications: off unless switched on, its port, and the web origins the clerk
// allowed or denied. Section [API] of the settings file.
struct ApiSettings {
    bool Enabled = false;
    int Port = 47211;
    std::vector<std::string> Allow; // origins served at once
    std::vector<std::string> Deny;  // origins refused at once
};

namespace SettingsKey {
inline constexpr std::string_view Api = "API";
}

inline constexpr int DefaultApiPort = 47211;
// Ports below 1024 need privileges the program never has.
inline constexpr int MinApiPort = 1024;
inline constexpr int MaxApiPort = 65535;

// Denied origins kept at most, the oldest dropped first: each denial is stored, and a list that only grew
// would one day no longer fit in its setting.
inline constexpr std::size_t MaxDeniedOrigins = 200;

// A port outside MinApiPort..MaxApiPort, or one that is not a number, reads as the default. ALLOW and DENY
// are read whole, however long: a line beyond SettingsFile::MaxTextLength still holds the clerk's answers.
ApiSettings LoadApiSettings(const std::filesystem::path& settingsPath);

// Writes ENABLED, PORT, and ALLOW and DENY as StoredAllowList and StoredDenyList give them.
SaveResult SaveApiSettings(const std::filesystem::path& settingsPath, const ApiSettings& settings);

// The lists as they are written, each within SettingsFile::MaxTextLength: DENY its newest MaxDeniedOrigins
// origins that fit, ALLOW its origins in order up to the first that no longer fits (earlier answers stay).
std::vector<std::string> StoredAllowList(const std::vector<std::string>& allow);
std::vector<std::string> StoredDenyList(const std::vector<std::string>& deny);

// Comma-separated origins to a list: blanks around each trimmed, empty entries and repeats dropped.
std::vector<std::string> SplitOriginList(std::string_view text);
std::string JoinOriginList(const std::vector<std::string>& origins);
