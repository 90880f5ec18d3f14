#pragma once

#include "DataFolder.h"

#include <chrono>
#include <functional>
#include <string>

// The data log in `folder` (DataFolderPath of the data path).
std::string DataLogPath(const std::string& folder);

// How long an append waits for another program's lock on the log before it gives up.
inline constexpr std::chrono::milliseconds DataLogLockWait{3000};

// How an append waits for the lock. Several counters may share one data folder on a network
// file system, where O_APPEND alone does not keep their lines apart.
struct DataLogLocking {
    std::chrono::milliseconds Wait = DataLogLockWait;
    // Called between attempts with the time to let pass. Empty: the thread sleeps. A window
    // passes one that runs its event loop instead.
    std::function<void(std::chrono::milliseconds)> Pause;
    // Off only to measure what the lock costs (bench/); the program always locks.
    bool Lock = true;
};

// Appends `line` and CR LF to "Data.txt" in `folder`, creating the folder (owner only) and
// the file (mode 0600) when missing. A file created while `logStyle` is 0 starts with the
// header; the file appears with the header already in it, so another program's line can
// never come before it. An existing file that does not end with a line end gets CR LF
// first, so the new line never runs into the last one. The file is only ever appended to:
// earlier lines are not read, and a failure cannot cost them.
//
// The append holds a write lock on the whole file (fcntl on POSIX, which NFS and SMB mounts honour; LockFileEx on
// Windows), waiting at most `locking.Wait` for it. The folder is opened and checked as OpenDataFolder does, and the
// file below it reached only from the folder, never through a link. A "Data.txt" that is a symbolic link (or anything
// but a regular file), or that another account owns, is refused, never written to; one that other accounts may read
// or write is written to with a warning. On failure nothing is written and the result names the file and the reason.
WriteResult AppendDataLog(const std::string& folder, const std::string& line, int logStyle,
                          const DataLogLocking& locking = {});
