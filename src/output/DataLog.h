#pragma once

#include "DataFolder.h"

#include <string>

// The data log in `folder` (DataFolderPath of the data path).
std::string DataLogPath(const std::string& folder);

// Appends `line` and CR LF to "Data.txt" in `folder`, creating the folder (owner only) and
// the file (mode 0600) when missing. A file created while `logStyle` is 0 starts with the
// header. An existing file that does not end with a line end gets CR LF first, so the new
// line never runs into the last one. The file is only ever appended to: earlier lines are
// not read, and a failure cannot cost them. On failure nothing is written and the result
// names the file and the reason.
WriteResult AppendDataLog(const std::string& folder, const std::string& line, int logStyle);
