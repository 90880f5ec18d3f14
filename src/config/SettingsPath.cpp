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
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".config";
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
    return UserConfigFolder() / "velunar" / "velunar.INI";
}
