#include "Settings.h"

#include "ManagedSettings.h"

#include <PortableFile.h>

#include <algorithm>
#include <charconv>
#include <system_error>

namespace fs = std::filesystem;
using namespace SettingsKey;

namespace {

// An index outside its list (a hand-edited file) gives the key's default: nothing reads outside a table.
int ReadIndex(const SettingsFile& file, std::string_view key, int def, int count) {
    const int value = file.ReadInteger(Config, key, def);
    return value >= 0 && value < count ? value : def;
}

// A missing or unreadable value gives the default; one outside lo..hi is clamped into it, even one
// too large for an int.
int ReadClamped(const SettingsFile& file, std::string_view key, int def, int lo, int hi) {
    std::string text = file.ReadString(Config, key);
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size())
        return def;
    if (ec == std::errc::result_out_of_range)
        return text.front() == '-' ? lo : hi;
    if (ec != std::errc())
        return def;
    return static_cast<int>(std::clamp<long long>(value, lo, hi));
}

int IndexOrDefault(int value, int count, int def) {
    return value >= 0 && value < count ? value : def;
}

std::string TemplateKey(int number) {
    return "TEMPLATE" + std::to_string(number);
}

// Template 0 means "none chosen": it has no text, whatever a hand edit put under TEMPLATE0.
std::string TemplateTextOf(const SettingsFile& file, int number) {
    if (number < 1 || number >= OptionCount::Template)
        return {};
    return file.ReadString(Templates, TemplateKey(number));
}

bool IsBlankText(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string CustomKey(int n) {
    return "CUST" + std::to_string(n);
}
std::string CustomTextKey(int n) {
    return "CUST" + std::to_string(n) + "TXT";
}

} // namespace

std::string SplitterText(int index) {
    return std::string(Splitters[static_cast<std::size_t>(IndexOrDefault(index, OptionCount::Splitter, 0))]);
}

MainSettings LoadSettings(const fs::path& settingsPath, const fs::path& documentsFolder) {
    const SettingsFile file(settingsPath);
    MainSettings s;
    s.RunMode = file.ReadInteger(Main, "AUTORUN", 0) == 0 ? 0 : 1;
    s.AutoSave = file.ReadBool(Main, "AUTOSAVE", false);
    s.Picture = file.ReadBool(Main, "PICTURE", false);
    s.Template = ReadIndex(file, "TEMPLATE", 1, OptionCount::Template);
    s.TemplateText = TemplateTextOf(file, s.Template);
    s.YearsOld = file.ReadBool(Config, "YEARSOLD", false);
    for (int n = 1; n <= 4; ++n) {
        s.Custom[static_cast<std::size_t>(n - 1)] = file.ReadBool(Config, CustomKey(n), false);
        s.CustomText[static_cast<std::size_t>(n - 1)] = file.ReadString(Config, CustomTextKey(n));
    }
    s.Remark = file.ReadString(Config, "REMARK");

    s.Path = file.ReadString(Config, "PATH");
    std::error_code ec;
    if (IsBlankText(s.Path) || !fs::is_directory(TextPath(s.Path), ec)) {
        s.Path = PathText(documentsFolder);
        fs::create_directories(documentsFolder, ec);
    }
    // "/" (or "C:\") alone is a folder too; only a separator after a name goes. Windows takes both
    // separators.
    const auto isSeparator = [](char c) { return c == '/' || c == static_cast<char>(fs::path::preferred_separator); };
    if (s.Path.size() > 1 && isSeparator(s.Path.back()) && TextPath(s.Path) != TextPath(s.Path).root_path())
        s.Path.pop_back();
    return s;
}

SaveResult SaveSettings(const fs::path& settingsPath, const MainSettings& settings) {
    SettingsFile file(settingsPath);
    file.WriteInteger(Main, "AUTORUN", settings.RunMode);
    file.WriteBool(Main, "AUTOSAVE", settings.AutoSave);
    file.WriteBool(Main, "PICTURE", settings.Picture);
    file.WriteBool(Config, "YEARSOLD", settings.YearsOld);
    for (int n = 1; n <= 4; ++n) {
        file.WriteBool(Config, CustomKey(n), settings.Custom[static_cast<std::size_t>(n - 1)]);
        file.WriteString(Config, CustomTextKey(n), settings.CustomText[static_cast<std::size_t>(n - 1)]);
    }
    file.WriteString(Config, "PATH", settings.Path);
    file.WriteString(Config, "REMARK", settings.Remark);
    return file.Save();
}

OptionValues LoadOptions(const fs::path& settingsPath) {
    const SettingsFile file(settingsPath);
    OptionValues o;
    o.Template = ReadIndex(file, "TEMPLATE", 0, OptionCount::Template);
    o.TemplateText = TemplateTextOf(file, o.Template);
    o.CIDStyle = ReadIndex(file, "CIDSTYLE", 0, OptionCount::CIDStyle);
    o.DateStyle = ReadIndex(file, "DATESTYLE", 0, OptionCount::DateStyle);
    o.LogStyle = ReadIndex(file, "LOGSTYLE", 0, OptionCount::LogStyle);
    o.SplitterIndex = ReadIndex(file, "SPLITTER", 0, OptionCount::Splitter);
    o.DataType = ReadIndex(file, "DATATYPE", 0, OptionCount::DataType);
    o.AutoFill = file.ReadBool(Config, "AUTOFILL", false);
    o.SexForm = ReadIndex(file, "SEXFORM", 0, OptionCount::SexForm);
    o.Splitter = SplitterText(o.SplitterIndex);
    o.ReadDelay = ReadClamped(file, "READDELAY", o.ReadDelay, Delay::Min, Delay::Max);
    o.PhotoDelay = ReadClamped(file, "PHOTODELAY", o.PhotoDelay, Delay::Min, Delay::Max);
    o.Reader = file.ReadString(Config, "READER");
    return o;
}

SaveResult SaveOptions(const fs::path& settingsPath, const OptionValues& options) {
    SettingsFile file(settingsPath);
    file.WriteInteger(Config, "TEMPLATE", IndexOrDefault(options.Template, OptionCount::Template, 0));
    file.WriteBool(Config, "AUTOFILL", options.AutoFill);
    file.WriteInteger(Config, "CIDSTYLE", IndexOrDefault(options.CIDStyle, OptionCount::CIDStyle, 0));
    file.WriteInteger(Config, "DATESTYLE", IndexOrDefault(options.DateStyle, OptionCount::DateStyle, 0));
    file.WriteInteger(Config, "LOGSTYLE", IndexOrDefault(options.LogStyle, OptionCount::LogStyle, 0));
    file.WriteInteger(Config, "SPLITTER", IndexOrDefault(options.SplitterIndex, OptionCount::Splitter, 0));
    file.WriteInteger(Config, "SEXFORM", IndexOrDefault(options.SexForm, OptionCount::SexForm, 0));
    file.WriteInteger(Config, "DATATYPE", IndexOrDefault(options.DataType, OptionCount::DataType, 0));
    file.WriteString(Config, "READER", options.Reader);
    file.WriteInteger(Config, "READDELAY", std::clamp(options.ReadDelay, Delay::Min, Delay::Max));
    file.WriteInteger(Config, "PHOTODELAY", std::clamp(options.PhotoDelay, Delay::Min, Delay::Max));
    return file.Save();
}

std::string LoadTemplateText(const fs::path& settingsPath, int number) {
    return TemplateTextOf(SettingsFile(settingsPath), number);
}

int LoadDataType(const fs::path& settingsPath) {
    return ReadIndex(SettingsFile(settingsPath), "DATATYPE", 0, OptionCount::DataType);
}

SaveResult StoreTemplate(const fs::path& settingsPath, int number, std::string_view text, std::optional<int> dataType) {
    if (number < 1 || number >= OptionCount::Template)
        return SaveResult::Failed("there is no fill template " + std::to_string(number));
    if (SettingIsLocked(Templates, TemplateKey(number)))
        return SaveResult::Failed("the administrator set fill template " + std::to_string(number) +
                                  "; it cannot be changed here");
    SettingsFile file(settingsPath);
    file.WriteString(Templates, TemplateKey(number), text);
    if (dataType)
        file.WriteInteger(Config, "DATATYPE", IndexOrDefault(*dataType, OptionCount::DataType, 0));
    return file.Save();
}

std::string SettingsNotSavedText(const SaveResult& result) {
    return "ไม่สามารถบันทึกการตั้งค่าได้\n" + result.Error;
}
