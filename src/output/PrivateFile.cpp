#include "PrivateFile.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int WritePrivateFile(const std::string& path, std::string_view bytes) {
    const std::filesystem::path target(path);
    const std::filesystem::path temp = target.parent_path() / HiddenTempName(target.filename().string());
    bool opened = false;
    return ReplaceFileWith(path, temp.string(), bytes, 0600, opened);
}

int ReplaceFileWith(const std::string& path, const std::string& temp, std::string_view bytes, unsigned mode,
                    bool& opened) {
    ::unlink(temp.c_str());
    // O_EXCL: nothing at the hidden name is opened or followed. The mode is set again after
    // creation since the umask can only take bits away.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    opened = fd >= 0;
    if (fd < 0)
        return errno;
    int error = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
    std::size_t done = 0;
    while (error == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        else
            done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
}
