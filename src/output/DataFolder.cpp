#include "DataFolder.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>
#include <sys/types.h>
#include <csignal>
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
        const bool plain =
            (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-';
        part += plain ? *c : '_';
    }
    return part;
}

} // namespace

std::string HiddenTempName(const std::string& name) {
    static const std::string host = HostPart();
    return "." + name + "." + host + "." + std::to_string(::getpid()) + ".tmp";
}

namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// What HiddenTempName made of a name: the host ("" for the older form without one) and the process.
struct HiddenName {
    std::string host;
    long process = 0;
};

// Only the hidden files of a photograph ("<cid>.jpg") or of the log qualify.
bool ParseHiddenName(std::string_view name, HiddenName& parsed) {
    constexpr std::string_view Tail = ".tmp";
    if (name.size() < 2 + Tail.size() || name.front() != '.' || !name.ends_with(Tail))
        return false;
    std::string_view rest = name.substr(1, name.size() - 1 - Tail.size());
    const std::size_t processDot = rest.rfind('.');
    if (processDot == std::string_view::npos || !AllDigits(rest.substr(processDot + 1)) ||
        processDot + 1 + 9 < rest.size())
        return false;
    parsed.process = std::stol(std::string(rest.substr(processDot + 1)));
    rest = rest.substr(0, processDot);
    const auto isOurs = [](std::string_view file) {
        return file == DataLogFileName || (file.size() > 4 && file.ends_with(".jpg"));
    };
    if (isOurs(rest)) {
        parsed.host.clear();
        return true;
    }
    const std::size_t hostDot = rest.rfind('.');
    if (hostDot == std::string_view::npos || !isOurs(rest.substr(0, hostDot)))
        return false;
    parsed.host = rest.substr(hostDot + 1);
    return !parsed.host.empty();
}

} // namespace

std::vector<std::string> RemoveLeftoverTempFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    static const std::string ourHost = HostPart();
    std::vector<std::string> removed;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return removed;
    const std::time_t now = std::time(nullptr);
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        HiddenName parsed;
        struct stat status {};
        if (!ParseHiddenName(name, parsed) || ::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const bool old =
            now - status.st_mtime >= std::chrono::duration_cast<std::chrono::seconds>(LeftoverTempAge).count();
        const bool processGone = parsed.host == ourHost && parsed.process != ::getpid() &&
                                 ::kill(static_cast<pid_t>(parsed.process), 0) != 0 && errno == ESRCH;
        if ((old || processGone) && ::unlink(entry.path().c_str()) == 0)
            removed.push_back(name);
    }
    return removed;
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
