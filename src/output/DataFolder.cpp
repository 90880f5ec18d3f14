#include "DataFolder.h"

#include <PortableFile.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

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
    const std::string name = MachineName();
    if (name.empty())
        return "host";
    std::string part;
    for (const char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        part += plain ? c : '_';
    }
    return part;
}

} // namespace

std::string HiddenTempName(const std::string& name) {
    static const std::string host = HostPart();
    return "." + name + "." + host + "." + std::to_string(CurrentProcessId()) + ".tmp";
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
    static const std::string ourHost = HostPart();
    std::vector<std::string> removed;
    // Only in a data folder that passes the checks: never another account's files, never through a link.
    PortableFolder opened;
    std::vector<std::string> names;
    if (!CheckDataFolder(folder, opened).Ok() || opened.Names(names) != 0)
        return removed;
    const std::time_t now = std::time(nullptr);
    for (const std::string& name : names) {
        HiddenName parsed;
        FileInfo status;
        if (!ParseHiddenName(name, parsed) || opened.StatusOf(name, status) != 0 || status.Kind != FileKind::Regular)
            continue;
        const bool old =
            now - status.Modified >= std::chrono::duration_cast<std::chrono::seconds>(LeftoverTempAge).count();
        const bool processGone =
            parsed.host == ourHost && parsed.process != CurrentProcessId() && ProcessHasEnded(parsed.process);
        if ((old || processGone) && opened.Remove(name) == 0)
            removed.push_back(name);
    }
    return removed;
}

std::string FileErrorText(const std::string& what, const std::string& path, int errorNumber) {
    return what + " \"" + path + "\": " + FileErrorReason(errorNumber);
}

namespace {

std::string ModeText(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

} // namespace

WriteResult CheckDataFolder(const std::string& folder, PortableFolder& opened) {
    if (const int error = PortableFolder::Open(folder, opened); error == ELOOP)
        return {"Cannot use folder \"" + folder +
                "\": it is a symbolic link, and card data is never written through one"};
    else if (error != 0)
        return {FileErrorText("Cannot open folder", folder, error)};
    FileInfo info;
    if (const int error = opened.Status(info); error != 0)
        return {FileErrorText("Cannot open folder", folder, error)};
    if (!info.OwnedByUser)
        return {"Cannot use folder \"" + folder + "\": it belongs to another account; nothing is written there"};
    WriteResult result;
    if (info.OthersMayAccess)
        result.Warnings.push_back("Warning: folder \"" + folder + "\" can be read or written by other accounts (mode " +
                                  ModeText(info.Mode) + "); card data is still written there");
    return result;
}

WriteResult OpenDataFolder(const std::string& folder, PortableFolder& opened) {
    if (const int error = CreatePrivateFolder(folder); error != 0 && error != EEXIST)
        return {FileErrorText("Cannot create folder", folder, error)};
    return CheckDataFolder(folder, opened);
}

WriteResult CheckDataFile(const std::string& path, const FileInfo& info, const std::string& what,
                          const std::string& after) {
    if (!info.OwnedByUser)
        return {what + " \"" + path + "\": it belongs to another account" + after};
    WriteResult result;
    if (info.OthersMayAccess)
        result.Warnings.push_back("Warning: file \"" + path + "\" can be read or written by other accounts (mode " +
                                  ModeText(info.Mode) + "); card data is still written there");
    return result;
}
