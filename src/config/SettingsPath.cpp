#include "SettingsPath.h"

#include <PortableFile.h>
#include <SystemFolders.h>

#include <system_error>

namespace fs = std::filesystem;

fs::path ProgramSettingsPath(const fs::path& programPath) {
    fs::path path = programPath;
    path.replace_extension(".INI");
    return path;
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
    return UserSettingsFolder() / "velunar.INI";
}
