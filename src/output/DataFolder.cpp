#include "DataFolder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

std::string TrimBlanks(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(begin, end - begin);
}

std::string DataFolderPath(const std::string& dataPath) {
    return TrimBlanks(dataPath) + PathSeparator + std::string(DataFolderName);
}

std::string SavedPhotoPath(const std::string& dataPath, const std::string& cid) {
    return DataFolderPath(dataPath) + PathSeparator + cid + ".jpg";
}

namespace {

// The host name as one file-name part: letters, digits, '-' and '_' only, so the parts of a
// hidden name can be told apart again.
std::string HostPart() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "host";
    std::string part;
    for (const char* c = name; *c != '\0'; ++c) {
        const bool plain = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-';
        part += plain ? *c : '_';
    }
    return part;
}

} // namespace

std::string HiddenTempName(const std::string& name) {
    static const std::string host = HostPart();
    return "." + name + "." + host + "." + std::to_string(::getpid()) + ".tmp";
}

std::string FileErrorText(const std::string& what, const std::string& path, int errorNumber) {
    return what + " \"" + path + "\": " + std::strerror(errorNumber);
}

WriteResult EnsureDataFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0)
        return {};
    const int error = errno;
    if (error == EEXIST)
        return {};
    return {FileErrorText("Cannot create folder", folder, error)};
}
