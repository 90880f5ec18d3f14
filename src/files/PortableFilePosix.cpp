#include "PortableFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

PortableFile::~PortableFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

PortableFile::PortableFile(PortableFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

PortableFile& PortableFile::operator=(PortableFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

namespace {

int OpenInto(const std::string& path, int flags, unsigned mode, int& fd) {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    return fd < 0 ? errno : 0;
}

int OpenAtInto(int folder, const std::string& name, int flags, unsigned mode, int& fd) {
    fd = ::openat(folder, name.c_str(), flags, static_cast<mode_t>(mode));
    return fd < 0 ? errno : 0;
}

void Describe(const struct stat& status, FileInfo& info) {
    if (S_ISREG(status.st_mode))
        info.Kind = FileKind::Regular;
    else if (S_ISDIR(status.st_mode))
        info.Kind = FileKind::Folder;
    else if (S_ISLNK(status.st_mode))
        info.Kind = FileKind::Link;
    else
        info.Kind = FileKind::Other;
    info.Mode = status.st_mode & 07777;
    info.Modified = status.st_mtime;
    info.OwnedByUser = status.st_uid == ::geteuid();
    info.OthersMayAccess = !S_ISLNK(status.st_mode) && (status.st_mode & 0066) != 0;
}

// What an open descriptor leads to: a file, or the data folder.
int DescribeOpen(int fd, FileInfo& info) {
    info = {};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno;
    Describe(status, info);
    return 0;
}

// O_EXCL with O_NOFOLLOW: nothing at the name is opened or followed.
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK so that a FIFO at the name cannot hang the program.
constexpr int AppendFlags = O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

unsigned CreateMode(FileAccess access) {
    return access == FileAccess::Private ? 0600 : 0666;
}

} // namespace

int PortableFile::CreateNew(const std::string& path, FileAccess access, PortableFile& file) {
    int fd = -1;
    const int error = OpenInto(path, CreateFlags, CreateMode(access), fd);
    file = PortableFile();
    file.m_fd = fd;
    return error;
}

int PortableFile::OpenForAppend(const std::string& path, PortableFile& file) {
    int fd = -1;
    int error = OpenInto(path, O_RDWR | AppendFlags, 0, fd);
    if (error == EACCES)
        error = OpenInto(path, O_WRONLY | AppendFlags, 0, fd);
    file = PortableFile();
    file.m_fd = fd;
    return error;
}

int PortableFile::OpenTruncated(const std::string& path, PortableFile& file) {
    int fd = -1;
    const int error = OpenInto(path, O_WRONLY | O_TRUNC | O_CLOEXEC, 0, fd);
    file = PortableFile();
    file.m_fd = fd;
    return error;
}

int PortableFile::OpenForReading(const std::string& path, PortableFile& file) {
    int fd = -1;
    const int error = OpenInto(path, O_RDONLY | O_CLOEXEC, 0, fd);
    file = PortableFile();
    file.m_fd = fd;
    return error;
}

bool PortableFile::IsOpen() const {
    return m_fd >= 0;
}

int PortableFile::IsRegular(bool& regular) const {
    struct stat status {};
    if (::fstat(m_fd, &status) != 0)
        return errno;
    regular = S_ISREG(status.st_mode);
    return 0;
}

int PortableFile::Status(FileInfo& info) const {
    return DescribeOpen(m_fd, info);
}

int PortableFile::Size(std::uint64_t& size) const {
    struct stat status {};
    if (::fstat(m_fd, &status) != 0)
        return errno;
    size = static_cast<std::uint64_t>(status.st_size);
    return 0;
}

int PortableFile::WriteAll(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int PortableFile::Read(char* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        got = static_cast<std::size_t>(n);
        return 0;
    }
}

int PortableFile::ReadByteAt(std::uint64_t offset, char& byte) const {
    const ssize_t n = ::pread(m_fd, &byte, 1, static_cast<off_t>(offset));
    if (n < 0)
        return errno;
    return n == 1 ? 0 : EIO;
}

int PortableFile::Truncate(std::uint64_t size) {
    return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int PortableFile::Sync() {
    return ::fsync(m_fd) == 0 ? 0 : errno;
}

int PortableFile::SetMode(unsigned mode) {
    return ::fchmod(m_fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int PortableFile::TryLockWhole() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    for (;;) {
        if (::fcntl(m_fd, F_SETLK, &lock) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        // Held elsewhere shows as either, depending on the system.
        return errno == EACCES ? EAGAIN : errno;
    }
}

int PortableFile::Close() {
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0 ? 0 : errno;
}

int FileStatus(const std::string& path, bool followLinks, FileInfo& info) {
    info = {};
    struct stat status {};
    if ((followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0)
        return errno;
    Describe(status, info);
    return 0;
}

PortableFolder::~PortableFolder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

PortableFolder::PortableFolder(PortableFolder&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)) {}

PortableFolder& PortableFolder::operator=(PortableFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

int PortableFolder::Open(const std::string& path, PortableFolder& folder) {
    folder = PortableFolder();
    int fd = -1;
    int error = OpenInto(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, fd);
    // A link to a folder fails as "not a folder" on some systems: told apart so the caller can say which.
    if (error == ENOTDIR) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            error = ELOOP;
    }
    if (error != 0)
        return error;
    folder.m_fd = fd;
    folder.m_path = path;
    return 0;
}

bool PortableFolder::IsOpen() const {
    return m_fd >= 0;
}

std::string PortableFolder::PathOf(const std::string& name) const {
    return m_path + '/' + name;
}

int PortableFolder::Status(FileInfo& info) const {
    return DescribeOpen(m_fd, info);
}

int PortableFolder::StatusOf(const std::string& name, FileInfo& info) const {
    info = {};
    struct stat status {};
    if (::fstatat(m_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    Describe(status, info);
    return 0;
}

int PortableFolder::CreateNew(const std::string& name, FileAccess access, PortableFile& file) const {
    int fd = -1;
    const int error = OpenAtInto(m_fd, name, CreateFlags, CreateMode(access), fd);
    file = PortableFile();
    file.m_fd = fd;
    return error;
}

int PortableFolder::OpenForAppend(const std::string& name, PortableFile& file) const {
    int fd = -1;
    int error = OpenAtInto(m_fd, name, O_RDWR | AppendFlags, 0, fd);
    if (error == EACCES)
        error = OpenAtInto(m_fd, name, O_WRONLY | AppendFlags, 0, fd);
    file = PortableFile();
    file.m_fd = fd;
    return error;
}

int PortableFolder::Move(const std::string& from, const std::string& to) const {
    return ::renameat(m_fd, from.c_str(), m_fd, to.c_str()) == 0 ? 0 : errno;
}

int PortableFolder::Link(const std::string& from, const std::string& to) const {
    // No AT_SYMLINK_FOLLOW: a link at `from` would be linked as itself, never what it names.
    return ::linkat(m_fd, from.c_str(), m_fd, to.c_str(), 0) == 0 ? 0 : errno;
}

int PortableFolder::Remove(const std::string& name) const {
    return ::unlinkat(m_fd, name.c_str(), 0) == 0 ? 0 : errno;
}

int PortableFolder::Names(std::vector<std::string>& names) const {
    names.clear();
    // fdopendir takes the descriptor over; a copy keeps this one open.
    const int copy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    return 0;
}

int MoveIntoPlace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int LinkFile(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int CreatePrivateFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

bool CanWriteFile(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

bool CanWriteInFolder(const std::string& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool OnlyAdministratorsCanChange(const std::string& path, std::string& why) {
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    for (const auto& [place, name] : {std::pair{path, "the file"}, std::pair{folder, "its folder"}}) {
        struct stat info {};
        if (::stat(place.c_str(), &info) != 0) {
            why = std::string(name) + " cannot be examined: " + FileErrorReason(errno);
            return false;
        }
        if (info.st_uid != 0) {
            why = std::string(name) + " does not belong to root";
            return false;
        }
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            why = std::string(name) + " may be written by other accounts than root";
            return false;
        }
    }
    return true;
}

long CurrentProcessId() {
    return static_cast<long>(::getpid());
}

bool ProcessHasEnded(long id) {
    return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

std::string MachineName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string FileErrorReason(int error) {
    return std::strerror(error);
}

std::string PathText(const std::filesystem::path& path) {
    return path.string();
}

std::filesystem::path TextPath(const std::string& text) {
    return text;
}
