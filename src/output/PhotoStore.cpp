#include "PhotoStore.h"

#include "PrivateFile.h"

#include <PortableFile.h>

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
    FileInfo old;
    const bool exists = FileStatus(path, false, old) == 0;
    // A link planted at the photograph's name is refused and left alone: it is neither
    // followed nor replaced.
    if (exists && old.Kind == FileKind::Link)
        return {std::string(Failed) + " \"" + path +
                "\" is a symbolic link, and a photograph is never written through one"};
    // A photograph replaced keeps the mode of the one before; a new one is the owner's alone.
    const unsigned mode = exists && old.Kind == FileKind::Regular ? old.Mode : 0600;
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
    const std::string unreadable = std::string(Failed) + " cannot read \"" + sourceFile + "\"";
    PortableFile in;
    if (PortableFile::OpenForReading(sourceFile, in) != 0)
        return {unreadable};
    std::vector<std::uint8_t> jpeg;
    char buffer[64 * 1024];
    for (;;) {
        std::size_t got = 0;
        if (in.Read(buffer, sizeof buffer, got) != 0)
            return {unreadable};
        if (got == 0)
            break;
        jpeg.insert(jpeg.end(), buffer, buffer + got);
    }
    return SavePhoto(dataPath, cid, jpeg);
}
