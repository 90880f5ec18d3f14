#include "SystemFolders.h"

#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

fs::path UserConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".config";
}

fs::path UserSettingsFolder() {
    return UserConfigFolder() / "velunar";
}

fs::path ManagedSettingsFolder() {
    return "/etc/xdg/velunar";
}

fs::path SessionRuntimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || *value == '\0' || !fs::path(value).is_absolute())
        return {};
    return fs::path(value);
}

std::string UserTempFolderName(const std::string& program) {
    return program + "-" + std::to_string(::geteuid());
}
