#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

inline constexpr std::string_view DataFolderName = "VELUNAR";
inline constexpr std::string_view DataLogFileName = "Data.txt";

// Outcome of writing one of our files: empty when it worked, otherwise one English line
// naming the file and the reason, fit for the log panel or a message box.
struct WriteResult {
    std::string Error;

    bool Ok() const { return Error.empty(); }
};

// Removes every character of code 32 or less from both ends (bytes of UTF-8 sequences stay).
std::string TrimBlanks(const std::string& text);

// The data path, trimmed, followed by the separator and "VELUNAR".
std::string DataFolderPath(const std::string& dataPath);

// Where the photograph of `cid` is saved: the data folder, the citizen number as stored, ".jpg".
std::string SavedPhotoPath(const std::string& dataPath, const std::string& cid);

// Creates `folder` (one level, as the data path itself must exist) readable by its owner
// only, since it holds personal data. An existing folder is left as it is.
WriteResult EnsureDataFolder(const std::string& folder);

// The hidden name under which `name` is written in the data folder before it takes its own name:
// "." name "." host "." process ".tmp". Counters that share a data folder never pick the same one.
std::string HiddenTempName(const std::string& name);

// A hidden temporary file older than this is a leftover whichever machine wrote it: writing
// one takes milliseconds.
inline constexpr std::chrono::hours LeftoverTempAge{1};

// Removes what a crash left behind in the data folder `folder`: the hidden temporary files
// of photographs and of the log (HiddenTempName). Those of this machine go once the process
// that wrote them is gone; those of other machines sharing the folder, which may be writing
// one at this moment, once they are LeftoverTempAge old. Nothing else is touched. Returns the
// names removed.
std::vector<std::string> RemoveLeftoverTempFiles(const std::string& folder);

// "<what> \"<path>\": <reason of errno>".
std::string FileErrorText(const std::string& what, const std::string& path, int errorNumber);
