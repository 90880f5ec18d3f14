#include "PrivateFile.h"

#include <PortableFile.h>

#include <filesystem>

int WritePrivateFile(const std::string& path, std::string_view bytes) {
    const std::filesystem::path target = TextPath(path);
    const std::filesystem::path temp = target.parent_path() / TextPath(HiddenTempName(PathText(target.filename())));
    bool opened = false;
    return ReplaceFileWith(path, PathText(temp), bytes, 0600, opened);
}

namespace {

// The mode is set again after creation since the umask can only take bits away.
int WriteAndClose(PortableFile& file, std::string_view bytes, unsigned mode) {
    int error = file.SetMode(mode);
    if (error == 0)
        error = file.WriteAll(bytes);
    if (error == 0)
        error = file.Sync();
    if (const int closed = file.Close(); closed != 0 && error == 0)
        error = closed;
    return error;
}

} // namespace

int ReplaceFileWith(const std::string& path, const std::string& temp, std::string_view bytes, unsigned mode,
                    bool& opened) {
    RemoveFile(temp);
    // Created anew: nothing at the hidden name is opened or followed.
    PortableFile file;
    int error = PortableFile::CreateNew(temp, FileAccess::Private, file);
    opened = error == 0;
    if (error != 0)
        return error;
    error = WriteAndClose(file, bytes, mode);
    if (error == 0)
        error = MoveIntoPlace(temp, path);
    if (error != 0)
        RemoveFile(temp);
    return error;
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
