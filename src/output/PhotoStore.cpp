#include "PhotoStore.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include <fcntl.h>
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

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {FileErrorText(std::string(Failed) + " cannot open file", path, errno)};
    std::size_t done = 0;
    while (done < jpeg.size()) {
        const ssize_t n = ::write(fd, jpeg.data() + done, jpeg.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return {FileErrorText(std::string(Failed) + " cannot write file", path, error)};
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return {FileErrorText(std::string(Failed) + " cannot write file", path, errno)};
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
