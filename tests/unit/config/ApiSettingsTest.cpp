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

namespace {

// The pattern with "#" replaced by 0000, 0001, ...: origins of one length.
std::vector<std::string> Origins(const std::string& pattern, std::size_t count) {
    std::vector<std::string> origins;
    for (std::size_t i = 0; i < count; ++i) {
        std::string number = std::to_string(i);
        number.insert(0, 4 - number.size(), '0');
        std::string origin = pattern;
        origin.replace(origin.find('#'), 1, number);
        origins.push_back(origin);
    }
    return origins;
}

// The value of KEY= in the written file, as it stands on its line.
std::string WrittenValue(const std::string& bytes, const std::string& key) {
    const std::size_t start = bytes.find("\r\n" + key + "=");
    if (start == std::string::npos)
        return {};
    const std::size_t value = start + 3 + key.size();
    return bytes.substr(value, bytes.find("\r\n", value) - value);
}

} // namespace

// A line longer than any typed setting, from a file written before the lists had their caps or by hand,
// still holds the clerk's answers; other settings keep the bound of SettingsFile::MaxTextLength.
TEST_F(ApiSettingsTest, AnOverLongListStillReadsItsOrigins) {
    const std::vector<std::string> deny = Origins("https://denied-#.example.com", 2000);
    const std::vector<std::string> allow = Origins("https://allowed-#.example.com", 2000);
    const std::string denyLine = JoinOriginList(deny), allowLine = JoinOriginList(allow);
    ASSERT_GT(denyLine.size(), 40000u);
    WriteBytes(ini, "[API]\r\nENABLED=1\r\nALLOW=" + allowLine + "\r\nDENY=" + denyLine +
                        "\r\nREMARK=" + std::string(SettingsFile::MaxTextLength + 1, 'x') + "\r\n");
    const ApiSettings s = LoadApiSettings(ini);
    EXPECT_EQ(s.Allow, allow);
    EXPECT_EQ(s.Deny, deny);
    EXPECT_EQ(SettingsFile(ini).ReadString("API", "REMARK", "default"), "default");
}

TEST_F(ApiSettingsTest, TheNewestTwoHundredDenialsAreStored) {
    ApiSettings s;
    s.Deny = Origins("https://denied-#.example.com", MaxDeniedOrigins + 1);
    ASSERT_TRUE(SaveApiSettings(ini, s).Ok);
    const std::vector<std::string> stored = LoadApiSettings(ini).Deny;
    EXPECT_EQ(stored, std::vector<std::string>(s.Deny.begin() + 1, s.Deny.end())) << "the oldest went";
}

// Whatever the lists hold, each is written on a line that reads back: the caps apply when writing.
TEST_F(ApiSettingsTest, AStoredListAlwaysFitsItsSetting) {
    const std::string longHost(200, 'h');
    struct Case {
        const char* what;
        std::vector<std::string> allow, deny;
        std::size_t allowKept; // the first ones
        std::size_t denyKept;  // the last ones
    };
    const std::vector<std::string> longAllow = Origins("https://#." + longHost + ".example.com", 400);
    const std::vector<std::string> longDeny = Origins("https://#." + longHost + ".example.com", 190);
    const std::size_t perLine = (SettingsFile::MaxTextLength + 1) / (longAllow.back().size() + 1);
    const Case cases[] = {
        {"short origins", Origins("https://a#.example.com", 1000), Origins("https://d#.example.com", 150), 1000, 150},
        {"long origins", longAllow, longDeny, perLine, perLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApiSettings s;
        s.Allow = c.allow;
        s.Deny = c.deny;
        ASSERT_TRUE(SaveApiSettings(ini, s).Ok);
        const std::string bytes = ReadBytes(ini);
        for (const char* key : {"ALLOW", "DENY"}) {
            const std::string written = WrittenValue(bytes, key);
            EXPECT_FALSE(written.empty()) << key;
            EXPECT_LE(written.size(), SettingsFile::MaxTextLength) << key;
            EXPECT_EQ(SettingsFile(ini).ReadString("API", key), written) << key << " reads as it was written";
        }
        const ApiSettings back = LoadApiSettings(ini);
        EXPECT_EQ(back.Allow, std::vector<std::string>(c.allow.begin(), c.allow.begin() + c.allowKept))
            << "the earlier answers stay";
        EXPECT_EQ(back.Deny, std::vector<std::string>(c.deny.end() - c.denyKept, c.deny.end()))
            << "the newest denials stay";
        EXPECT_EQ(StoredAllowList(c.allow), back.Allow);
        EXPECT_EQ(StoredDenyList(c.deny), back.Deny);
    }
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
