#include "PhotoStore.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* Failed = "Save picture failed:";

// The citizen number becomes a file name: a card whose number holds a path separator or
// is empty must not write anywhere else.
bool IsFileName(const std::string& cid) {
    return !cid.empty() && cid != "." && cid != ".." && cid.find_first_of("/\\") == std::string::npos &&
           cid.find('\0') == std::string::npos;
}

} // namespace

WriteResult SavePhoto(const std::string& dataPath, const std::string& cid, const std::vector<std::uint8_t>& jpeg) {
    const std::string path = SavedPhotoPath(dataPath, cid);
    if (!IsFileName(cid))
        return {std::string(Failed) + " \"" + cid + "\" is not a citizen number"};
    if (WriteResult made = EnsureDataFolder(DataFolderPath(dataPath)); !made.Ok())
        return {std::string(Failed) + " " + made.Error};

    // Written beside the target and renamed over it: a full disk or a failed write leaves
    // neither a partial photograph nor an earlier one cut down.
    const std::string temp = DataFolderPath(dataPath) + PathSeparator + HiddenTempName(cid + ".jpg");
    struct stat old {};
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    // A link planted at the photograph's name is refused and left alone: it is neither
    // followed nor replaced.
    if (exists && S_ISLNK(old.st_mode))
        return {std::string(Failed) + " \"" + path +
                "\" is a symbolic link, and a photograph is never written through one"};
    const bool replacing = exists && S_ISREG(old.st_mode);
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {FileErrorText(std::string(Failed) + " cannot open file", path, errno)};
    int error = 0;
    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    std::size_t done = 0;
    while (error == 0 && done < jpeg.size()) {
        const ssize_t n = ::write(fd, jpeg.data() + done, jpeg.size() - done);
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
    if (error != 0) {
        ::unlink(temp.c_str());
        return {FileErrorText(std::string(Failed) + " cannot write file", path, error)};
    }
    return {};
}

WriteResult SavePhotoFile(const std::string& dataPath, const std::string& cid, const std::string& sourceFile) {
    std::ifstream in(sourceFile, std::ios::binary);
    if (!in)
        return {std::string(Failed) + " cannot read \"" + sourceFile + "\""};
    const std::vector<std::uint8_t> jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return {std::string(Failed) + " cannot read \"" + sourceFile + "\""};
    return SavePhoto(dataPath, cid, jpeg);
}
