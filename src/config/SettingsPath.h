#pragma once

#include <filesystem>

// The program's own path with ".INI" in place of its extension (".INI" appended when it has none).
std::filesystem::path ProgramSettingsPath(const std::filesystem::path& programPath);

// Where the settings file lives for a program at programPath: beside the program when a settings
// file is already there or the program's folder is writable; otherwise (an installed program)
// velunar/velunar.INI in the user's configuration folder (VELUNAR\\velunar.INI on Windows).
std::filesystem::path SettingsFilePath(const std::filesystem::path& programPath);

bool FolderIsWritable(const std::filesystem::path& folder);
