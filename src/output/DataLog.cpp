#include "DataLog.h"

#include "LogLine.h"

#include <PortableFile.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

constexpr std::string_view LineEnd = "\r\n";

// Between attempts at the lock: short at first, since a holder keeps it for microseconds.
constexpr std::chrono::milliseconds FirstPause{1};
constexpr std::chrono::milliseconds LongestPause{50};

// Whether a non-empty file's last byte is a line end (CR or LF, as older files may have either).
bool EndsWithLineEnd(const PortableFile& file, std::uint64_t size) {
    char last = 0;
    if (file.ReadByteAt(size - 1, last) != 0)
        return true; // Not readable: append as if it were, rather than fail the whole line.
    return last == '\n' || last == '\r';
}

// Writes `bytes` as a new file `name` in `folder`; `created` says whether the file was made at all.
int WriteNewFile(const PortableFolder& folder, const std::string& name, std::string_view bytes, bool& created) {
    PortableFile file;
    int error = folder.CreateNew(name, FileAccess::Private, file);
    created = error == 0;
    if (error != 0)
        return error;
    error = file.WriteAll(bytes);
    if (const int closed = file.Close(); closed != 0 && error == 0)
        error = closed;
    return error;
}

// Makes the log appear with `firstBytes` already in it: they are written under a hidden name
// that is then linked to the log's name, which fails when another program made the log first.
// Returns 0 when this call made it, EEXIST when it was there, else the reason it could not be made.
int CreateLog(const PortableFolder& folder, std::string_view firstBytes) {
    const std::string name(DataLogFileName);
    const std::string temp = HiddenTempName(name);
    folder.Remove(temp);
    bool created = false;
    int error = WriteNewFile(folder, temp, firstBytes, created);
    if (!created)
        return error;
    if (error == 0)
        error = folder.Link(temp, name);
    folder.Remove(temp);
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)
        return error;

    // A file system without hard links (some SMB servers): created in place. Another program's
    // line could then come before the header in the moment between the two calls.
    error = WriteNewFile(folder, name, firstBytes, created);
    if (created && error != 0)
        folder.Remove(name);
    return error;
}

// Takes a write lock on the whole file. Returns 0 when held, EAGAIN when another
// program still held it after `locking.Wait`, or the reason locks cannot be had at all.
int LockWholeFile(PortableFile& file, const DataLogLocking& locking) {
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds pause = FirstPause;
    for (;;) {
        const int error = file.TryLockWhole();
        if (error != EAGAIN)
            return error;
        if (waited >= locking.Wait)
            return EAGAIN;
        const std::chrono::milliseconds step = std::min(pause, locking.Wait - waited);
        if (locking.Pause)
            locking.Pause(step);
        else
            std::this_thread::sleep_for(step);
        waited += step;
        pause = std::min(pause * 2, LongestPause);
    }
}
std::string SpanText(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0)
        return std::to_string(span.count() / 1000) + " s";
    return std::to_string(span.count()) + " ms";
}

} // namespace

std::string DataLogPath(const std::string& folder) {
    return folder + PathSeparator + std::string(DataLogFileName);
}

WriteResult AppendDataLog(const std::string& folder, const std::string& line, int logStyle,
                          const DataLogLocking& locking) {
    // The caller's text may change while a window's event loop runs during the wait for the lock.
    const std::string text = line;
    PortableFolder opened;
    WriteResult result = OpenDataFolder(folder, opened);
    if (!result.Ok())
        return result;
    // The folder's warning goes with whatever comes of the line.
    const auto fail = [&result](std::string error) {
        result.Error = std::move(error);
        return result;
    };

    const std::string name(DataLogFileName);
    const std::string path = DataLogPath(folder);
    FileInfo status;
    if (opened.StatusOf(name, status) == ENOENT) {
        const std::string header = logStyle == 0 ? std::string(DataLogHeader) + std::string(LineEnd) : std::string();
        if (const int error = CreateLog(opened, header); error != 0 && error != EEXIST)
            return fail(FileErrorText("Cannot create file", path, error));
    }

    PortableFile file;
    if (const int error = opened.OpenForAppend(name, file); error == ELOOP)
        return fail("Cannot open file \"" + path +
                    "\": it is a symbolic link, and the data log is never written through one");
    else if (error != 0)
        return fail(FileErrorText("Cannot open file", path, error));
    if (const int error = file.Status(status); error != 0)
        return fail(FileErrorText("Cannot open file", path, error));
    if (status.Kind != FileKind::Regular)
        return fail("Cannot open file \"" + path + "\": it is not a regular file");
    WriteResult checked = CheckDataFile(path, status, "Cannot open file", "; this line was not written");
    if (!checked.Ok())
        return fail(checked.Error);
    result.Warnings.insert(result.Warnings.end(), checked.Warnings.begin(), checked.Warnings.end());

    if (locking.Lock) {
        const int error = LockWholeFile(file, locking);
        if (error == EAGAIN)
            return fail("Cannot lock file \"" + path + "\": another program has held it for " + SpanText(locking.Wait) +
                        "; this line was not written");
        if (error != 0)
            return fail(FileErrorText("Cannot lock file", path, error) + "; this line was not written");
    }

    // Under the lock the size is the file's own, also where another machine appended last.
    std::uint64_t sizeBefore = 0;
    if (const int error = file.Size(sizeBefore); error != 0)
        return fail(FileErrorText("Cannot open file", path, error));

    std::string bytes;
    if (sizeBefore > 0 && !EndsWithLineEnd(file, sizeBefore))
        bytes += LineEnd;
    bytes += text;
    bytes += LineEnd;

    // One write of the whole text, at the end of whatever the file holds. A write cut short
    // (a full disk) is taken back so that no half line stays behind; the lock keeps everyone
    // else out meanwhile.
    if (const int error = file.WriteAll(bytes); error != 0) {
        const bool takenBack = file.Truncate(sizeBefore) == 0;
        return fail(FileErrorText("Cannot write file", path, error) +
                    (takenBack ? "" : " (the line may be cut short)"));
    }
    // Closing gives back the lock after the data has gone out (NFS writes back on close); a
    // failing close (a full disk on some file systems) is seen.
    if (const int error = file.Close(); error != 0)
        return fail(FileErrorText("Cannot write file", path, error));
    return result;
}
