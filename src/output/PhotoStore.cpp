#include "PhotoStore.h"

#include "PrivateFile.h"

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
    // A photograph replaced keeps the mode of the one before; a new one is the owner's alone.
    const unsigned mode = exists && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0600;
    bool opened = false;
    const int error = ReplaceFileWith(
        path, temp, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()), mode, opened);
    if (!opened)
        return {FileErrorText(std::string(Failed) + " cannot open file", path, error)};
    if (error != 0)
        return {FileErrorText(std::string(Failed) + " cannot write file", path, error)};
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
