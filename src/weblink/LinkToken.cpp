#include "LinkToken.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const fs::path& file, const char* what) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + file.string());
}

} // namespace

fs::path LinkTokenPath(const fs::path& settingsPath) {
    return settingsPath.parent_path() / LinkTokenFileName;
}

std::string CreateLinkToken(const fs::path& file) {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    std::string token;
    for (const quint32 word : words) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", word);
        token += hex;
    }

    std::error_code ec;
    if (!file.parent_path().empty())
        fs::create_directories(file.parent_path(), ec);
    const fs::path temporary = file.string() + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail(temporary, "cannot create");
    const std::string content = token + "\n";
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        errno = writeError;
        Fail(temporary, "cannot write");
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        errno = renameError;
        Fail(file, "cannot replace");
    }
    return token;
}

bool SameToken(const std::string& given, const std::string& expected) {
    if (given.size() != expected.size() || expected.empty())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}
