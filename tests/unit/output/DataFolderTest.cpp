// The data folder is checked before anything is written in it: a link or another account's folder or log is
// refused and left as it was, a folder or log of ours that other accounts may read is written to with a warning.
// "Another account" is nobody (65534): the tests run as root, which may give a folder away.
#include "TempFolder.h"

#include <DataFolder.h>
#include <DataLog.h>
#include <LogLine.h>
#include <PhotoStore.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

constexpr uid_t Nobody = 65534;
const std::string Cid = "1101700203451";
const std::vector<std::uint8_t> Jpeg = {0xFF, 0xD8, 0xFF, 0xD9};

// What the case plants: the data folder's path, the log's path, and a folder elsewhere (not made yet).
struct Places {
    std::string folder;
    std::string log;
    std::string elsewhere;
};

struct FolderCase {
    const char* name;
    std::function<void(const Places&)> plant;
    // What each write says ("%F" the folder, "%L" the log); empty when it writes.
    std::string logError;
    std::string photoError;
    // The warnings each write gives, in order.
    std::vector<std::string> logWarnings;
    std::vector<std::string> photoWarnings;
    // Refused outright: nothing at all may change where the case planted, and nothing is tidied there.
    bool untouched;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Filled(std::string text, const Places& at) {
    for (const auto& [mark, value] : {std::pair{std::string("%F"), at.folder}, std::pair{std::string("%L"), at.log}})
        for (std::size_t i; (i = text.find(mark)) != std::string::npos;)
            text.replace(i, mark.size(), value);
    return text;
}

std::vector<std::string> Filled(const std::vector<std::string>& texts, const Places& at) {
    std::vector<std::string> filled;
    for (const std::string& text : texts)
        filled.push_back(Filled(text, at));
    return filled;
}

// Every file under `root` with its bytes, links as their target: what a write must not have changed.
std::vector<std::string> Contents(const std::string& root) {
    std::vector<std::string> found;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(root)))
        return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink())
            found.push_back(name + " -> " + std::filesystem::read_symlink(entry.path()).string());
        else if (entry.is_regular_file())
            found.push_back(name + ": " + ReadBytes(entry.path().string()));
        else
            found.push_back(name + "/");
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A leftover a crash might have left, old enough to be removed by anyone tidying the folder it is in.
void PlantOldLeftover(const std::string& folder) {
    const std::string path = folder + "/." + Cid + ".jpg.other-counter.1.tmp";
    WriteBytes(path, "half a photograph");
    const std::time_t twoHoursAgo = std::time(nullptr) - 2 * 3600;
    const utimbuf times{twoHoursAgo, twoHoursAgo};
    ::utime(path.c_str(), &times);
}

void OurFolder(const std::string& path, mode_t mode) {
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), mode);
}

class DataFolderCheck : public testing::TestWithParam<FolderCase> {};

TEST_P(DataFolderCheck, RefusesWhatIsNotOursAndWarnsOfWhatOthersMayRead) {
    const FolderCase& c = GetParam();
    TempFolder temp;
    const Places at{DataFolderPath(temp.Path()), DataLogPath(DataFolderPath(temp.Path())), temp.Path() + "/elsewhere"};
    c.plant(at);
    const std::vector<std::string> folderBefore = Contents(at.folder);
    const std::vector<std::string> elsewhereBefore = Contents(at.elsewhere);
    const std::string logBefore = ReadBytes(at.log);

    const WriteResult logged = AppendDataLog(at.folder, "secret line", 0);
    const WriteResult saved = SavePhoto(temp.Path(), Cid, Jpeg);
    const std::vector<std::string> tidied = RemoveLeftoverTempFiles(at.folder);

    EXPECT_EQ(logged.Error, Filled(c.logError, at));
    EXPECT_EQ(saved.Error, Filled(c.photoError, at));
    EXPECT_EQ(logged.Warnings, Filled(c.logWarnings, at));
    EXPECT_EQ(saved.Warnings, Filled(c.photoWarnings, at));
    EXPECT_EQ(Contents(at.elsewhere), elsewhereBefore) << "nothing is written through a link";
    if (c.untouched) {
        EXPECT_EQ(Contents(at.folder), folderBefore);
        EXPECT_TRUE(tidied.empty());
    }
    if (c.logError.empty()) {
        EXPECT_NE(ReadBytes(at.log).find("secret line\r\n"), std::string::npos);
    } else {
        EXPECT_EQ(ReadBytes(at.log), logBefore);
    }
    if (c.photoError.empty()) {
        EXPECT_EQ(ReadBytes(SavedPhotoPath(temp.Path(), Cid)), std::string(Jpeg.begin(), Jpeg.end()));
    }
}

const std::string ThroughLink =
    "Cannot use folder \"%F\": it is a symbolic link, and card data is never written through one";
const std::string OthersFolder = "Cannot use folder \"%F\": it belongs to another account; nothing is written there";
const std::string Photo = "Save picture failed: ";
const std::string SharedFolder =
    "Warning: folder \"%F\" can be read or written by other accounts (mode 0777); card data is still written there";

INSTANTIATE_TEST_SUITE_P(
    Folders, DataFolderCheck,
    testing::Values(
        FolderCase{"folder_is_a_link_to_a_folder",
                   [](const Places& at) {
                       OurFolder(at.elsewhere, 0700);
                       PlantOldLeftover(at.elsewhere);
                       std::filesystem::create_symlink(at.elsewhere, at.folder);
                   },
                   ThroughLink,
                   Photo + ThroughLink,
                   {},
                   {},
                   true},
        FolderCase{"folder_is_a_link_to_nothing",
                   [](const Places& at) { std::filesystem::create_symlink(at.elsewhere, at.folder); },
                   ThroughLink,
                   Photo + ThroughLink,
                   {},
                   {},
                   true},
        FolderCase{
            "folder_of_another_account",
            [](const Places& at) {
                OurFolder(at.folder, 0777);
                WriteBytes(at.log, "their line\r\n");
                ::chmod(at.log.c_str(), 0666);
                PlantOldLeftover(at.folder);
                for (const std::string& path : {at.folder, at.log, at.folder + "/." + Cid + ".jpg.other-counter.1.tmp"})
                    ::chown(path.c_str(), Nobody, Nobody);
            },
            OthersFolder,
            Photo + OthersFolder,
            {},
            {},
            true},
        FolderCase{"log_of_another_account",
                   [](const Places& at) {
                       OurFolder(at.folder, 0700);
                       WriteBytes(at.log, "their line\r\n");
                       ::chmod(at.log.c_str(), 0666);
                       ::chown(at.log.c_str(), Nobody, Nobody);
                   },
                   "Cannot open file \"%L\": it belongs to another account; this line was not written",
                   "",
                   {},
                   {},
                   false},
        FolderCase{"shared_folder_of_ours",
                   [](const Places& at) { OurFolder(at.folder, 0777); },
                   "",
                   "",
                   {SharedFolder},
                   {SharedFolder},
                   false},
        FolderCase{"log_of_ours_others_may_read",
                   [](const Places& at) {
                       OurFolder(at.folder, 0700);
                       WriteBytes(at.log, std::string(DataLogHeader) + "\r\n");
                       ::chmod(at.log.c_str(), 0644);
                   },
                   "",
                   "",
                   {"Warning: file \"%L\" can be read or written by other accounts (mode 0644); card data is still "
                    "written there"},
                   {},
                   false}),
    [](const testing::TestParamInfo<FolderCase>& param) { return std::string(param.param.name); });

} // namespace
