#pragma once

#include "PortableFile.h"

#include <string>
#include <string_view>

// Writes `bytes` to `temp` (created anew, never followed), gives it `mode`, syncs it and renames it over `path`, so
// that a failed write leaves no part of a file and an earlier file whole, and a link at `path` is replaced, never
// written through. Returns 0 or the errno of what failed, with `temp` removed; `opened` says whether `temp` could
// be created at all.
int ReplaceFileWith(const std::string& path, const std::string& temp, std::string_view bytes, unsigned mode,
                    bool& opened);

// Gives the open `file` its `mode` (again after creation, since the umask can only take bits away), writes `bytes`,
// syncs and closes it. Returns 0 or the errno of the first step that failed.
int WriteAndClose(PortableFile& file, std::string_view bytes, unsigned mode);
