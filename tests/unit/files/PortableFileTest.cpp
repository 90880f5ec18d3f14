#include <PortableFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <sddl.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A fresh folder of this test's own, removed with everything in it.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        m_folder = fs::temp_directory_path() /
                   ("velunar-files-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++counter));
        fs::remove_all(m_folder);
        ASSERT_TRUE(fs::create_directory(m_folder));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    std::string At(const std::string& name) const { return PathText(m_folder / TextPath(name)); }

    static std::string Read(const std::string& path) {
        std::ifstream in(TextPath(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream out(TextPath(path), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A symbolic link, where the system lets this user make one.
    static bool MakeLink(const std::string& target, const std::string& link) {
        std::error_code error;
        fs::create_symlink(TextPath(target), TextPath(link), error);
        return !error;
    }

    fs::path m_folder;
};

int WriteNew(const std::string& path, const std::string& bytes, FileAccess access = FileAccess::Private) {
    PortableFile file;
    int error = PortableFile::CreateNew(path, access, file);
    if (error == 0)
        error = file.WriteAll(bytes);
    if (error == 0)
        error = file.Close();
    return error;
}

} // namespace

TEST_F(FilesTest, CreateNewRefusesWhateverIsAtTheNameAndLeavesItAsItWas) {
    struct Case {
        const char* what;
        std::function<bool(const std::string& path)> plant;
    };
    std::vector<Case> cases = {
        {"a file", [](const std::string& path) { return Write(path, "old"), true; }},
        {"a folder", [](const std::string& path) { return fs::create_directory(TextPath(path)); }},
    };
    // Wine, and Windows without the right to make links, refuse to make one: that case is then left out.
    if (MakeLink(At("nowhere"), At("probe")))
        cases.push_back(
            {"a link to nothing", [this](const std::string& path) { return MakeLink(At("nowhere"), path); }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = At(std::string("planted-") + c.what);
        if (!c.plant(path)) {
            ADD_FAILURE() << "could not plant " << c.what;
            continue;
        }
        EXPECT_EQ(WriteNew(path, "new"), EEXIST);
        EXPECT_FALSE(fs::exists(m_folder / "nowhere")) << "the link was followed";
    }
    EXPECT_EQ(Read(At("planted-a file")), "old");
}

TEST_F(FilesTest, ReplaceFilePutsTheNewFileInPlaceOfAnExistingOne) {
    Write(At("target"), "earlier bytes");
    ASSERT_EQ(WriteNew(At("new"), "later"), 0);

    ASSERT_EQ(MoveIntoPlace(At("new"), At("target")), 0);

    EXPECT_EQ(Read(At("target")), "later");
    EXPECT_FALSE(fs::exists(m_folder / "new"));
}

TEST_F(FilesTest, AppendGoesToTheEndAndReadsBytesWhereAsked) {
    Write(At("log"), "abc");
    PortableFile file;
    ASSERT_EQ(PortableFile::OpenForAppend(At("log"), file), 0);
    // Another writer lengthens the file after it was opened: the append still lands after it.
    {
        std::ofstream other(TextPath(At("log")), std::ios::binary | std::ios::app);
        other << "XY";
    }
    ASSERT_EQ(file.WriteAll("de"), 0);
    std::uint64_t size = 0;
    ASSERT_EQ(file.Size(size), 0);
    EXPECT_EQ(size, 7U);
    char byte = 0;
    ASSERT_EQ(file.ReadByteAt(2, byte), 0);
    EXPECT_EQ(byte, 'c');
    ASSERT_EQ(file.Truncate(5), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(Read(At("log")), "abcXY");
}

TEST_F(FilesTest, AppendRefusesALinkAndWritesNothingThroughIt) {
    Write(At("target"), "kept");
    if (!MakeLink(At("target"), At("log")))
        GTEST_SKIP() << "this user may not make symbolic links here";
    PortableFile file;
    EXPECT_EQ(PortableFile::OpenForAppend(At("log"), file), ELOOP);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Read(At("target")), "kept");

    FileInfo info;
    ASSERT_EQ(FileStatus(At("log"), false, info), 0);
    EXPECT_EQ(info.Kind, FileKind::Link);
    ASSERT_EQ(FileStatus(At("log"), true, info), 0);
    EXPECT_EQ(info.Kind, FileKind::Regular);
}

TEST_F(FilesTest, StatusTellsFilesFoldersAndMissingNamesApart) {
    Write(At("file"), "x");
    FileInfo info;
    EXPECT_EQ(FileStatus(At("file"), false, info), 0);
    EXPECT_EQ(info.Kind, FileKind::Regular);
    EXPECT_EQ(FileStatus(PathText(m_folder), false, info), 0);
    EXPECT_EQ(info.Kind, FileKind::Folder);
    EXPECT_EQ(FileStatus(At("missing"), false, info), ENOENT);
    EXPECT_EQ(info.Kind, FileKind::Missing);
    EXPECT_EQ(CreatePrivateFolder(At("file")), EEXIST);
    EXPECT_EQ(RemoveFile(At("missing")), ENOENT);
}

TEST_F(FilesTest, ThisProcessHasNotEnded) {
    EXPECT_FALSE(ProcessHasEnded(CurrentProcessId()));
    EXPECT_FALSE(MachineName().empty());
}

TEST_F(FilesTest, ThaiFileNamesAreKeptExactly) {
    const std::string name = "\xE0\xB8\x9A\xE0\xB8\xB1\xE0\xB8\x95\xE0\xB8\xA3.txt"; // "บัตร.txt"
    ASSERT_EQ(WriteNew(At(name), "data"), 0);
    bool found = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder))
        found = found || PathText(entry.path().filename()) == name;
    EXPECT_TRUE(found) << "not listed as " << name;
    EXPECT_EQ(Read(At(name)), "data");
}

#ifdef _WIN32

namespace {

// The entries of the file's access list, and whether it is protected from the folder's.
struct Acl {
    std::vector<std::string> trustees; // SIDs as text, one per allowing entry
    bool protectedFromFolder = false;
    bool read = false;
};

std::string SidText(PSID sid) {
    char* text = nullptr;
    std::string result;
    if (ConvertSidToStringSidA(sid, &text)) {
        result = text;
        LocalFree(text);
    }
    return result;
}

Acl AclOf(const std::string& path) {
    Acl acl;
    DWORD size = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, buffer.data(), size, &size))
        return acl;
    PSECURITY_DESCRIPTOR descriptor = buffer.data();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    acl.protectedFromFolder = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || list == nullptr)
        return acl;
    acl.read = true;
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (GetAce(list, i, &entry) && static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE)
            acl.trustees.push_back(SidText(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart));
    }
    return acl;
}

// Wine answers GetFileSecurity with a list of its own (SYSTEM and the user, not protected) whatever
// a file was created with, so the list cannot be checked there.
bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string CurrentUserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

} // namespace

TEST_F(FilesTest, PrivateFilesAndFoldersAreTheUsersAloneAndSharedOnesAreNot) {
    if (UnderWine())
        GTEST_SKIP() << "wine reports a default access list, not the one a file was created with";
    ASSERT_EQ(WriteNew(At("private"), "x"), 0);
    ASSERT_EQ(WriteNew(At("shared"), "x", FileAccess::Shared), 0);
    ASSERT_EQ(CreatePrivateFolder(At("folder")), 0);
    const std::string user = CurrentUserSid();
    ASSERT_FALSE(user.empty());
    for (const char* name : {"private", "folder"}) {
        SCOPED_TRACE(name);
        const Acl acl = AclOf(At(name));
        ASSERT_TRUE(acl.read);
        EXPECT_TRUE(acl.protectedFromFolder);
        EXPECT_EQ(acl.trustees, std::vector<std::string>{user});
    }
    EXPECT_FALSE(AclOf(At("shared")).protectedFromFolder);
}

TEST_F(FilesTest, ALockHeldThroughAnotherHandleIsReportedAsHeld) {
    Write(At("log"), "line\r\n");
    PortableFile holder;
    PortableFile other;
    ASSERT_EQ(PortableFile::OpenForAppend(At("log"), holder), 0);
    ASSERT_EQ(PortableFile::OpenForAppend(At("log"), other), 0);
    ASSERT_EQ(holder.TryLockWhole(), 0);
    EXPECT_EQ(other.TryLockWhole(), EAGAIN);
    ASSERT_EQ(holder.Close(), 0);
    EXPECT_EQ(other.TryLockWhole(), 0);
}

#else

TEST_F(FilesTest, PrivateFilesAndFoldersAreTheUsersAloneAndSharedOnesFollowTheUmask) {
    const mode_t oldMask = ::umask(0);
    ASSERT_EQ(WriteNew(At("private"), "x"), 0);
    ASSERT_EQ(WriteNew(At("shared"), "x", FileAccess::Shared), 0);
    ASSERT_EQ(CreatePrivateFolder(At("folder")), 0);
    ::umask(oldMask);
    struct stat status {};
    ASSERT_EQ(::stat(At("private").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    ASSERT_EQ(::stat(At("shared").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666U);
    ASSERT_EQ(::stat(At("folder").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U);
}

TEST_F(FilesTest, ALockHeldByAnotherProcessIsReportedAsHeld) {
    // fcntl locks belong to the process: only another one sees this one's lock.
    Write(At("log"), "line\r\n");
    PortableFile holder;
    ASSERT_EQ(PortableFile::OpenForAppend(At("log"), holder), 0);
    ASSERT_EQ(holder.TryLockWhole(), 0);
    const auto tryInChild = [this] {
        const pid_t child = ::fork();
        if (child == 0) {
            PortableFile other;
            const int opened = PortableFile::OpenForAppend(At("log"), other);
            ::_exit(opened != 0 ? 100 : other.TryLockWhole());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(tryInChild(), EAGAIN);
    ASSERT_EQ(holder.Close(), 0);
    EXPECT_EQ(tryInChild(), 0);
}

#endif

namespace {

// The folder a data folder's files are reached from: a link as the folder is refused, and once it is open nothing
// put in its place afterwards receives what is written below it.
TEST_F(FilesTest, AFolderIsOpenedNeverThroughALinkAndKeepsItsFilesWhenItsPathIsSwapped) {
    const std::string folder = At("VELUNAR");
    const std::string elsewhere = At("elsewhere");
    ASSERT_TRUE(fs::create_directory(TextPath(folder)));
    ASSERT_TRUE(fs::create_directory(TextPath(elsewhere)));
    Write(At("plain"), "x");

    PortableFolder opened;
    EXPECT_EQ(PortableFolder::Open(At("plain"), opened), ENOTDIR);
    EXPECT_EQ(PortableFolder::Open(At("not-there"), opened), ENOENT);
    if (MakeLink(elsewhere, At("link"))) {
        EXPECT_EQ(PortableFolder::Open(At("link"), opened), ELOOP);
        EXPECT_FALSE(opened.IsOpen());
    }

    ASSERT_EQ(PortableFolder::Open(folder, opened), 0);
    // The path swapped for a link to another folder: POSIX lets the held folder be renamed, Windows does not.
    std::error_code renameError;
    fs::rename(TextPath(folder), TextPath(At("moved")), renameError);
    const std::string held = renameError ? folder : At("moved");
    if (!renameError) {
        ASSERT_TRUE(MakeLink(elsewhere, folder));
    }

    PortableFile file;
    ASSERT_EQ(opened.CreateNew("Data.txt", FileAccess::Private, file), 0);
    ASSERT_EQ(file.WriteAll("line"), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(Read(PathText(TextPath(held) / "Data.txt")), "line");
    EXPECT_TRUE(fs::is_empty(TextPath(elsewhere)));

    // Names below it are never followed: a link there is refused for appending and seen as a link.
    const bool linked = MakeLink(At("plain"), PathText(TextPath(held) / "log"));
    if (linked) {
        FileInfo info;
        ASSERT_EQ(opened.StatusOf("log", info), 0);
        EXPECT_EQ(info.Kind, FileKind::Link);
        EXPECT_EQ(opened.OpenForAppend("log", file), ELOOP);
        EXPECT_EQ(opened.CreateNew("log", FileAccess::Private, file), EEXIST);
        EXPECT_EQ(Read(At("plain")), "x");
    }
    std::vector<std::string> names;
    ASSERT_EQ(opened.Names(names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names.size(), linked ? 2u : 1u);
    EXPECT_EQ(names.front(), "Data.txt");
}

} // namespace
