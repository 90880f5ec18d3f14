#include "TempPhoto.h"

#include <PortableFile.h>
#include <ReplaceFile.h>
#include <SystemFolders.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A path in a message: UTF-8 on every system (string() would go through Windows' ANSI code page and
// throw on a Thai user name).
std::string PathForMessage(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::error_code FileError(int error) {
    return {error, std::generic_category()};
}

// A real folder (not a link), owned by us, that no other account may read, write or even pass through.
std::error_code CheckPrivateFolder(const fs::path& folder) {
    FileInfo info;
    if (const int error = FileStatus(PathText(folder), false, info))
        return FileError(error);
    if (info.Kind != FileKind::Folder || !info.OwnedByUser || info.OthersMayAccess || (info.Mode & 011) != 0)
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

// The session's runtime folder, when it is set and as private as ours would be.
std::optional<fs::path> PrivateRuntimeFolder() {
    const fs::path folder = SessionRuntimeFolder();
    if (folder.empty() || CheckPrivateFolder(folder))
        return std::nullopt;
    return folder;
}

// An existing folder is fine here; CheckPrivateFolder decides whether it may be used.
std::error_code CreateFolder(const fs::path& folder) {
    const int error = CreatePrivateFolder(PathText(folder));
    return error == 0 || error == EEXIST ? std::error_code() : FileError(error);
}

// ---- The same everywhere ---------------------------------------------------------------------

// Finds the folder; creates the fallback one only when asked to. Empty path and an error code
// when there is none to use; `tried` then names the folder that was refused.
fs::path FindFolder(bool create, std::error_code& error, fs::path& tried) {
    error.clear();
    if (std::optional<fs::path> runtime = PrivateRuntimeFolder())
        return *runtime;
    const fs::path root = fs::temp_directory_path(error);
    if (error)
        return {};
    const fs::path folder = root / UserTempFolderName("VELUNAR");
    tried = folder;
    if (create) {
        error = CreateFolder(folder);
        if (error)
            return {};
    }
    error = CheckPrivateFolder(folder);
    if (error)
        return {};
    return folder;
}

} // namespace

fs::path TempPhotoFolder() {
    std::error_code error;
    fs::path tried;
    fs::path folder = FindFolder(true, error, tried);
    if (error)
        throw std::system_error(error,
                                "No private folder for the temporary photograph (" + PathForMessage(tried) + ")");
    return folder;
}

fs::path PhotoFileName() {
    return TempPhotoFolder() / TempPhotoName;
}

void WriteTempPhoto(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    // Written beside the name and moved over it: whatever is at the name, a link included, is replaced, not followed.
    const std::string temp = PathText(file) + "." + std::to_string(CurrentProcessId()) + ".tmp";
    bool opened = false;
    const int error =
        ReplaceFileWith(PathText(file), temp,
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600, opened);
    if (error != 0)
        throw std::system_error(FileError(error), "Cannot write the temporary photograph " + PathForMessage(file));
}

fs::path SaveTempPhoto(const std::vector<std::uint8_t>& bytes) {
    fs::path file = PhotoFileName();
    WriteTempPhoto(file, bytes);
    return file;
}

bool DeleteTempPhoto() {
    std::error_code error;
    fs::path tried;
    const fs::path folder = FindFolder(false, error, tried);
    if (error)
        return true; // no folder of ours, so no photo of ours
    // A link itself is taken away, never its target.
    const int removed = RemoveFile(PathText(folder / TempPhotoName));
    return removed == 0 || removed == ENOENT;
}
