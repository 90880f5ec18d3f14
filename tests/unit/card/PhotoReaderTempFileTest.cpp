// Where the temporary photograph goes and how it is written: a folder only we can enter, and a
// link planted at its name is never followed.
#include "TempPhoto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

struct stat LinkStat(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

const std::vector<std::uint8_t> Jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xFF, 0xD9};

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Each test gets a scratch folder as the system's temporary folder and sets the runtime folder
// itself; the environment is put back afterwards.
class TempPhotoTest : public testing::Test {
public:
    void SetUp() override {
        Save("TMPDIR", m_oldTmpdir);
        Save("XDG_RUNTIME_DIR", m_oldRuntime);
        std::string pattern = (fs::temp_directory_path() / "velunar-photo-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        tmp = scratch / "tmp";
        fs::create_directory(tmp);
        fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit); // like /tmp
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        fallback = tmp / ("VELUNAR-" + std::to_string(::geteuid()));
    }

    void TearDown() override {
        Restore("TMPDIR", m_oldTmpdir);
        Restore("XDG_RUNTIME_DIR", m_oldRuntime);
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    fs::path MakeFolder(const std::string& name, fs::perms perms) {
        const fs::path folder = scratch / name;
        fs::create_directory(folder);
        fs::permissions(folder, perms);
        return folder;
    }

    fs::path scratch, tmp, fallback;

private:
    static void Save(const char* name, std::optional<std::string>& into) {
        if (const char* value = std::getenv(name))
            into = value;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::optional<std::string> m_oldTmpdir, m_oldRuntime;
};

TEST_F(TempPhotoTest, APrivateRuntimeFolderHoldsThePhoto) {
    const fs::path runtime = MakeFolder("run", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(PhotoFileName(), runtime / "VELUNAR_tmp.jpg");
    EXPECT_EQ(SaveTempPhoto(Jpeg), runtime / "VELUNAR_tmp.jpg");
    EXPECT_EQ(ReadAll(runtime / "VELUNAR_tmp.jpg"), AsText(Jpeg));
    EXPECT_EQ(LinkStat(runtime / "VELUNAR_tmp.jpg").st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(fallback)) << "no folder is made when the runtime folder serves";
}

TEST_F(TempPhotoTest, OtherwiseAFolderOfOurOwnIsMadeUnderTheTemporaryFolder) {
    struct Case {
        const char* label;
        std::function<std::optional<std::string>(TempPhotoTest&)> runtime; // nullopt: unset
    };
    const Case cases[] = {
        {"unset", [](TempPhotoTest&) { return std::nullopt; }},
        {"empty", [](TempPhotoTest&) { return std::string(); }},
        {"relative", [](TempPhotoTest&) { return std::string("run"); }},
        {"missing", [](TempPhotoTest& t) { return (t.scratch / "nowhere").string(); }},
        {"open to others",
         [](TempPhotoTest& t) {
             return t.MakeFolder("shared", fs::perms::owner_all | fs::perms::others_all).string();
         }},
        {"readable by the group",
         [](TempPhotoTest& t) {
             return t.MakeFolder("group", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec)
                 .string();
         }},
        {"a link to a private folder",
         [](TempPhotoTest& t) {
             const fs::path link = t.scratch / "runlink";
             fs::create_directory_symlink(t.MakeFolder("private", fs::perms::owner_all), link);
             return link.string();
         }},
        {"a file",
         [](TempPhotoTest& t) {
             WriteText(t.scratch / "file", "x");
             return (t.scratch / "file").string();
         }},
    };
    const mode_t oldMask = ::umask(0); // the folder must be private whatever the caller's umask
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(fallback);
        if (const std::optional<std::string> runtime = c.runtime(*this))
            ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(PhotoFileName(), fallback / "VELUNAR_tmp.jpg");
        const struct stat info = LinkStat(fallback);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    ::umask(oldMask);
}

TEST_F(TempPhotoTest, AFallbackFolderThatIsNotPrivatelyOursIsRefused) {
    struct Case {
        const char* label;
        std::function<bool(TempPhotoTest&)> plant; // false: cannot be set up here
    };
    const Case cases[] = {
        {"open to others",
         [](TempPhotoTest& t) {
             fs::create_directory(t.fallback);
             fs::permissions(t.fallback, fs::perms::all);
             return true;
         }},
        {"a link to a private folder",
         [](TempPhotoTest& t) {
             fs::create_directory_symlink(t.MakeFolder("elsewhere", fs::perms::owner_all), t.fallback);
             return true;
         }},
        {"a file",
         [](TempPhotoTest& t) {
             WriteText(t.fallback, "x");
             return true;
         }},
        {"another user's",
         [](TempPhotoTest& t) {
             fs::create_directory(t.fallback);
             fs::permissions(t.fallback, fs::perms::owner_all);
             return ::chown(t.fallback.c_str(), ::geteuid() == 0 ? 65534 : 0, static_cast<gid_t>(-1)) == 0;
         }},
    };
    // Handing a folder to another user needs root; as anyone else that one case cannot be set up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(fallback);
        fs::remove_all(scratch / "elsewhere");
        if (!c.plant(*this)) {
            EXPECT_NE(::geteuid(), 0u) << "could not plant the folder";
            continue;
        }
        EXPECT_THROW(PhotoFileName(), std::system_error);
        EXPECT_THROW(SaveTempPhoto(Jpeg), std::system_error);
        EXPECT_FALSE(fs::exists(scratch / "elsewhere" / "VELUNAR_tmp.jpg"));
        EXPECT_FALSE(fs::exists(fallback / "VELUNAR_tmp.jpg"));
    }
}

TEST_F(TempPhotoTest, ALinkPlantedAtTheNameIsReplacedNotFollowed) {
    const fs::path folder = TempPhotoFolder();
    const fs::path photo = folder / "VELUNAR_tmp.jpg";
    const fs::path victim = scratch / "victim.txt";
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to an existing file");
        fs::remove(victim);
        fs::remove(photo);
        if (!dangling)
            WriteText(victim, "precious");
        fs::create_symlink(victim, photo);
        WriteTempPhoto(photo, Jpeg);
        EXPECT_TRUE(S_ISREG(LinkStat(photo).st_mode));
        EXPECT_EQ(ReadAll(photo), AsText(Jpeg));
        if (dangling)
            EXPECT_FALSE(fs::exists(victim));
        else
            EXPECT_EQ(ReadAll(victim), "precious");
    }
}

TEST_F(TempPhotoTest, EachWriteReplacesTheWholeFile) {
    const std::vector<std::uint8_t> big(5118, 0xAB);
    const fs::path photo = SaveTempPhoto(big);
    EXPECT_EQ(fs::file_size(photo), big.size());
    SaveTempPhoto(Jpeg);
    EXPECT_EQ(ReadAll(photo), AsText(Jpeg));
    // Nothing of the writing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(photo.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(TempPhotoTest, AFailedWriteThrowsNamingTheFileAndLeavesNothingBehind) {
    const fs::path folder = TempPhotoFolder();
    // A folder sitting at the name cannot be replaced by a file.
    const fs::path photo = folder / "VELUNAR_tmp.jpg";
    fs::create_directory(photo);
    WriteText(photo / "inside", "x");
    try {
        WriteTempPhoto(photo, Jpeg);
        ADD_FAILURE() << "no error raised";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find(photo.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    try {
        WriteTempPhoto(scratch / "missing" / "VELUNAR_tmp.jpg", Jpeg);
        ADD_FAILURE() << "no error raised";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
}

TEST_F(TempPhotoTest, DeleteRemovesThePhotoOrALinkButNeverALinksTarget) {
    EXPECT_TRUE(DeleteTempPhoto());
    EXPECT_FALSE(fs::exists(fallback)) << "deleting makes no folder";

    const fs::path photo = SaveTempPhoto(Jpeg);
    EXPECT_TRUE(DeleteTempPhoto());
    EXPECT_FALSE(fs::exists(fs::symlink_status(photo)));
    EXPECT_TRUE(DeleteTempPhoto()) << "nothing left to delete is not a failure";

    const fs::path victim = scratch / "victim.txt";
    WriteText(victim, "precious");
    fs::create_symlink(victim, photo);
    EXPECT_TRUE(DeleteTempPhoto());
    EXPECT_FALSE(fs::exists(fs::symlink_status(photo)));
    EXPECT_EQ(ReadAll(victim), "precious");

    fs::create_directory(photo);
    WriteText(photo / "inside", "x");
    EXPECT_FALSE(DeleteTempPhoto()) << "a photo that cannot be removed is reported";
}

} // namespace
