#include "DataLog.h"

#include "LogLine.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view LineEnd = "\r\n";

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
    // Closes now so that a failing close (a full disk on some file systems) is seen.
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

bool WriteAll(int fd, const std::string& bytes) {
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

} // namespace

std::string DataLogPath(const std::string& folder) {
    return folder + PathSeparator + std::string(DataLogFileName);
}

WriteResult AppendDataLog(const std::string& folder, const std::string& line, int logStyle) {
    if (WriteResult made = EnsureDataFolder(folder); !made.Ok())
        return made;

    const std::string path = DataLogPath(folder);
    bool created = true;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0)
        return {FileErrorText("Cannot open file", path, errno)};
    FileDescriptor file(fd);

    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return {FileErrorText("Cannot open file", path, errno)};
    const off_t sizeBefore = status.st_size;

    std::string bytes;
    if (created && logStyle == 0) {
        bytes += DataLogHeader;
        bytes += LineEnd;
    }
    if (sizeBefore > 0 && !EndsWithLineEnd(fd, sizeBefore))
        bytes += LineEnd;
    bytes += line;
    bytes += LineEnd;

    // One write of the whole text: with O_APPEND it lands after whatever the file holds. A
    // write cut short (a full disk) is taken back so that no half line stays behind.
    if (!WriteAll(fd, bytes)) {
        const int error = errno;
        const bool takenBack = created ? ::unlink(path.c_str()) == 0 : ::ftruncate(fd, sizeBefore) == 0;
        return {FileErrorText("Cannot write file", path, error) + (takenBack ? "" : " (the line may be cut short)")};
    }
    if (file.Close() != 0)
        return {FileErrorText("Cannot write file", path, errno)};
    return {};
}
