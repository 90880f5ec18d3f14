#include "ConfigTestSupport.h"

#include <SettingsFile.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

bool EveryLineEndsWithCrLf(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
    }
    return !text.empty() && text.ends_with("\r\n");
}

// Positions of the given lines in the text, which must all be there, in this order.
void ExpectLinesInOrder(const std::string& text, std::initializer_list<std::string> lines) {
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t at = text.find(line + "\r\n", from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << text;
        from = at + line.size();
    }
}

} // namespace

TEST(SettingsFile, ReadsAFileWrittenOnWindows) {
    TempFolder dir;
    const fs::path ini = dir / "velunar.INI";
    WriteBytes(ini, "\xEF\xBB\xBF[main]\r\nautorun=1\r\n"
                    "[Config]\r\nCust1Txt=ด่านตรวจ ก.\r\nPath=C:\\ข้อมูล\\\r\nremark=ตัวอย่าง;ทดสอบ\r\n"
                    "[TEMPLATE]\r\ntemplate1=CID;[TAB];TFULL;[CRLF];\r\n");
    const SettingsFile file(ini);
    EXPECT_EQ(file.State(), SettingsFileState::Loaded);
    EXPECT_EQ(file.ReadInteger("MAIN", "AUTORUN", 0), 1);
    EXPECT_EQ(file.ReadString("CONFIG", "CUST1TXT"), "ด่านตรวจ ก.");
    EXPECT_EQ(file.ReadString("CONFIG", "PATH"), "C:\\ข้อมูล\\");
    EXPECT_EQ(file.ReadString("CONFIG", "REMARK"), "ตัวอย่าง;ทดสอบ");
    EXPECT_EQ(file.ReadString("TEMPLATE", "TEMPLATE1"), "CID;[TAB];TFULL;[CRLF];");
}

TEST(SettingsFile, SavesCrLfWithoutBomAndKeepsCommentsUnknownKeysAndOrder) {
    TempFolder dir;
    const fs::path ini = dir / "velunar.INI";
    WriteBytes(ini, "\xEF\xBB\xBF; written by hand\r\n[CONFIG]\r\nOWNKEY = mine\r\nPATH=/old\r\n; about the remark\r\n"
                    "REMARK=x\r\n[EXTRA]\r\nZ=1\r\n[MAIN]\r\nAUTORUN=0\r\n\r\n; the end\r\n# really\r\n\r\n");
    {
        SettingsFile file(ini);
        file.WriteString("config", "path", "/new");
        file.WriteString("MAIN", "AUTOSAVE", "1");
        file.WriteString("TEMPLATE", "TEMPLATE1", "CID;");
        ASSERT_TRUE(file.Save()) << file.Save().Error;
    }
    const std::string saved = ReadBytes(ini);
    EXPECT_FALSE(saved.starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(EveryLineEndsWithCrLf(saved)) << saved;
    ExpectLinesInOrder(saved, {"; written by hand", "[CONFIG]", "OWNKEY=mine", "PATH=/new", "; about the remark",
                               "REMARK=x", "[EXTRA]", "Z=1", "[MAIN]", "AUTORUN=0", "AUTOSAVE=1", "[TEMPLATE]",
                               "TEMPLATE1=CID;", "; the end", "# really"});
    EXPECT_EQ(saved.find("path="), std::string::npos) << "a key keeps the spelling the file gave it";

    // Saving again without a change gives the same bytes: nothing piles up from save to save.
    ASSERT_TRUE(SettingsFile(ini).Save());
    EXPECT_EQ(ReadBytes(ini), saved);
}

TEST(SettingsFile, ValuesReadBackExactly) {
    const std::string values[] = {
        ";",
        "CID;[TAB];TFULL;;",
        "C:\\Data\\",
        "\\",
        "นายสมมติ ทดสอบ",
        "x=y=z",
        "#not a comment",
        "[not a section]",
        "\"quoted\"",
        "ด่าน;ที่ 1\\ก",
        "100%",
        "a\tb",
    };
    TempFolder dir;
    const fs::path ini = dir / "v.INI";
    for (const std::string& value : values) {
        SettingsFile out(ini);
        out.WriteString("CONFIG", "REMARK", value);
        ASSERT_TRUE(out.Save());
        EXPECT_EQ(SettingsFile(ini).ReadString("CONFIG", "REMARK"), value);
    }
}

TEST(SettingsFile, ALineBreakInAValueCannotAddAKey) {
    TempFolder dir;
    const fs::path ini = dir / "v.INI";
    SettingsFile out(ini);
    out.WriteString("CONFIG", "REMARK", "a\r\nAUTORUN=1\n[MAIN]");
    ASSERT_TRUE(out.Save());
    const SettingsFile in(ini);
    EXPECT_EQ(in.ReadString("CONFIG", "REMARK"), "a  AUTORUN=1 [MAIN]");
    EXPECT_EQ(in.ReadInteger("MAIN", "AUTORUN", 7), 7);
    EXPECT_EQ(in.ReadInteger("CONFIG", "AUTORUN", 7), 7);
}

TEST(SettingsFile, IntegersAndBooleans) {
    struct Case {
        std::string stored;
        int integer;  // read with default 42
        bool boolean; // read with default true
    };
    const Case cases[] = {
        {"0", 0, false},
        {"1", 1, true},
        {"10", 10, true},
        {"-3", -3, false},
        {"+4", 4, false},
        {"1abc", 42, true},
        {"abc", 42, false},
        {"true", 42, false},
        {"12 3", 42, true},
        {"0x10", 42, false},
        {"$10", 42, false},
        {"2147483647", 2147483647, false},
        {"2147483648", 42, false},
        {"-99999999999", 42, false},
        {"+", 42, false},
        {"+-3", 42, false},
        {"--3", 42, false},
        {"-", 42, false},
        {"", 42, true},
        {"  7  ", 7, false},
    };
    TempFolder dir;
    const fs::path ini = dir / "v.INI";
    for (const Case& c : cases) {
        WriteBytes(ini, "[CONFIG]\r\nKEY=" + c.stored + "\r\n");
        const SettingsFile file(ini);
        EXPECT_EQ(file.ReadInteger("CONFIG", "KEY", 42), c.integer) << "'" << c.stored << "'";
        EXPECT_EQ(file.ReadBool("CONFIG", "KEY", true), c.boolean) << "'" << c.stored << "'";
    }
    const SettingsFile file(ini);
    EXPECT_EQ(file.ReadInteger("CONFIG", "MISSING", 42), 42);
    EXPECT_TRUE(file.ReadBool("CONFIG", "MISSING", true));
    EXPECT_FALSE(file.ReadBool("CONFIG", "MISSING", false));
}

TEST(SettingsFile, DamagedFilesReadWhatTheyCanAndSaveAgain) {
    std::string garbage;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 8192; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 24);
    }
    struct Case {
        const char* name;
        std::string content;
        int autorun;  // AUTORUN of MAIN, default -1
        int autosave; // AUTOSAVE of MAIN, default -1
    };
    const Case cases[] = {
        {"binary garbage", garbage, -1, -1},
        {"garbage around good lines", garbage + "\n[MAIN]\nAUTORUN=1\n" + garbage.substr(0, 100), 1, -1},
        {"a block of NUL bytes", "[MAIN]\r\nAUTORUN=1\r\n" + std::string(4096, '\0') + "AUTOSAVE=1\r\n", 1, 1},
        {"a section line cut short", "[MAIN]\r\nAUTORUN=1\r\n[CONF\r\nAUTOSAVE=1\r\n[OTHER]\r\nX=1\r\n", 1, 1},
        {"the last line cut short", "[MAIN]\r\nAUTORUN=1\r\nAUTOS", 1, -1},
        {"a huge number", "[MAIN]\r\nAUTORUN=" + std::string(5000, '9') + "\r\nAUTOSAVE=1\r\n", -1, 1},
        {"a huge text", "[MAIN]\r\nAUTORUN=" + std::string(SettingsFile::MaxTextLength + 1, '1') + "\r\n", -1, -1},
        {"a bare CR line end", "[MAIN]\rAUTORUN=1\rAUTOSAVE=1\r", 1, 1},
    };
    TempFolder dir;
    const fs::path ini = dir / "d.INI";
    for (const Case& c : cases) {
        WriteBytes(ini, c.content);
        {
            SettingsFile file(ini);
            EXPECT_EQ(file.ReadInteger("MAIN", "AUTORUN", -1), c.autorun) << c.name;
            EXPECT_EQ(file.ReadInteger("MAIN", "AUTOSAVE", -1), c.autosave) << c.name;
            file.WriteString("MAIN", "PICTURE", "1");
            ASSERT_TRUE(file.Save()) << c.name;
        }
        const SettingsFile again(ini);
        EXPECT_EQ(again.ReadInteger("MAIN", "AUTORUN", -1), c.autorun) << c.name;
        EXPECT_EQ(again.ReadInteger("MAIN", "AUTOSAVE", -1), c.autosave) << c.name;
        EXPECT_TRUE(again.ReadBool("MAIN", "PICTURE", false)) << c.name;
    }
}

// What the program wrote it reads back as it is: saving again what was read writes the same bytes.
// Found by the settings fuzzer: a comment below a blank first line became the file's own comment
// once written back, and the next save set it apart with two more blank lines; a section with no
// name, a byte-order mark behind a blank and (found by the [API] fuzzer) a first line the parser skips
// did the like, and a file of comments alone got its comment twice.
TEST(SettingsFile, ASecondSaveOfWhatWasReadBackWritesTheSameBytes) {
    const std::pair<const char*, std::string> cases[] = {
        {"comment under a blank first line", "\n; settings\n[MAIN]\nAUTORUN=1\n"},
        {"section cut short under blank lines", "\r\n \r\n[\n[E]\r[]"},
        {"comment on the first line", "; settings\r\n[MAIN]\r\nAUTORUN=1\r\n"},
        {"section with no name", "[]\n[E]\n"},
        {"byte-order mark behind a blank", " \xEF\xBB\xBF ;=\n[MAIN]\nAUTORUN=1\n"},
        {"nothing but a comment", "; only a comment\n"},
        {"comment under a first line that is no entry", "\xFF\n; settings\nKEY=1\n[MAIN]\nAUTORUN=1\n"},
        {"comment under an entry without a name", "=1\n; settings\nKEY=1\n[MAIN]\nAUTORUN=1\n"},
        {"comments between and after", "[MAIN]\r\n; one\r\nAUTORUN=1\r\n\r\n; two\r\n[CONFIG]\r\nX=1\r\n; end\r\n"},
    };
    TempFolder dir;
    const fs::path ini = dir / "d.INI";
    for (const auto& [name, content] : cases) {
        WriteBytes(ini, content);
        {
            SettingsFile file(ini);
            file.WriteString("MAIN", "PICTURE", "1");
            ASSERT_TRUE(file.Save()) << name;
        }
        const std::string once = ReadBytes(ini);
        {
            SettingsFile file(ini);
            file.WriteString("MAIN", "PICTURE", "1");
            ASSERT_TRUE(file.Save()) << name;
        }
        EXPECT_EQ(ReadBytes(ini), once) << name;
        EXPECT_EQ(SettingsFile(ini).ReadInteger("MAIN", "PICTURE", 0), 1) << name;
    }
}

TEST(SettingsFile, AFileFarTooLargeReadsAsDefaults) {
    TempFolder dir;
    const fs::path ini = dir / "big.INI";
    WriteBytes(ini, "[MAIN]\nAUTORUN=1\n" + std::string(SettingsFile::MaxFileSize, ';'));
    const SettingsFile file(ini);
    EXPECT_EQ(file.State(), SettingsFileState::TooLarge);
    EXPECT_EQ(file.ReadInteger("MAIN", "AUTORUN", 0), 0);
}

TEST(SettingsFile, AMissingFileGivesDefaultsAndTheFirstSaveCreatesItsFolders) {
    TempFolder dir;
    const fs::path ini = dir.Path() / "a" / "b" / "velunar.INI";
    SettingsFile file(ini);
    EXPECT_EQ(file.State(), SettingsFileState::Missing);
    EXPECT_EQ(file.ReadString("CONFIG", "PATH", "def"), "def");
    file.WriteBool("MAIN", "AUTOSAVE", true);
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(ReadBytes(ini), "[MAIN]\r\nAUTOSAVE=1\r\n");
}

TEST(SettingsFile, ReplacesTheFileKeepingItsModeAndFollowingALink) {
    TempFolder dir;
    const fs::path real = dir / "real.INI";
    const fs::path link = dir / "velunar.INI";
    WriteBytes(real, "[MAIN]\r\nAUTORUN=0\r\n");
    ChangeMode(real, 0640);
    std::error_code linkError;
    fs::create_symlink(real, link, linkError);
#ifdef _WIN32
    if (linkError)
        GTEST_SKIP() << "no symbolic link could be made here (wine makes none; Windows asks for a right)";
#endif
    ASSERT_FALSE(linkError) << linkError.message();
    SettingsFile file(link);
    file.WriteInteger("MAIN", "AUTORUN", 1);
    ASSERT_TRUE(file.Save());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "[MAIN]\r\nAUTORUN=1\r\n");
#ifndef _WIN32 // file modes are POSIX only
    struct stat st {};
    ::stat(real.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2)
        << "no temporary file is left behind";
}

TEST(SettingsFile, AReadOnlyFileIsReportedAndLeftAsItIs) {
    TempFolder dir;
    const fs::path ini = dir / "velunar.INI";
    const std::string before = "[MAIN]\r\nAUTORUN=0\r\n";
    WriteBytes(ini, before);
    ChangeMode(ini, 0444);
    SettingsFile file(ini);
    file.WriteInteger("MAIN", "AUTORUN", 1);
    const SaveResult result = file.Save();
    EXPECT_FALSE(result.Ok);
    EXPECT_NE(result.Error.find(ini.string()), std::string::npos) << result.Error;
    EXPECT_EQ(ReadBytes(ini), before);
}

TEST(SettingsFile, AFullDiskIsReported) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    SettingsFile file("/dev/full");
    EXPECT_EQ(file.State(), SettingsFileState::TooLarge);
    file.WriteInteger("MAIN", "AUTORUN", 1);
    const SaveResult result = file.Save();
    EXPECT_FALSE(result.Ok);
    EXPECT_NE(result.Error.find("No space left on device"), std::string::npos) << result.Error;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(SettingsFile, APathThatIsNoFileIsReported) {
    TempFolder dir;
    WriteBytes(dir / "plain", "x");
    for (const fs::path& path : {dir.Path(), dir.Path() / "plain" / "velunar.INI"}) {
        SettingsFile file(path);
        file.WriteInteger("MAIN", "AUTORUN", 1);
        EXPECT_FALSE(file.Save().Ok) << path;
    }
    EXPECT_EQ(ReadBytes(dir / "plain"), "x");
}

TEST(SettingsFile, AFolderTheUserMayNotWriteIn) {
#ifdef _WIN32
    GTEST_SKIP() << "rights are ACLs on Windows, not modes, and wine grants its user everything";
#endif
    TempFolder dir;
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    WriteBytes(locked / "writable.INI", "[MAIN]\r\nAUTORUN=0\r\n");
    ChangeMode((locked / "writable.INI"), 0666);
    ChangeMode(locked, 0555);

    // No file yet: nothing can be created, and that is reported.
    EXPECT_TRUE(RunUnprivileged([&] {
        SettingsFile file(locked / "new.INI");
        file.WriteInteger("MAIN", "AUTORUN", 1);
        return !file.Save().Ok && !fs::exists(locked / "new.INI");
    }));
    // A file the user may write, in that folder, is written in place.
    EXPECT_TRUE(RunUnprivileged([&] {
        SettingsFile file(locked / "writable.INI");
        file.WriteInteger("MAIN", "AUTORUN", 1);
        return file.Save().Ok;
    }));
    EXPECT_EQ(ReadBytes(locked / "writable.INI"), "[MAIN]\r\nAUTORUN=1\r\n");
}

TEST(SettingsFile, AFileThatCannotBeReadIsNotOverwritten) {
#ifdef _WIN32
    GTEST_SKIP() << "rights are ACLs on Windows, not modes, and wine grants its user everything";
#endif
    TempFolder dir;
    const fs::path ini = dir / "velunar.INI";
    const std::string before = "; precious\r\n[MAIN]\r\nAUTORUN=1\r\n";
    WriteBytes(ini, before);
    ChangeMode(ini, 0622); // others may write but not read
    EXPECT_TRUE(RunUnprivileged([&] {
        SettingsFile file(ini);
        file.WriteBool("MAIN", "AUTOSAVE", true);
        return file.State() == SettingsFileState::Unreadable && file.ReadInteger("MAIN", "AUTORUN", 0) == 0 &&
               !file.Save().Ok;
    }));
    EXPECT_EQ(ReadBytes(ini), before);
}
