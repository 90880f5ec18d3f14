#pragma once

#include "SettingsFile.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The main window's own settings: read once at start, written at a confirmed close.
struct MainSettings {
    int RunMode = 0; // 0 Manual, 1 Automatic (any stored value other than 0 is Automatic)
    bool AutoSave = false;
    bool Picture = false;
    bool YearsOld = false;
    std::array<bool, 4> Custom{};
    std::array<std::string, 4> CustomText{};
    std::string Path; // the data folder, never empty after loading
    std::string Remark;
    int Template = 1;         // the fill template chosen at start (read only)
    std::string TemplateText; // its text: the Fill Form button is enabled when this is not empty
};

// The option values the rest of the program reads, and the template selection.
struct OptionValues {
    int CIDStyle = 0;
    int DateStyle = 0;
    int LogStyle = 0;
    int SplitterIndex = 0;
    std::string Splitter = ",";
    int DataType = 0;
    bool AutoFill = false;
    int SexForm = 0;
    int Template = 0;
    std::string TemplateText;
    // The waits before the data and before the photograph, in milliseconds.
    int ReadDelay = 1000;
    int PhotoDelay = 500;
    // A reader pinned by name; empty reads a card in any reader.
    std::string Reader;
};

// The range of the two waits; a stored value outside it is clamped into it.
namespace Delay {
inline constexpr int Min = 0;
inline constexpr int Max = 5000;
} // namespace Delay

namespace SettingsKey {
inline constexpr std::string_view Main = "MAIN";
inline constexpr std::string_view Config = "CONFIG";
inline constexpr std::string_view Templates = "TEMPLATE";
} // namespace SettingsKey

// How many entries each option list has; a stored index outside 0..count-1 reads as the key's default.
namespace OptionCount {
inline constexpr int Template = 4;
inline constexpr int CIDStyle = 3;
inline constexpr int DateStyle = 6;
inline constexpr int LogStyle = 2;
inline constexpr int Splitter = 4;
inline constexpr int DataType = 3;
inline constexpr int SexForm = 5;
} // namespace OptionCount

// The log separators by SPLITTER index.
inline constexpr std::array<std::string_view, OptionCount::Splitter> Splitters{",", ";", ":", "\t"};

// The separator for an index; an index outside the table gives the first one.
std::string SplitterText(int index);

// Reads the main window's settings. An empty PATH, or one naming no folder, becomes documentsFolder
// (created when missing); one trailing separator is dropped.
MainSettings LoadSettings(const std::filesystem::path& settingsPath, const std::filesystem::path& documentsFolder);

// Writes AUTORUN, AUTOSAVE, PICTURE, YEARSOLD, CUST1..4 with CUST1TXT..4, PATH and REMARK, in that
// order, and nothing else.
SaveResult SaveSettings(const std::filesystem::path& settingsPath, const MainSettings& settings);

// Reads the template selection and the option keys.
OptionValues LoadOptions(const std::filesystem::path& settingsPath);

// Writes TEMPLATE, AUTOFILL, CIDSTYLE, DATESTYLE, LOGSTYLE, SPLITTER, SEXFORM, DATATYPE, READER,
// READDELAY and PHOTODELAY, in that order.
// Splitter and TemplateText are derived values and are not written; an index outside its list is
// written as the key's default, never as -1.
SaveResult SaveOptions(const std::filesystem::path& settingsPath, const OptionValues& options);

// The text of fill template `number` (key TEMPLATE<number> of section TEMPLATE); empty when missing.
std::string LoadTemplateText(const std::filesystem::path& settingsPath, int number);

// DATATYPE as stored, or its default 0 when missing or outside 0..2.
int LoadDataType(const std::filesystem::path& settingsPath);

// Writes the text of template `number` and, when given, DATATYPE.
SaveResult StoreTemplate(const std::filesystem::path& settingsPath, int number, std::string_view text,
                         std::optional<int> dataType);

// The message shown when the settings could not be written.
std::string SettingsNotSavedText(const SaveResult& result);
