#include "ConfigTestSupport.h"

#include <SettingsPath.h>
#include <SystemFolders.h>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(SettingsPath, TheProgramPathWithIni) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/tools/velunar", "/opt/tools/velunar.INI"},   {"/opt/tools/reader.exe", "/opt/tools/reader.INI"},
        {"/opt/v1.2/velunar", "/opt/v1.2/velunar.INI"},     {"/opt/tools/velunar.tar.gz", "/opt/tools/velunar.tar.INI"},
        {"/opt/tools/.velunar", "/opt/tools/.velunar.INI"},
    };
    for (const auto& [program, expected] : cases)
        EXPECT_EQ(ProgramSettingsPath(program), fs::path(expected)) << program;
}

TEST(SettingsPath, UserConfigFolder) {
    const ScopedEnv home("HOME", "/home/tester");
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/conf");
        EXPECT_EQ(UserConfigFolder(), fs::path("/srv/conf"));
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "relative/conf");
        EXPECT_EQ(UserConfigFolder(), fs::path("/home/tester/.config"));
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(UserConfigFolder(), fs::path("/home/tester/.config"));
    }
}

TEST(SettingsPath, BesideTheProgramWhenItsFolderIsWritable) {
    TempFolder dir;
    const ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "conf").c_str());
    EXPECT_EQ(SettingsFilePath(dir / "velunar"), dir / "velunar.INI");
    EXPECT_TRUE(RunUnprivileged([&] { return SettingsFilePath(dir / "velunar") == dir / "velunar.INI"; }));
}

TEST(SettingsPath, AnInstalledProgramUsesTheUserConfigFolder) {
    TempFolder dir;
    const fs::path installed = dir / "bin";
    const fs::path shared = dir / "shared";
    fs::create_directory(installed);
    fs::create_directory(shared);
    WriteBytes(shared / "velunar.INI", "[MAIN]\r\n");
    ::chmod(installed.c_str(), 0555);
    ::chmod(shared.c_str(), 0555);
    const ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "conf").c_str());

    EXPECT_TRUE(RunUnprivileged(
        [&] { return SettingsFilePath(installed / "velunar") == dir / "conf" / "velunar" / "velunar.INI"; }));
    // A settings file that already sits beside the program stays in use.
    EXPECT_TRUE(RunUnprivileged([&] { return SettingsFilePath(shared / "velunar") == shared / "velunar.INI"; }));
}
