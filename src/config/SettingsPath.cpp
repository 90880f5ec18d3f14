#include "SettingsPath.h"

#include <PortableFile.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

fs::path ProgramSettingsPath(const fs::path& programPath) {
    fs::path path = programPath;
    path.replace_extension(".INI");
    return path;
}

fs::path UserConfigFolder() {
#ifdef _WIN32
    // The roaming application data folder; the wide form, as a user name may be Thai.
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData != nullptr && fs::path(appData).is_absolute())
        return fs::path(appData);
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    return fs::path(profile != nullptr ? profile : L"") / "AppData" / "Roaming";
#else
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".config";
#endif
}

bool FolderIsWritable(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && CanWriteInFolder(PathText(folder));
}

fs::path SettingsFilePath(const fs::path& programPath) {
    const fs::path beside = ProgramSettingsPath(programPath);
    std::error_code ec;
    if (fs::exists(beside, ec) || FolderIsWritable(beside.parent_path().empty() ? "." : beside.parent_path()))
        return beside;
#ifdef _WIN32
    return UserConfigFolder() / "VELUNAR" / "velunar.INI";
#else
    return UserConfigFolder() / "velunar" / "velunar.INI";
#endif
}
