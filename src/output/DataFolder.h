#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct FileInfo;

inline constexpr std::string_view DataFolderName = "VELUNAR";
inline constexpr std::string_view DataLogFileName = "Data.txt";

class PortableFolder;

// Outcome of writing one of our files: empty when it worked, otherwise one English line
// naming the file and the reason, fit for the log panel or a message box. Warnings are lines
// about what was written anyway (a data folder other accounts may read); they do not stop a write.
struct WriteResult {
    WriteResult() = default;
    // A failure: `return {text}` says what could not be written.
    WriteResult(std::string error) : Error(std::move(error)) {}

    std::string Error;
    std::vector<std::string> Warnings;

    bool Ok() const { return Error.empty(); }
};

// Removes every character of code 32 or less from both ends (bytes of UTF-8 sequences stay).
std::string TrimBlanks(const std::string& text);

// The data path, trimmed, followed by the separator and "VELUNAR".
std::string DataFolderPath(const std::string& dataPath);

// Where the photograph of `cid` is saved: the data folder, the citizen number as stored, ".jpg".
std::string SavedPhotoPath(const std::string& dataPath, const std::string& cid);

// The data folder `folder` opened for writing what is below it (PortableFolder: nothing from the folder down
// is reached through a link). Created when missing (one level, as the data path itself must exist) for its
// owner only, since it holds personal data; an existing folder keeps its mode. Refused, with nothing written
// there, when it is a link or not a folder, or when another account owns it; used, with a warning, when its
// mode lets other accounts read or write it (a folder several counters share).
WriteResult OpenDataFolder(const std::string& folder, PortableFolder& opened);

// The same checks of a data folder that is already there, for what is only tidied in it; nothing is created.
WriteResult CheckDataFolder(const std::string& folder, PortableFolder& opened);

// The checks of a file of ours found in the data folder (an open Data.txt): refused when another account owns
// it, a warning when its mode lets other accounts read or write it. `what` starts the refusal ("Cannot open
// file"), `after` ends it ("; this line was not written").
WriteResult CheckDataFile(const std::string& path, const FileInfo& info, const std::string& what,
                          const std::string& after);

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
