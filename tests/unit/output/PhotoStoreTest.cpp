#include "TempFolder.h"

#include <DataFolder.h>
#include <PhotoStore.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <algorithm>
#include <csignal>
#include <ctime>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

const std::vector<std::uint8_t> Jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xFF, 0xD9};

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(PhotoStore, SavesUnderTheCitizenNumberInAnOwnerOnlyFolder) {
    TempFolder temp;
    const mode_t oldMask = ::umask(022);
    const WriteResult result = SavePhoto(temp.Path(), "1101700203451", Jpeg);
    ::umask(oldMask);
    ASSERT_TRUE(result.Ok()) << result.Error;
    const std::string path = temp.Path() + "/VELUNAR/1101700203451.jpg";
    EXPECT_EQ(SavedPhotoPath(temp.Path(), "1101700203451"), path);
    EXPECT_EQ(ReadBytes(path), AsText(Jpeg));
    EXPECT_EQ(ModeOf(temp.Path() + "/VELUNAR"), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(PhotoStore, LaterReadReplacesTheFileAndKeepsItsMode) {
    TempFolder temp;
    ASSERT_TRUE(SavePhoto(temp.Path(), "1101700203451", std::vector<std::uint8_t>(6000, 0xAB)).Ok());
    const std::string path = SavedPhotoPath(temp.Path(), "1101700203451");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(SavePhoto(temp.Path(), "1101700203451", Jpeg).Ok());
    EXPECT_EQ(ReadBytes(path), AsText(Jpeg));
    EXPECT_EQ(ModeOf(path), 0640u);
}

TEST(PhotoStore, CopiesTheTemporaryFileByteForByte) {
    TempFolder temp;
    const std::string source = temp.Path() + "/VELUNAR_tmp.jpg";
    std::string photo(5118, '\0');
    photo.replace(0, Jpeg.size(), AsText(Jpeg));
    WriteBytes(source, photo);
    ASSERT_TRUE(SavePhotoFile(temp.Path(), "1101700203451", source).Ok());
    EXPECT_EQ(ReadBytes(SavedPhotoPath(temp.Path(), "1101700203451")), photo);
}

// A write that stops part way (the disk fills up; here a file-size limit stands in for it)
// leaves the earlier photograph of that card whole and no scrap file beside it.
TEST(PhotoStore, AWriteThatStopsPartWayKeepsTheEarlierPhotograph) {
    TempFolder temp;
    const std::vector<std::uint8_t> earlier(3000, 0x11);
    ASSERT_TRUE(SavePhoto(temp.Path(), "1101700203451", earlier).Ok());

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const WriteResult result = SavePhoto(temp.Path(), "1101700203451", std::vector<std::uint8_t>(5118, 0x22));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.Error.rfind("Save picture failed:", 0), 0u) << result.Error;
    EXPECT_EQ(ReadBytes(SavedPhotoPath(temp.Path(), "1101700203451")), AsText(earlier));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "only the earlier photograph";
}

struct FailureCase {
    std::string name;
    std::string dataPathSuffix;
    std::string cid;
    bool sourceMissing;
};

class PhotoStoreFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(PhotoStoreFailure, GivesOneLogLineAndWritesNothing) {
    TempFolder temp;
    const FailureCase& c = GetParam();
    const std::string dataPath = temp.Path() + c.dataPathSuffix;
    const WriteResult result = c.sourceMissing ? SavePhotoFile(dataPath, c.cid, temp.Path() + "/no-such.jpg")
                                               : SavePhoto(dataPath, c.cid, Jpeg);
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.Error.rfind("Save picture failed:", 0), 0u) << result.Error;
    EXPECT_EQ(result.Error.find('\n'), std::string::npos);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

INSTANTIATE_TEST_SUITE_P(Failures, PhotoStoreFailure,
                         testing::Values(FailureCase{"MissingDataPath", "/gone", "1101700203451", false},
                                         FailureCase{"SeparatorInNumber", "", "../../evil", false},
                                         FailureCase{"EmptyNumber", "", "", false},
                                         FailureCase{"MissingSource", "", "1101700203451", true}),
                         [](const auto& param) { return param.param.name; });

// A planted link at the photograph's name is neither followed nor replaced.
TEST(PhotoStore, ALinkAtThePhotographsNameIsRefusedAndLeftAlone) {
    TempFolder temp;
    ASSERT_EQ(::mkdir((temp.Path() + "/VELUNAR").c_str(), 0700), 0);
    const std::string target = temp.Path() + "/elsewhere";
    WriteBytes(target, "someone else's file");
    const std::string path = SavedPhotoPath(temp.Path(), "1101700203451");
    std::filesystem::create_symlink(target, path);

    const WriteResult result = SavePhoto(temp.Path(), "1101700203451", Jpeg);
    EXPECT_EQ(result.Error, "Save picture failed: \"" + path +
                                "\" is a symbolic link, and a photograph is never written through one");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadBytes(target), "someone else's file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path() + "/VELUNAR"),
                            std::filesystem::directory_iterator()),
              1);
}

// A process id that no process has any more: a child that has ended and been reaped.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// HiddenTempName(name) as process `pid` of this machine would have made it.
std::string HiddenNameOf(const std::string& name, long pid) {
    std::string hidden = HiddenTempName(name);
    const std::size_t end = hidden.size() - 4; // ".tmp"
    const std::size_t start = hidden.rfind('.', end - 1) + 1;
    return hidden.replace(start, end - start, std::to_string(pid));
}

TEST(DataFolder, LeftoversOfACrashAreRemovedAndNothingElse) {
    TempFolder temp;
    const std::string folder = temp.Path();
    const long ended = EndedProcess();
    struct Entry {
        std::string name;
        bool old;
        bool removed;
    };
    const std::vector<Entry> entries = {
        {HiddenNameOf("1101700203451.jpg", ended), false, true},                // this machine, process gone
        {HiddenNameOf("Data.txt", ended), false, true},                         // the log's, process gone
        {HiddenNameOf("1101700203451.jpg", ::getpid()), false, false},          // being written by us
        {HiddenNameOf("1101700203451.jpg", 1), false, false},                   // a process that runs
        {".1101700203451.jpg.counter-2.4242.tmp", false, false},                // another counter, maybe writing
        {".1101700203451.jpg.counter-2.4242.tmp2", true, false},                // not such a name
        {".3100600123451.jpg.counter-2.4243.tmp", true, true},                  // another counter's, long ago
        {".1101700203451.jpg." + std::to_string(ended) + ".tmp", false, false}, // older form: by age only
        {".3100600123451.jpg." + std::to_string(ended) + ".tmp", true, true},
        {".notes.txt.counter-2.1.tmp", true, false}, // not ours
        {".hidden.tmp", true, false},
        {"1101700203451.jpg", true, false},
        {"Data.txt", true, false},
    };
    const std::time_t twoHoursAgo = std::time(nullptr) - 2 * 3600;
    for (const Entry& e : entries) {
        WriteBytes(folder + "/" + e.name, "x");
        if (e.old) {
            const utimbuf times{twoHoursAgo, twoHoursAgo};
            ASSERT_EQ(::utime((folder + "/" + e.name).c_str(), &times), 0);
        }
    }

    std::vector<std::string> removed = RemoveLeftoverTempFiles(folder);
    std::vector<std::string> expected;
    for (const Entry& e : entries) {
        EXPECT_EQ(std::filesystem::exists(folder + "/" + e.name), !e.removed) << e.name;
        if (e.removed)
            expected.push_back(e.name);
    }
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(RemoveLeftoverTempFiles(folder + "/not-there").empty());
}

} // namespace
