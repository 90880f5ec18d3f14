#include "PrivateFile.h"

#include <PortableFile.h>

#include <filesystem>

int WritePrivateFile(const std::string& path, std::string_view bytes) {
    const std::filesystem::path target = TextPath(path);
    const std::filesystem::path temp = target.parent_path() / TextPath(HiddenTempName(PathText(target.filename())));
    bool opened = false;
    return ReplaceFileWith(path, PathText(temp), bytes, 0600, opened);
}

int ReplaceFileIn(const PortableFolder& folder, const std::string& name, const std::string& temp,
                  std::string_view bytes, unsigned mode, bool& opened) {
    folder.Remove(temp);
    PortableFile file;
    int error = folder.CreateNew(temp, FileAccess::Private, file);
    opened = error == 0;
    if (error != 0)
        return error;
    error = WriteAndClose(file, bytes, mode);
    if (error == 0)
        error = folder.Move(temp, name);
    if (error != 0)
        folder.Remove(temp);
    return error;
}
