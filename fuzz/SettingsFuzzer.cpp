// libFuzzer target: the settings file as a user's editor, a crash or a copied file may leave it; the same bytes as
// the administrator's file, taken whole or set aside with its reason, with the user's settings read through it.
// Every input must load into values inside their lists, and what the program then writes it must
// read back as it wrote it: a second load-and-save gives the same values and the same bytes.
// Any exception, a broken invariant, a crash or a sanitizer report is a finding.
#include "Finding.h"
#include "ManagedSettings.h"
#include "Settings.h"
#include "SettingsFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <typeinfo>

#include <unistd.h>

namespace fs = std::filesystem;

const char* const FuzzTargetName = "settings";

namespace {

// A folder of this process's own, gone when it ends; in memory where there is a tmpfs, since
// every save syncs its file to the disk.
const fs::path& WorkFolder() {
    static const fs::path folder = [] {
        std::error_code error;
        const fs::path root = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path made = root / ("velunar-settings-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(made / "Documents");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(WorkFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Require(static_cast<bool>(out), "the input could not be written as a settings file");
}

bool SameMain(const MainSettings& a, const MainSettings& b) {
    return a.RunMode == b.RunMode && a.AutoSave == b.AutoSave && a.Picture == b.Picture && a.YearsOld == b.YearsOld &&
           a.Custom == b.Custom && a.CustomText == b.CustomText && a.Path == b.Path && a.Remark == b.Remark &&
           a.Template == b.Template && a.TemplateText == b.TemplateText;
}

bool SameOptions(const OptionValues& a, const OptionValues& b) {
    return a.CIDStyle == b.CIDStyle && a.DateStyle == b.DateStyle && a.LogStyle == b.LogStyle &&
           a.SplitterIndex == b.SplitterIndex && a.Splitter == b.Splitter && a.DataType == b.DataType &&
           a.AutoFill == b.AutoFill && a.SexForm == b.SexForm && a.Template == b.Template &&
           a.TemplateText == b.TemplateText;
}

void CheckInLists(const MainSettings& s, const OptionValues& o) {
    Require(s.RunMode == 0 || s.RunMode == 1, "RunMode is neither Manual nor Automatic");
    Require(!s.Path.empty(), "the data path is empty");
    Require(s.Template >= 0 && s.Template < OptionCount::Template, "the start template is outside its list");
    Require(o.Template >= 0 && o.Template < OptionCount::Template, "TEMPLATE is outside its list");
    Require(o.CIDStyle >= 0 && o.CIDStyle < OptionCount::CIDStyle, "CIDSTYLE is outside its list");
    Require(o.DateStyle >= 0 && o.DateStyle < OptionCount::DateStyle, "DATESTYLE is outside its list");
    Require(o.LogStyle >= 0 && o.LogStyle < OptionCount::LogStyle, "LOGSTYLE is outside its list");
    Require(o.SplitterIndex >= 0 && o.SplitterIndex < OptionCount::Splitter, "SPLITTER is outside its list");
    Require(o.Splitter == SplitterText(o.SplitterIndex), "the separator is not the one of SPLITTER");
    Require(o.DataType >= 0 && o.DataType < OptionCount::DataType, "DATATYPE is outside its list");
    Require(o.SexForm >= 0 && o.SexForm < OptionCount::SexForm, "SEXFORM is outside its list");
    for (const std::string* text : {&s.Remark, &s.Path, &s.TemplateText, &o.TemplateText})
        Require(text->size() <= SettingsFile::MaxTextLength, "a text longer than any setting was read");
}

// What the program writes: CRLF line ends only, and never a NUL.
void CheckWritten(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0')
            Finding("the written file holds a NUL byte");
        if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
            Finding("the written file holds a bare CR at byte " + std::to_string(i));
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            Finding("the written file holds a bare LF at byte " + std::to_string(i));
    }
}

// The main window's close and the options window's OK, each followed by the next start.
void SaveAndReload(const fs::path& file, const fs::path& documents, MainSettings& s, OptionValues& o) {
    Require(static_cast<bool>(SaveSettings(file, s)), "SaveSettings failed on a writable file");
    Require(static_cast<bool>(SaveOptions(file, o)), "SaveOptions failed on a writable file");
    s = LoadSettings(file, documents);
    o = LoadOptions(file);
}

void Run(const std::uint8_t* data, std::size_t size) {
    const fs::path file = WorkFolder() / "velunar.INI";
    const fs::path documents = WorkFolder() / "Documents";
    WriteAll(file, data, size);
    Require(SettingsFile(file).State() == SettingsFileState::Loaded, "a readable file did not load");

    MainSettings s = LoadSettings(file, documents);
    OptionValues o = LoadOptions(file);
    CheckInLists(s, o);
    for (int number = -1; number <= OptionCount::Template; ++number)
        Require(LoadTemplateText(file, number).size() <= SettingsFile::MaxTextLength, "a template text is too long");
    const int dataType = LoadDataType(file);
    Require(dataType == o.DataType, "LoadDataType and LoadOptions disagree");

    SaveAndReload(file, documents, s, o);
    CheckInLists(s, o);
    const std::string firstBytes = ReadAll(file);
    CheckWritten(firstBytes);
    const MainSettings firstMain = s;
    const OptionValues firstOptions = o;

    SaveAndReload(file, documents, s, o);
    if (!SameMain(s, firstMain))
        Finding("the main settings read back differently from what was written");
    if (!SameOptions(o, firstOptions))
        Finding("the options read back differently from what was written");
    if (ReadAll(file) != firstBytes)
        Finding("a second save of what was read back wrote other bytes");
}

// The administrator's file: applied with no problem, or set aside with one and nothing of it in force. The user's
// settings read through it stay inside their lists, and what is saved reads back the same.
void RunManaged(const std::uint8_t* data, std::size_t size) {
    const auto managed =
        ManagedSettings::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "velunar.INI");
    Require((managed->State() == ManagedState::Applied) == managed->Problem().empty(),
            "a file applied with a problem, or set aside without one");
    if (managed->State() != ManagedState::Applied) {
        Require(!managed->AnyLocked() && managed->Value("CONFIG", "PATH") == nullptr &&
                    managed->Value("API", "ALLOW") == nullptr,
                "a file set aside still sets or locks keys");
        return;
    }
    struct Unset {
        ~Unset() { SetActiveManagedSettings(nullptr); }
    } unset;
    SetActiveManagedSettings(managed);
    const fs::path file = WorkFolder() / "user.INI";
    const fs::path documents = WorkFolder() / "Documents";
    fs::remove(file);
    MainSettings s = LoadSettings(file, documents);
    OptionValues o = LoadOptions(file);
    CheckInLists(s, o);
    SaveAndReload(file, documents, s, o);
    CheckInLists(s, o);
    const MainSettings firstMain = s;
    const OptionValues firstOptions = o;
    SaveAndReload(file, documents, s, o);
    if (!SameMain(s, firstMain) || !SameOptions(o, firstOptions))
        Finding("under the administrator's file, the settings read back differently from what was written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return RunGuarded([&] {
        Run(data, size);
        RunManaged(data, size);
    });
}
