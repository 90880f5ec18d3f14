#include "ReplaceFile.h"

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
