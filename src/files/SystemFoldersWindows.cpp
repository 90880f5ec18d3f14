#include "SystemFolders.h"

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

fs::path SessionRuntimeFolder() {
    return {};
}

std::string UserTempFolderName(const std::string& program) {
    return program;
}
