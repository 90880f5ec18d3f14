#pragma once

#include <filesystem>
#include <string>

// Where this system keeps a user's settings and private temporary files. One implementation per system.

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; on Windows
// %APPDATA% (the roaming application data) when it is absolute, else %USERPROFILE%\AppData\Roaming.
std::filesystem::path UserConfigFolder();

// The program's folder in UserConfigFolder(): "velunar" as POSIX programs name theirs, "VELUNAR" on Windows.
std::filesystem::path UserSettingsFolder();

// The folder of the settings the administrator sets for every user of the computer: /etc/xdg/velunar on POSIX,
// %ProgramData%\VELUNAR on Windows. A fixed place, never taken from the environment: the user's environment must
// not choose which file the administrator's settings come from.
std::filesystem::path ManagedSettingsFolder();

// The session's runtime folder ($XDG_RUNTIME_DIR) when it is set to an absolute path; empty where the system has
// none (Windows). Whether it is private is for the caller to check.
std::filesystem::path SessionRuntimeFolder();

// The name of the user's own folder under the system's temporary folder. That folder is shared by every account
// on POSIX, so the user's number is added ("VELUNAR-1000"); on Windows it is the user's own ("VELUNAR").
std::string UserTempFolderName(const std::string& program);
