#include "TempPhoto.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A path in a message: UTF-8 on every system (string() would go through Windows' ANSI code page and
// throw on a Thai user name).
std::string PathForMessage(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// ---- What differs between systems ------------------------------------------------------------

#ifndef _WIN32

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// A real folder (not a link), owned by us, with no rights for group or others.
std::error_code CheckPrivateFolder(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return LastError();
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

// The session's runtime folder, when it is set and as private as ours would be.
std::optional<fs::path> SessionRuntimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    const fs::path folder(value);
    if (!folder.is_absolute() || CheckPrivateFolder(folder))
        return std::nullopt;
    return folder;
}

// One folder per user under the shared temporary folder.
std::string PrivateFolderName() {
    return "VELUNAR-" + std::to_string(::geteuid());
}

// An existing folder is fine here; CheckPrivateFolder decides whether it may be used.
std::error_code CreatePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return LastError();
    return {};
}

// Writes `bytes` into a new file of a fresh name beside `file` (O_EXCL: nothing there is opened
// or followed) and returns that name in `written`.
std::error_code WriteNewFileBeside(const fs::path& file, const std::vector<std::uint8_t>& bytes, fs::path& written) {
    std::string pattern = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return LastError();
    written = pattern;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::error_code error = n < 0 ? LastError() : std::make_error_code(std::errc::io_error);
            ::close(fd);
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return LastError();
    return {};
}

#else // Windows: the temporary folder is already the user's own, under the profile.

std::error_code CheckPrivateFolder(const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error)
        return error;
    if (!fs::is_directory(status))
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

std::optional<fs::path> SessionRuntimeFolder() {
    return std::nullopt;
}

std::string PrivateFolderName() {
    return "VELUNAR";
}

std::error_code CreatePrivateFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directory(folder, error);
    return error;
}

std::error_code WriteNewFileBeside(const fs::path& file, const std::vector<std::uint8_t>& bytes, fs::path& written) {
    written = file;
    written += ".new";
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        return std::make_error_code(std::errc::io_error);
    return {};
}

#endif

// ---- The same everywhere ---------------------------------------------------------------------

// Finds the folder; creates the fallback one only when asked to. Empty path and an error code
// when there is none to use; `tried` then names the folder that was refused.
fs::path FindFolder(bool create, std::error_code& error, fs::path& tried) {
    error.clear();
    if (std::optional<fs::path> runtime = SessionRuntimeFolder())
        return *runtime;
    const fs::path root = fs::temp_directory_path(error);
    if (error)
        return {};
    const fs::path folder = root / PrivateFolderName();
    tried = folder;
    if (create) {
        error = CreatePrivateFolder(folder);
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
    fs::path written;
    std::error_code error = WriteNewFileBeside(file, bytes, written);
    // rename replaces whatever is at the name, a link included, without following it.
    if (!error)
        fs::rename(written, file, error);
    if (error) {
        if (!written.empty()) {
            std::error_code ignored;
            fs::remove(written, ignored);
        }
        throw std::system_error(error, "Cannot write the temporary photograph " + PathForMessage(file));
    }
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
    // remove() takes a link itself away, never its target.
    fs::remove(folder / TempPhotoName, error);
    return !error;
}
