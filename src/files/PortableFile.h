#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The few file operations that hold personal data safely, the same on every system. Paths are
// UTF-8 (wide on Windows underneath). Every call returns 0 or an errno value (EEXIST, ENOENT,
// EACCES, ELOOP for a link refused, EAGAIN for a lock held by another program, …); on Windows the
// system's own codes are mapped to those, so callers test and report them in one way.

// Between a folder and a name in the paths the calls below take.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

// Who may read a file created here.
enum class FileAccess {
    Private, // the user alone: mode 0600 on POSIX, an owner-only ACL on Windows
    Shared,  // as the system makes new files (POSIX: 0666 less the umask; Windows: the folder's ACL)
};

// What is at a path.
enum class FileKind { Missing, Regular, Folder, Link, Other };

struct FileInfo {
    FileKind Kind = FileKind::Missing;
    // POSIX permission bits; on Windows 0444 for a read-only file, else 0666.
    unsigned Mode = 0;
    std::time_t Modified = 0;
    // Whether this process's user owns it. On Windows always true: there a link (reparse point) is what is
    // refused, and the owner of a file made by an administrator is a group, not the user.
    bool OwnedByUser = true;
    // Whether its mode lets other accounts (group or others) read or write it. On Windows always false: the ACL
    // is not read.
    bool OthersMayAccess = false;
};

// One open file, closed when it goes.
class PortableFile {
public:
    PortableFile() = default;
    ~PortableFile();
    PortableFile(PortableFile&& other) noexcept;
    PortableFile& operator=(PortableFile&& other) noexcept;
    PortableFile(const PortableFile&) = delete;
    PortableFile& operator=(const PortableFile&) = delete;

    // A new file at `path` for writing: fails with EEXIST when anything is there, a link included,
    // so nothing planted at the name is ever opened or followed.
    static int CreateNew(const std::string& path, FileAccess access, PortableFile& file);
    // An existing file for appending (read as well when allowed). A link at the name is refused
    // with ELOOP; a FIFO cannot block the call.
    static int OpenForAppend(const std::string& path, PortableFile& file);
    // An existing file (links followed) cut to nothing, for writing.
    static int OpenTruncated(const std::string& path, PortableFile& file);
    // An existing file (links followed) for reading.
    static int OpenForReading(const std::string& path, PortableFile& file);

    bool IsOpen() const;
    // Whether the open file is a plain file (not a folder, device or pipe).
    int IsRegular(bool& regular) const;
    // What the open file is, its owner and mode (FileStatus of what was opened, so nothing can swap it meanwhile).
    int Status(FileInfo& info) const;
    int Size(std::uint64_t& size) const;

    // All of `bytes`, at the end when opened for appending.
    int WriteAll(std::string_view bytes);
    // Up to `count` bytes; `got` is 0 at the end of the file.
    int Read(char* buffer, std::size_t count, std::size_t& got);
    // One byte at `offset`, without moving the position.
    int ReadByteAt(std::uint64_t offset, char& byte) const;
    int Truncate(std::uint64_t size);
    int Sync();
    // The permission bits on POSIX (also past the umask); nothing on Windows, where the ACL decides.
    int SetMode(unsigned mode);

    // Tries once for a write lock on the whole file (fcntl on POSIX, which NFS and SMB honour;
    // LockFileEx on Windows). EAGAIN when another program holds one. Closing gives it back.
    int TryLockWhole();

    // Closes now, so that a failing close (a full disk on some file systems) is seen.
    int Close();

private:
    friend class PortableFolder;
#ifdef _WIN32
    void* m_handle = nullptr;
    bool m_append = false;
#else
    int m_fd = -1;
#endif
};

// A folder held open, and the files in it reached by name from it: nothing from the folder down is ever
// reached through a link, whatever the path above it holds. On POSIX the folder is opened with O_NOFOLLOW
// and every name below with openat and O_NOFOLLOW (or the *at call that never follows); on Windows the
// folder is held open without sharing deletion, so it cannot be renamed away and replaced meanwhile, and
// a reparse point (a symbolic link or junction) is refused at the folder and at every file.
class PortableFolder {
public:
    PortableFolder() = default;
    ~PortableFolder();
    PortableFolder(PortableFolder&& other) noexcept;
    PortableFolder& operator=(PortableFolder&& other) noexcept;
    PortableFolder(const PortableFolder&) = delete;
    PortableFolder& operator=(const PortableFolder&) = delete;

    // The folder at `path`: ELOOP when its last component is a link, ENOTDIR when it is not a folder. The
    // components above it are the user's own path and are followed.
    static int Open(const std::string& path, PortableFolder& folder);

    bool IsOpen() const;
    const std::string& Path() const { return m_path; }
    // The folder's path, the separator and `name`: for messages.
    std::string PathOf(const std::string& name) const;

    // The folder itself (owner and mode included).
    int Status(FileInfo& info) const;
    // What is at `name` in the folder, never followed (a link is FileKind::Link).
    int StatusOf(const std::string& name, FileInfo& info) const;
    // As PortableFile::CreateNew and OpenForAppend, for `name` in this folder.
    int CreateNew(const std::string& name, FileAccess access, PortableFile& file) const;
    int OpenForAppend(const std::string& name, PortableFile& file) const;
    // As MoveIntoPlace, LinkFile and RemoveFile, with both names in this folder.
    int Move(const std::string& from, const std::string& to) const;
    int Link(const std::string& from, const std::string& to) const;
    int Remove(const std::string& name) const;
    // The names in the folder ("." and ".." left out).
    int Names(std::vector<std::string>& names) const;

private:
    std::string m_path;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// The path itself (a link is reported as FileKind::Link) or, with `followLinks`, what it points to.
// A missing path gives ENOENT and FileKind::Missing.
int FileStatus(const std::string& path, bool followLinks, FileInfo& info);

// Puts `from` in place of `to`, replacing a file there (a link there is replaced, not followed).
int MoveIntoPlace(const std::string& from, const std::string& to);
// A second name `to` for the file `from`; EEXIST when `to` exists. EPERM, EOPNOTSUPP or ENOSYS
// where the file system has no such names.
int LinkFile(const std::string& from, const std::string& to);
// Removes a file (a link itself, never its target).
int RemoveFile(const std::string& path);
// One folder level, for the user alone (mode 0700, or an owner-only ACL). EEXIST when there.
int CreatePrivateFolder(const std::string& path);
// Whether the user may write to the file at `path` (a file only marked read-only counts as not).
bool CanWriteFile(const std::string& path);
// Whether the user may create files in `folder`.
bool CanWriteInFolder(const std::string& folder);

// Whether only the system's administrators can have put the file at `path` there and can change it: on POSIX the
// file (links followed) and its folder belong to root and no one else may write them; on Windows the file's owner
// is the Administrators group, SYSTEM or TrustedInstaller. When not, `why` says what is wrong.
bool OnlyAdministratorsCanChange(const std::string& path, std::string& why);

// This process's number, and whether the process `id` on this machine has ended.
long CurrentProcessId();
bool ProcessHasEnded(long id);
// This machine's name ("" when the system gives none).
std::string MachineName();

// The system's text for an errno value returned here.
std::string FileErrorReason(int error);

// A path as UTF-8 text, the form the calls above take, and back.
std::string PathText(const std::filesystem::path& path);
std::filesystem::path TextPath(const std::string& text);
