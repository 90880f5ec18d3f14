#include "DataFolder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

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
