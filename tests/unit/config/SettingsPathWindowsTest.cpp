#include "ConfigTestSupport.h"

#include <PortableFile.h>
#include <SettingsPath.h>
#include <SystemFolders.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets a wide environment variable for the length of a test ("" removes it).
class ScopedWideEnv {
public:
    ScopedWideEnv(const wchar_t* name, const std::wstring& value) : m_name(name) {
        if (const wchar_t* old = _wgetenv(name))
            m_old = old;
        _wputenv_s(name, value.c_str());
    }
    ~ScopedWideEnv() { _wputenv_s(m_name, m_old ? m_old->c_str() : L""); }
    ScopedWideEnv(const ScopedWideEnv&) = delete;
    ScopedWideEnv& operator=(const ScopedWideEnv&) = delete;

private:
    const wchar_t* m_name;
    std::optional<std::wstring> m_old;
};

} // namespace

TEST(SettingsPathWindows, TheRoamingFolderOfAUserWithAThaiName) {
    TempFolder dir;
    const fs::path roaming = dir.Path() / TextPath("สมชาย") / "AppData" / "Roaming";
    fs::create_directories(roaming);
    {
        const ScopedWideEnv appData(L"APPDATA", roaming.wstring());
        EXPECT_EQ(UserConfigFolder(), roaming);
    }
    {
        // Without APPDATA (a service's bare environment) the profile's own folder is used.
        const ScopedWideEnv appData(L"APPDATA", L"");
        const ScopedWideEnv profile(L"USERPROFILE", (dir.Path() / TextPath("สมชาย")).wstring());
        EXPECT_EQ(UserConfigFolder(), roaming);
    }
}

TEST(SettingsPathWindows, BesideTheProgramOrInTheRoamingFolder) {
    TempFolder dir;
    const fs::path program = dir.Path() / TextPath("โปรแกรม") / "velunar.exe";
    fs::create_directories(program.parent_path());
    const ScopedWideEnv appData(L"APPDATA", (dir / "Roaming").wstring());
    EXPECT_EQ(SettingsFilePath(program), program.parent_path() / "velunar.INI");
    // A program folder that does not exist (or cannot be written) sends the settings to the user's folder.
    EXPECT_EQ(SettingsFilePath(dir / "gone" / "velunar.exe"), dir / "Roaming" / "VELUNAR" / "velunar.INI");
}
