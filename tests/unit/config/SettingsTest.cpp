#include "ConfigTestSupport.h"

#include <PortableFile.h>
#include <Settings.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    TempFolder dir;
    fs::path ini = dir / "velunar.INI";
    fs::path documents = dir / "Documents";

    void Write(const std::string& text) { WriteBytes(ini, text); }
    MainSettings Load() { return LoadSettings(ini, documents); }
};

} // namespace

TEST_F(SettingsTest, FirstStartGivesTheDefaults) {
    const MainSettings s = Load();
    EXPECT_EQ(s.RunMode, 0);
    EXPECT_FALSE(s.AutoSave);
    EXPECT_FALSE(s.Picture);
    EXPECT_FALSE(s.YearsOld);
    EXPECT_EQ(s.Custom, (std::array<bool, 4>{}));
    EXPECT_EQ(s.CustomText, (std::array<std::string, 4>{}));
    EXPECT_EQ(s.Remark, "");
    EXPECT_EQ(s.Path, documents.string());
    EXPECT_TRUE(fs::is_directory(documents)) << "the documents folder is created when missing";
    EXPECT_EQ(s.Template, 1);
    EXPECT_EQ(s.TemplateText, "");

    const OptionValues o = LoadOptions(ini);
    EXPECT_EQ(o.Template, 0);
    EXPECT_EQ(o.TemplateText, "");
    EXPECT_EQ(o.CIDStyle, 0);
    EXPECT_EQ(o.DateStyle, 0);
    EXPECT_EQ(o.LogStyle, 0);
    EXPECT_EQ(o.SplitterIndex, 0);
    EXPECT_EQ(o.Splitter, ",");
    EXPECT_EQ(o.DataType, 0);
    EXPECT_FALSE(o.AutoFill);
    EXPECT_EQ(o.SexForm, 0);
    EXPECT_EQ(o.ReadDelay, 1000);
    EXPECT_EQ(o.PhotoDelay, 500);
    EXPECT_EQ(o.Reader, "");
    EXPECT_FALSE(fs::exists(ini)) << "loading never creates the file";
}

TEST_F(SettingsTest, EveryMainKeySurvivesSaveAndLoad) {
    // The path is UTF-8 text, as the settings file holds it (a narrow literal is not, on Windows).
    const fs::path thaiFolder = dir.Path() / TextPath("ข้อมูล;1");
    fs::create_directory(thaiFolder);
    MainSettings s;
    s.RunMode = 1;
    s.AutoSave = true;
    s.Picture = true;
    s.YearsOld = true;
    s.Custom = {true, false, true, true};
    s.CustomText = {"ด่านตรวจ ก.", "", "a;b\\c", "กะ 2"};
    s.Path = PathText(thaiFolder);
    s.Remark = "สำเนา;ใช้เฉพาะ";
    ASSERT_TRUE(SaveSettings(ini, s));

    MainSettings back = Load();
    EXPECT_EQ(back.RunMode, 1);
    EXPECT_TRUE(back.AutoSave);
    EXPECT_TRUE(back.Picture);
    EXPECT_TRUE(back.YearsOld);
    EXPECT_EQ(back.Custom, s.Custom);
    EXPECT_EQ(back.CustomText, s.CustomText);
    EXPECT_EQ(back.Path, s.Path);
    EXPECT_EQ(back.Remark, s.Remark);

    // Every key turned back off is stored as off, not left out.
    MainSettings off;
    off.Path = s.Path;
    ASSERT_TRUE(SaveSettings(ini, off));
    back = Load();
    EXPECT_EQ(back.RunMode, 0);
    EXPECT_FALSE(back.AutoSave || back.Picture || back.YearsOld);
    EXPECT_EQ(back.Custom, (std::array<bool, 4>{}));
    EXPECT_EQ(back.CustomText, (std::array<std::string, 4>{}));
    EXPECT_EQ(back.Remark, "");
}

TEST_F(SettingsTest, SaveSettingsWritesItsKeysInOrderAndNoOptionKey) {
    Write("[CONFIG]\r\nCIDSTYLE=2\r\nTEMPLATE=3\r\nSPLITTER=1\r\n[TEMPLATE]\r\nTEMPLATE3=CID;\r\n");
    MainSettings s;
    s.Custom[2] = true;
    s.CustomText[2] = "จุดตรวจ 3";
    s.Path = "/data";
    ASSERT_TRUE(SaveSettings(ini, s));
    EXPECT_EQ(ReadBytes(ini), "[CONFIG]\r\nCIDSTYLE=2\r\nTEMPLATE=3\r\nSPLITTER=1\r\nYEARSOLD=0\r\n"
                              "CUST1=0\r\nCUST1TXT=\r\nCUST2=0\r\nCUST2TXT=\r\nCUST3=1\r\nCUST3TXT=จุดตรวจ 3\r\n"
                              "CUST4=0\r\nCUST4TXT=\r\nPATH=/data\r\nREMARK=\r\n\r\n\r\n"
                              "[TEMPLATE]\r\nTEMPLATE3=CID;\r\n\r\n\r\n"
                              "[MAIN]\r\nAUTORUN=0\r\nAUTOSAVE=0\r\nPICTURE=0\r\n");
}

TEST_F(SettingsTest, RunMode) {
    const std::pair<const char*, int> cases[] = {
        {"0", 0}, {"1", 1}, {"5", 1}, {"-1", 1}, {"abc", 0}, {"", 0},
    };
    for (const auto& [stored, mode] : cases) {
        Write(std::string("[MAIN]\r\nAUTORUN=") + stored + "\r\n");
        EXPECT_EQ(Load().RunMode, mode) << stored;
    }
    Write("[MAIN]\r\nAUTORUN=5\r\n");
    ASSERT_TRUE(SaveSettings(ini, Load()));
    EXPECT_EQ(SettingsFile(ini).ReadString("MAIN", "AUTORUN"), "1");
}

TEST_F(SettingsTest, DataFolder) {
    const fs::path data = dir / "Data";
    fs::create_directory(data);
    const std::pair<std::string, std::string> cases[] = {
        {data.string(), data.string()},
        {data.string() + "/", data.string()},
        {"   ", documents.string()},
        {"", documents.string()},
        {(dir / "gone").string(), documents.string()},
        {"C:\\Data\\", documents.string()},
        {"/", "/"},
#ifdef _WIN32
        {data.string() + "\\", data.string()},
        {"C:\\", "C:\\"},
#endif
    };
    for (const auto& [stored, loaded] : cases) {
        Write("[CONFIG]\r\nPATH=" + stored + "\r\n");
        EXPECT_EQ(Load().Path, loaded) << "'" << stored << "'";
    }
    Write("[CONFIG]\r\nREMARK=x\r\n");
    EXPECT_EQ(Load().Path, documents.string()) << "PATH missing";
    // A documents folder given with its separator is stored without it.
    EXPECT_EQ(LoadSettings(ini, documents.string() + "/").Path, documents.string());
}

TEST_F(SettingsTest, TheTemplateChosenAtStartAndByTheOptions) {
    Write("[CONFIG]\r\nTEMPLATE=2\r\n[TEMPLATE]\r\nTEMPLATE1=CID;\r\n");
    EXPECT_EQ(Load().Template, 2);
    EXPECT_EQ(Load().TemplateText, "");
    EXPECT_EQ(LoadOptions(ini).TemplateText, "");

    ASSERT_TRUE(StoreTemplate(ini, 2, "TNAME;[TAB];", std::nullopt));
    const OptionValues o = LoadOptions(ini);
    EXPECT_EQ(o.Template, 2);
    EXPECT_EQ(o.TemplateText, "TNAME;[TAB];");

    // Without the key, the start-up reading picks template 1 and the options reading none.
    Write("[TEMPLATE]\r\nTEMPLATE1=CID;\r\n");
    EXPECT_EQ(Load().Template, 1);
    EXPECT_EQ(Load().TemplateText, "CID;");
    EXPECT_EQ(LoadOptions(ini).Template, 0);

    // Template 0 is "none": a hand-written TEMPLATE0 does not make it usable.
    Write("[CONFIG]\r\nTEMPLATE=0\r\n[TEMPLATE]\r\nTEMPLATE0=CID;\r\n");
    EXPECT_EQ(LoadOptions(ini).TemplateText, "");
    EXPECT_EQ(LoadTemplateText(ini, 0), "");
}

TEST_F(SettingsTest, OptionIndexesOutsideTheirListsFallBackToTheDefault) {
    struct Case {
        const char* key;
        int last;
        int OptionValues::*field;
    };
    const Case cases[] = {
        {"TEMPLATE", 3, &OptionValues::Template},      {"CIDSTYLE", 2, &OptionValues::CIDStyle},
        {"DATESTYLE", 5, &OptionValues::DateStyle},    {"LOGSTYLE", 1, &OptionValues::LogStyle},
        {"SPLITTER", 3, &OptionValues::SplitterIndex}, {"DATATYPE", 2, &OptionValues::DataType},
        {"SEXFORM", 4, &OptionValues::SexForm},
    };
    for (const Case& c : cases) {
        const std::pair<std::string, int> stored[] = {
            {std::to_string(c.last), c.last}, {"1", 1}, {std::to_string(c.last + 1), 0}, {"-1", 0}, {"x", 0},
        };
        for (const auto& [text, expected] : stored) {
            Write(std::string("[CONFIG]\r\n") + c.key + "=" + text + "\r\n");
            EXPECT_EQ(LoadOptions(ini).*c.field, expected) << c.key << "=" << text;
        }
    }
    Write("[CONFIG]\r\nTEMPLATE=4\r\n");
    EXPECT_EQ(Load().Template, 1) << "at start-up the default is template 1";
}

TEST_F(SettingsTest, WaitsBeforeReadingAreClampedIntoTheirRange) {
    const std::pair<std::string, int> cases[] = {
        {"0", 0},  {"250", 250}, {"5000", 5000},        {"5001", 5000},
        {"-1", 0}, {"+40", 40},  {"99999999999", 5000}, {"-99999999999", 0},
        {"x", -1}, {"", -1},     {"12ms", -1},          {" ", -1},
    };
    for (const auto& [text, expected] : cases) {
        Write("[CONFIG]\r\nREADDELAY=" + text + "\r\nPHOTODELAY=" + text + "\r\n");
        const OptionValues o = LoadOptions(ini);
        // -1: unreadable, so each key's own default
        EXPECT_EQ(o.ReadDelay, expected < 0 ? 1000 : expected) << "READDELAY=" << text;
        EXPECT_EQ(o.PhotoDelay, expected < 0 ? 500 : expected) << "PHOTODELAY=" << text;
    }
}

TEST_F(SettingsTest, Separators) {
    const char* expected[] = {",", ";", ":", "\t"};
    for (int i = 0; i < 4; ++i) {
        Write("[CONFIG]\r\nSPLITTER=" + std::to_string(i) + "\r\n");
        EXPECT_EQ(LoadOptions(ini).Splitter, expected[i]);
    }
    EXPECT_EQ(SplitterText(-1), ",");
    EXPECT_EQ(SplitterText(4), ",");
}

TEST_F(SettingsTest, OptionsSurviveSaveAndLoadAndNeverStoreMinusOne) {
    Write("[MAIN]\r\nAUTORUN=1\r\n[TEMPLATE]\r\nTEMPLATE3=CID;\r\n");
    OptionValues o;
    o.Template = 3;
    o.AutoFill = true;
    o.CIDStyle = 2;
    o.DateStyle = 5;
    o.LogStyle = 1;
    o.SplitterIndex = 3;
    o.SexForm = 4;
    o.DataType = 2;
    o.Reader = "Virtual PCD 00 01";
    o.ReadDelay = 0;
    o.PhotoDelay = 4999;
    ASSERT_TRUE(SaveOptions(ini, o));
    const OptionValues back = LoadOptions(ini);
    EXPECT_EQ(back.Template, 3);
    EXPECT_EQ(back.TemplateText, "CID;");
    EXPECT_TRUE(back.AutoFill);
    EXPECT_EQ(back.CIDStyle, 2);
    EXPECT_EQ(back.DateStyle, 5);
    EXPECT_EQ(back.LogStyle, 1);
    EXPECT_EQ(back.SplitterIndex, 3);
    EXPECT_EQ(back.Splitter, "\t");
    EXPECT_EQ(back.SexForm, 4);
    EXPECT_EQ(back.DataType, 2);
    EXPECT_EQ(back.Reader, "Virtual PCD 00 01");
    EXPECT_EQ(back.ReadDelay, 0);
    EXPECT_EQ(back.PhotoDelay, 4999);
    EXPECT_EQ(Load().RunMode, 1) << "the main window's keys are left alone";

    OptionValues none;
    none.Template = none.CIDStyle = none.DateStyle = none.LogStyle = none.SplitterIndex = none.SexForm = none.DataType =
        -1;
    ASSERT_TRUE(SaveOptions(ini, none));
    EXPECT_EQ(ReadBytes(ini).find("=-1"), std::string::npos) << ReadBytes(ini);
}

TEST_F(SettingsTest, StoreTemplateKeepsTheDataTypeUnlessGiven) {
    Write("[CONFIG]\r\nDATATYPE=2\r\n");
    ASSERT_TRUE(StoreTemplate(ini, 1, "CID;", std::nullopt));
    EXPECT_EQ(LoadDataType(ini), 2);
    ASSERT_TRUE(StoreTemplate(ini, 1, "CID;", 1));
    EXPECT_EQ(LoadDataType(ini), 1);
    EXPECT_EQ(LoadTemplateText(ini, 1), "CID;");
    EXPECT_FALSE(StoreTemplate(ini, 0, "CID;", std::nullopt).Ok);
    EXPECT_FALSE(StoreTemplate(ini, 4, "CID;", std::nullopt).Ok);
    Write("[CONFIG]\r\nDATATYPE=7\r\n");
    EXPECT_EQ(LoadDataType(ini), 0);
}

TEST_F(SettingsTest, AFailedSaveSaysWhy) {
    Write("[MAIN]\r\nAUTORUN=0\r\n");
    ChangeMode(ini, 0444);
    MainSettings automatic;
    automatic.RunMode = 1;
    const SaveResult result = SaveSettings(ini, automatic);
    ASSERT_FALSE(result.Ok);
    const std::string text = SettingsNotSavedText(result);
    EXPECT_TRUE(text.starts_with("ไม่สามารถบันทึกการตั้งค่าได้")) << text;
    EXPECT_NE(text.find(ini.string()), std::string::npos) << text;
    EXPECT_FALSE(SaveOptions(ini, OptionValues{}).Ok);
    EXPECT_FALSE(StoreTemplate(ini, 1, "CID;", 0).Ok);
    EXPECT_EQ(ReadBytes(ini), "[MAIN]\r\nAUTORUN=0\r\n");
}
