#include "ConfigTestSupport.h"

#include <ApiSettings.h>
#include <ManagedSettings.h>
#include <PortableFile.h>
#include <Settings.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The administrator's settings in force for one test, none again after it.
class ManagedFor {
public:
    explicit ManagedFor(std::string_view text) : m_settings(ManagedSettings::Parse(text, "managed.INI")) {
        SetActiveManagedSettings(m_settings);
    }
    ~ManagedFor() { SetActiveManagedSettings(nullptr); }
    ManagedFor(const ManagedFor&) = delete;
    ManagedFor& operator=(const ManagedFor&) = delete;
    const ManagedSettings& operator*() const { return *m_settings; }

private:
    std::shared_ptr<const ManagedSettings> m_settings;
};

struct ParseCase {
    const char* Why;
    std::string Text;
    ManagedState State;
    std::string Problem; // a part of the reason given
};

TEST(ManagedSettingsParse, TheWholeFileAppliesOrNoneOfIt) {
    const ParseCase cases[] = {
        {"values, locks by list and by star, comments, CRLF, a byte-order mark, any letter case",
         "\xEF\xBB\xBF; counters of the north\r\n[config]\r\nLogStyle = 1\r\n# no path yet\r\n\r\n[LOCKED]\r\n"
         "config = logstyle , PATH\r\nAPI=*\r\n",
         ManagedState::Applied, ""},
        {"an empty file", "", ManagedState::Applied, ""},
        {"a misspelt key", "[CONFIG]\nLOGSTYL=1\n", ManagedState::SetAside,
         "line 2: \"LOGSTYL\" is not a key of [CONFIG]"},
        {"a misspelt lock", "[LOCKED]\nCONFIG=PATH,LOGSTYL\n", ManagedState::SetAside, "\"LOGSTYL\" is not a key"},
        {"a lock of a section that does not exist", "[LOCKED]\nWINDOW=*\n", ManagedState::SetAside,
         "\"WINDOW\" is not a section"},
        {"a section that does not exist", "[CONFIG]\nPATH=/srv\n[WINDOW]\n", ManagedState::SetAside,
         "line 3: \"WINDOW\" is not a section"},
        {"a section left open", "[CONFIG\nPATH=/srv\n", ManagedState::SetAside,
         "line 1: a section's name is not closed"},
        {"a line that is no entry", "[CONFIG]\nPATH /srv\n", ManagedState::SetAside, "line 2: the line is neither"},
        {"a key before any section", "PATH=/srv\n", ManagedState::SetAside, "line 1: a key before the first section"},
        {"a key set twice", "[CONFIG]\nPATH=/a\npath=/b\n", ManagedState::SetAside, "line 3: \"PATH\" is set twice"},
        {"a section locked twice", "[LOCKED]\nAPI=PORT\napi=ALLOW\n", ManagedState::SetAside, "names \"API\" twice"},
        {"a NUL byte", std::string("[CONFIG]\nPATH=/s\0rv\n", 19), ManagedState::SetAside, "NUL"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.Why);
        const auto settings = ManagedSettings::Parse(c.Text, "managed.INI");
        EXPECT_EQ(settings->State(), c.State);
        EXPECT_NE(settings->Problem().find(c.Problem), std::string::npos) << settings->Problem();
        if (c.State == ManagedState::SetAside) {
            // Nothing of a file set aside counts, not even what came before the fault.
            EXPECT_FALSE(settings->AnyLocked());
            EXPECT_EQ(settings->Value("CONFIG", "PATH"), nullptr);
        }
    }

    const auto applied = ManagedSettings::Parse(cases[0].Text, "managed.INI");
    ASSERT_NE(applied->Value("Config", "logstyle"), nullptr);
    EXPECT_EQ(*applied->Value("CONFIG", "LOGSTYLE"), "1");
    EXPECT_TRUE(applied->IsLocked("CONFIG", "LOGSTYLE"));
    EXPECT_TRUE(applied->IsLocked("config", "path"));
    EXPECT_TRUE(applied->IsLocked("API", "DENY"));
    EXPECT_FALSE(applied->IsLocked("CONFIG", "SPLITTER"));
}

TEST(ManagedSettingsRead, AMissingFileManagesNothingAndOneThatCannotBeReadIsSetAside) {
    TempFolder folder;
    EXPECT_EQ(ManagedSettings::Read(folder / "velunar.INI")->State(), ManagedState::None);
    EXPECT_EQ(ManagedSettings::Read({})->State(), ManagedState::None);

    // A folder where the file should be cannot be read as one.
    std::filesystem::create_directory(folder / "folder.INI");
    const auto folderRead = ManagedSettings::Read(folder / "folder.INI");
    EXPECT_EQ(folderRead->State(), ManagedState::SetAside);
    EXPECT_NE(folderRead->Problem().find("cannot be read"), std::string::npos) << folderRead->Problem();

    WriteBytes(folder / "huge.INI", "[CONFIG]\n" + std::string(SettingsFile::MaxFileSize, ';'));
    EXPECT_EQ(ManagedSettings::Read(folder / "huge.INI")->State(), ManagedState::SetAside);

    const std::string text = ManagedSettingsSetAsideText(*ManagedSettings::Read(folder / "folder.INI"));
    EXPECT_NE(text.find("ไม่ได้ใช้การตั้งค่าของผู้ดูแลระบบ"), std::string::npos);
    EXPECT_NE(text.find("folder.INI: the file cannot be read"), std::string::npos) << text;
}

// Another account's file would choose the data folder and the link's sites for every user of the computer.
TEST(ManagedSettingsRead, OnlyTheAdministratorsFileCounts) {
    TempFolder folder;
    const auto managed = folder / "velunar.INI";
    WriteBytes(managed, "[CONFIG]\nSPLITTER=2\n");
#ifdef _WIN32
    // A file made by an ordinary user belongs to that user.
    const auto made = ManagedSettings::Read(managed);
    EXPECT_EQ(made->State(), ManagedState::SetAside);
    EXPECT_NE(made->Problem().find("not the administrator's: the file's owner"), std::string::npos) << made->Problem();
#else
    ASSERT_EQ(ChangeMode(folder.Path(), 0755), 0);
    ASSERT_EQ(ChangeMode(managed, 0644), 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(ManagedSettings::Read(managed)->State(), ManagedState::Applied);
        ASSERT_EQ(ChangeMode(managed, 0664), 0);
        const auto groupWritable = ManagedSettings::Read(managed);
        EXPECT_EQ(groupWritable->State(), ManagedState::SetAside);
        EXPECT_NE(groupWritable->Problem().find("the file may be written by other accounts"), std::string::npos)
            << groupWritable->Problem();
        ASSERT_EQ(ChangeMode(managed, 0644), 0);
        ASSERT_EQ(ChangeMode(folder.Path(), 0777), 0);
        const auto openFolder = ManagedSettings::Read(managed);
        EXPECT_NE(openFolder->Problem().find("its folder may be written by other accounts"), std::string::npos)
            << openFolder->Problem();
        ASSERT_EQ(::chown(managed.c_str(), 65534, 65534), 0);
    }
    const auto notRoots = ManagedSettings::Read(managed);
    EXPECT_EQ(notRoots->State(), ManagedState::SetAside);
    EXPECT_NE(notRoots->Problem().find("the file does not belong to root"), std::string::npos) << notRoots->Problem();
#endif
}

TEST(ManagedSettingsLayers, DefaultsYieldToTheUserAndLocksDoNot) {
    TempFolder folder;
    const auto user = folder / "velunar.INI";
    WriteBytes(user, "[CONFIG]\r\nLOGSTYLE=0\r\nSPLITTER=3\r\nCIDSTYLE=2\r\nREADDELAY=4000\r\n"
                     "[API]\r\nALLOW=https://user.example\r\nPORT=50000\r\n");
    const ManagedFor managed("[CONFIG]\nLOGSTYLE=1\nSPLITTER=1\nDATESTYLE=4\nREADER=Counter Reader 0\n"
                             "[API]\nALLOW=https://reg.example.go.th\n"
                             "[LOCKED]\nCONFIG=LOGSTYLE,READDELAY\nAPI=ALLOW\n");

    const OptionValues options = LoadOptions(user);
    EXPECT_EQ(options.LogStyle, 1) << "locked: the administrator's value over the user's";
    EXPECT_EQ(options.SplitterIndex, 3) << "not locked: the user's value over the default";
    EXPECT_EQ(options.DateStyle, 4) << "the user set none: the administrator's default";
    EXPECT_EQ(options.Reader, "Counter Reader 0");
    EXPECT_EQ(options.CIDStyle, 2) << "nothing managed: the user's";
    EXPECT_EQ(options.ReadDelay, 1000) << "locked without a value: the program's default";

    const ApiSettings api = LoadApiSettings(user);
    EXPECT_EQ(api.Allow, std::vector<std::string>{"https://reg.example.go.th"});
    EXPECT_EQ(api.Port, 50000);

    // The user's file takes nothing locked, and a value equal to the administrator's default is left to it.
    OptionValues chosen = options;
    chosen.LogStyle = 0;
    chosen.SplitterIndex = 0;
    chosen.DateStyle = 4;
    chosen.ReadDelay = 2500;
    ASSERT_TRUE(SaveOptions(user, chosen));
    ApiSettings changed = api;
    changed.Allow.push_back("https://other.example");
    ASSERT_TRUE(SaveApiSettings(user, changed));

    const std::string written = ReadBytes(user);
    EXPECT_NE(written.find("LOGSTYLE=0\r\n"), std::string::npos) << "an entry already there stays as it was";
    EXPECT_NE(written.find("SPLITTER=0\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("DATESTYLE"), std::string::npos) << written;
    EXPECT_NE(written.find("READDELAY=4000\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("ALLOW=https://user.example\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("other.example"), std::string::npos) << written;
    EXPECT_EQ(LoadOptions(user).LogStyle, 1);
    EXPECT_EQ(LoadOptions(user).ReadDelay, 1000);
}

TEST(ManagedSettingsLayers, AValueEqualToTheDefaultFollowsTheAdministratorLater) {
    TempFolder folder;
    const auto user = folder / "velunar.INI";
    WriteBytes(user, "[CONFIG]\r\nSEXFORM=3\r\n");
    {
        const ManagedFor managed("[CONFIG]\nSEXFORM=2\n");
        OptionValues chosen = LoadOptions(user);
        EXPECT_EQ(chosen.SexForm, 3);
        chosen.SexForm = 2;
        ASSERT_TRUE(SaveOptions(user, chosen));
        EXPECT_EQ(ReadBytes(user).find("SEXFORM"), std::string::npos) << ReadBytes(user);
    }
    const ManagedFor later("[CONFIG]\nSEXFORM=4\n");
    EXPECT_EQ(LoadOptions(user).SexForm, 4);
}

TEST(ManagedSettingsLayers, AFileSetAsideLeavesTheUsersSettingsAlone) {
    TempFolder folder;
    const auto user = folder / "velunar.INI";
    WriteBytes(user, "[CONFIG]\r\nLOGSTYLE=0\r\n[MAIN]\r\nAUTOSAVE=1\r\n");
    const ManagedFor managed(
        "[CONFIG]\nLOGSTYLE=1\nSPLITTER=2\n[MAIN]\nAUTOSAVE=0\n[LOCKED]\nCONFIG=*\nMAIN=AUTOSAV\n");
    ASSERT_EQ((*managed).State(), ManagedState::SetAside);
    EXPECT_EQ(LoadOptions(user).LogStyle, 0);
    EXPECT_EQ(LoadOptions(user).SplitterIndex, 0);
    EXPECT_TRUE(LoadSettings(user, folder.Path()).AutoSave);
    EXPECT_FALSE(SettingIsLocked("CONFIG", "LOGSTYLE"));
}

TEST(ManagedSettingsLayers, TheMainWindowsSettingsAndTemplatesAreManagedToo) {
    TempFolder folder;
    const auto user = folder / "velunar.INI";
    std::filesystem::create_directory(folder / "office");
    WriteBytes(user, "[CONFIG]\r\nPATH=" + PathText(folder.Path()) + "\r\nREMARK=mine\r\n");
    const ManagedFor managed("[MAIN]\nAUTOSAVE=1\n[CONFIG]\nPATH=" + PathText(folder / "office") +
                             "\n[TEMPLATE]\nTEMPLATE2=<D1><TAB>\n[LOCKED]\nCONFIG=PATH\nTEMPLATE=*\n");
    const MainSettings main = LoadSettings(user, folder.Path());
    EXPECT_EQ(main.Path, PathText(folder / "office"));
    EXPECT_TRUE(main.AutoSave);
    EXPECT_EQ(main.Remark, "mine");
    EXPECT_EQ(LoadTemplateText(user, 2), "<D1><TAB>");
    EXPECT_TRUE(SettingIsLocked("template", "template1"));

    // A locked template is not stored over, and saying so is a failure, not a quiet success.
    const SaveResult refused = StoreTemplate(user, 2, "<D2>", 1);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Error.find("administrator"), std::string::npos) << refused.Error;
    EXPECT_EQ(LoadTemplateText(user, 2), "<D1><TAB>");
    EXPECT_EQ(ReadBytes(user).find("<D2>"), std::string::npos);
    EXPECT_EQ(LoadDataType(user), 0);
}

} // namespace
