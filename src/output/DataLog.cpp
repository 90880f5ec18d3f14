#include "DataLog.h"

#include "LogLine.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view LineEnd = "\r\n";

// Between attempts at the lock: short at first, since a holder keeps it for microseconds.
constexpr std::chrono::milliseconds FirstPause{1};
constexpr std::chrono::milliseconds LongestPause{50};

// Closes the descriptor on every path out of AppendDataLog.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    // Closes now so that a failing close (a full disk on some file systems) is seen. Closing
    // also gives back the lock, after the data has gone out (NFS writes back on close).
    int Close() {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// Whether a non-empty file's last byte is a line end (CR or LF, as older files may have either).
bool EndsWithLineEnd(int fd, off_t size) {
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1)
        return true; // Not readable: append as if it were, rather than fail the whole line.
    return last == '\n' || last == '\r';
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the log appear with `firstBytes` already in it: they are written under a hidden name
// that is then linked to the log's name, which fails when another program made the log first.
// Returns 0 when this call made it, EEXIST when it was there, else the reason it could not be made.
int CreateLog(const std::string& folder, const std::string& path, std::string_view firstBytes) {
    const std::string temp = folder + PathSeparator + HiddenTempName(std::string(DataLogFileName));
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = WriteAll(fd, firstBytes) ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::link(temp.c_str(), path.c_str()) != 0)
        error = errno;
    ::unlink(temp.c_str());
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)
        return error;

    // A file system without hard links (some SMB servers): created in place. Another program's
    // line could then come before the header in the moment between the two calls.
    const int direct = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (direct < 0)
        return errno;
    error = WriteAll(direct, firstBytes) ? 0 : errno;
    if (::close(direct) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(path.c_str());
    return error;
}

// Never through a link planted at the log's name; O_NONBLOCK so that a FIFO there cannot
// hang the program (it is refused as not a regular file).
int OpenLog(const std::string& path) {
    constexpr int flags = O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDWR | flags);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_WRONLY | flags);
    return fd;
}

// Takes an fcntl write lock on the whole file. Returns 0 when held, EAGAIN when another
// program still held it after `locking.Wait`, or the reason locks cannot be had at all.
int LockWholeFile(int fd, const DataLogLocking& locking) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds pause = FirstPause;
    for (;;) {
        if (::fcntl(fd, F_SETLK, &lock) == 0)
            return 0;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EACCES)
            return error;
        if (waited >= locking.Wait)
            return EAGAIN;
        const std::chrono::milliseconds step = std::min(pause, locking.Wait - waited);
        if (locking.Pause)
            locking.Pause(step);
        else
            std::this_thread::sleep_for(step);
        waited += step;
        pause = std::min(pause * 2, LongestPause);
    }
}

std::string SpanText(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0)
        return std::to_string(span.count() / 1000) + " s";
    return std::to_string(span.count()) + " ms";
}

} // namespace

std::string DataLogPath(const std::string& folder) {
    return folder + PathSeparator + std::string(DataLogFileName);
}

WriteResult AppendDataLog(const std::string& folder, const std::string& line, int logStyle,
                          const DataLogLocking& locking) {
    // The caller's text may change while a window's event loop runs during the wait for the lock.
    const std::string text = line;
    if (WriteResult made = EnsureDataFolder(folder); !made.Ok())
        return made;

    const std::string path = DataLogPath(folder);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
        const std::string header = logStyle == 0 ? std::string(DataLogHeader) + std::string(LineEnd) : std::string();
        if (const int error = CreateLog(folder, path, header); error != 0 && error != EEXIST)
            return {FileErrorText("Cannot create file", path, error)};
    }

    const int fd = OpenLog(path);
    if (fd < 0 && errno == ELOOP)
        return {"Cannot open file \"" + path +
                "\": it is a symbolic link, and the data log is never written through one"};
    if (fd < 0)
        return {FileErrorText("Cannot open file", path, errno)};
    FileDescriptor file(fd);
    if (::fstat(fd, &status) != 0)
        return {FileErrorText("Cannot open file", path, errno)};
    if (!S_ISREG(status.st_mode))
        return {"Cannot open file \"" + path + "\": it is not a regular file"};

    if (locking.Lock) {
        const int error = LockWholeFile(fd, locking);
        if (error == EAGAIN)
            return {"Cannot lock file \"" + path + "\": another program has held it for " + SpanText(locking.Wait) +
                    "; this line was not written"};
        if (error != 0)
            return {FileErrorText("Cannot lock file", path, error) + "; this line was not written"};
    }

    // Under the lock the size is the file's own, also where another machine appended last.
    if (::fstat(fd, &status) != 0)
        return {FileErrorText("Cannot open file", path, errno)};
    const off_t sizeBefore = status.st_size;

    std::string bytes;
    if (sizeBefore > 0 && !EndsWithLineEnd(fd, sizeBefore))
        bytes += LineEnd;
    bytes += text;
    bytes += LineEnd;

    // One write of the whole text: with O_APPEND it lands after whatever the file holds. A
    // write cut short (a full disk) is taken back so that no half line stays behind; the
    // lock keeps everyone else out meanwhile.
    if (!WriteAll(fd, bytes)) {
        const int error = errno;
        const bool takenBack = ::ftruncate(fd, sizeBefore) == 0;
        return {FileErrorText("Cannot write file", path, error) + (takenBack ? "" : " (the line may be cut short)")};
    }
    if (file.Close() != 0)
        return {FileErrorText("Cannot write file", path, errno)};
    return {};
}
