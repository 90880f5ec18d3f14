#include "ConfigTestSupport.h"

#include <ApiSettings.h>
#include <Settings.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class ApiSettingsTest : public ::testing::Test {
protected:
    TempFolder dir;
    fs::path ini = dir / "velunar.INI";
};

} // namespace

TEST_F(ApiSettingsTest, OffByDefaultOnPort47211WithEmptyLists) {
    const ApiSettings s = LoadApiSettings(ini);
    EXPECT_FALSE(s.Enabled);
    EXPECT_EQ(s.Port, 47211);
    EXPECT_TRUE(s.Allow.empty());
    EXPECT_TRUE(s.Deny.empty());
}

TEST_F(ApiSettingsTest, ReadsHandWrittenValues) {
    struct Case {
        const char* file;
        bool enabled;
        int port;
        std::vector<std::string> allow, deny;
    };
    const Case cases[] = {
        {"[API]\r\nENABLED=1\r\nPORT=48000\r\nALLOW=https://his.example.go.th,http://127.0.0.1:8000\r\n"
         "DENY=http://evil.example\r\n",
         true,
         48000,
         {"https://his.example.go.th", "http://127.0.0.1:8000"},
         {"http://evil.example"}},
        // Blanks, empty entries and repeats in a hand-edited list.
        {"[api]\nenabled=1\nallow= https://a.example , ,https://b.example,https://a.example,\n",
         true,
         47211,
         {"https://a.example", "https://b.example"},
         {}},
        {"[API]\nENABLED=0\nPORT=80\n", false, 47211, {}, {}},      // a privileged port
        {"[API]\nENABLED=yes\nPORT=65536\n", false, 47211, {}, {}}, // only "1..." is on
        {"[API]\nPORT=4x\n", false, 47211, {}, {}},
        {"[API]\nPORT=1024\n", false, 1024, {}, {}},
        {"[API]\nPORT=65535\n", false, 65535, {}, {}},
    };
    for (const Case& c : cases) {
        WriteBytes(ini, c.file);
        const ApiSettings s = LoadApiSettings(ini);
        EXPECT_EQ(s.Enabled, c.enabled) << c.file;
        EXPECT_EQ(s.Port, c.port) << c.file;
        EXPECT_EQ(s.Allow, c.allow) << c.file;
        EXPECT_EQ(s.Deny, c.deny) << c.file;
    }
}

TEST_F(ApiSettingsTest, SurviveSaveAndLoadBesideTheOtherSettings) {
    WriteBytes(ini, "[CONFIG]\r\nCIDSTYLE=2\r\n");
    ApiSettings s;
    s.Enabled = true;
    s.Port = 50123;
    s.Allow = {"https://his.example.go.th", "http://127.0.0.1:8000"};
    s.Deny = {"http://evil.example"};
    ASSERT_TRUE(SaveApiSettings(ini, s).Ok);
    const ApiSettings back = LoadApiSettings(ini);
    EXPECT_TRUE(back.Enabled);
    EXPECT_EQ(back.Port, 50123);
    EXPECT_EQ(back.Allow, s.Allow);
    EXPECT_EQ(back.Deny, s.Deny);
    EXPECT_EQ(LoadOptions(ini).CIDStyle, 2) << "the other sections stay";
    EXPECT_NE(ReadBytes(ini).find("ALLOW=https://his.example.go.th,http://127.0.0.1:8000\r\n"), std::string::npos)
        << ReadBytes(ini);
}

// The link stores the origins clients sent, and a client program's Origin header may hold a comma: written as
// it is, it would come back as two origins the clerk never answered for, and the one answered for lost.
TEST_F(ApiSettingsTest, AnOriginWithACommaIsNotStored) {
    ApiSettings s;
    s.Allow = {"https://a.example,https://b.example", "https://c.example"};
    s.Deny = {"https://d.example", ",", "https://e.example, https://f.example"};
    ASSERT_TRUE(SaveApiSettings(ini, s).Ok);
    const ApiSettings back = LoadApiSettings(ini);
    EXPECT_EQ(back.Allow, std::vector<std::string>{"https://c.example"});
    EXPECT_EQ(back.Deny, std::vector<std::string>{"https://d.example"});
}
