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
    // Only into a data folder that passed its checks, and never through a link below it.
    PortableFolder folder;
    WriteResult result = OpenDataFolder(DataFolderPath(dataPath), folder);
    if (!result.Ok()) {
        result.Error = std::string(Failed) + " " + result.Error;
        return result;
    }

    // Written beside the target and renamed over it: a full disk or a failed write leaves
    // neither a partial photograph nor an earlier one cut down.
    const std::string name = cid + ".jpg";
    FileInfo old;
    const bool exists = folder.StatusOf(name, old) == 0;
    // A link planted at the photograph's name is refused and left alone: it is neither
    // followed nor replaced.
    if (exists && old.Kind == FileKind::Link) {
        result.Error =
            std::string(Failed) + " \"" + path + "\" is a symbolic link, and a photograph is never written through one";
        return result;
    }
    // A photograph replaced keeps the mode of the one before; a new one is the owner's alone.
    const unsigned mode = exists && old.Kind == FileKind::Regular ? old.Mode : 0600;
    bool opened = false;
    const int error =
        ReplaceFileIn(folder, name, HiddenTempName(name),
                      std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()), mode, opened);
    if (!opened)
        result.Error = FileErrorText(std::string(Failed) + " cannot open file", path, error);
    else if (error != 0)
        result.Error = FileErrorText(std::string(Failed) + " cannot write file", path, error);
    return result;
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
