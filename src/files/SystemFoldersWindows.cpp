#include "SystemFolders.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

namespace fs = std::filesystem;

fs::path UserConfigFolder() {
    // The wide form, as a user name may be Thai.
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData != nullptr && fs::path(appData).is_absolute())
        return fs::path(appData);
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    return fs::path(profile != nullptr ? profile : L"") / "AppData" / "Roaming";
}

fs::path UserSettingsFolder() {
    return UserConfigFolder() / "VELUNAR";
}

fs::path ManagedSettingsFolder() {
    // Asked of the system, not read from %ProgramData%, which the user's environment can change.
    PWSTR folder = nullptr;
    fs::path path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder)))
        path = fs::path(folder) / "VELUNAR";
    CoTaskMemFree(folder);
    return path;
}

fs::path SessionRuntimeFolder() {
    return {};
}

std::string UserTempFolderName(const std::string& program) {
    return program;
}
