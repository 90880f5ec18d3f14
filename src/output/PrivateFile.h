#pragma once

#include "DataFolder.h"

#include <ReplaceFile.h>

#include <string>
#include <string_view>

// Writes `bytes` as the file `path`, readable and writable by its owner alone (0600) whatever
// the umask and whatever mode an earlier file of that name had: it holds personal data. The
// bytes go to a hidden file beside it that is then renamed over the name, so a failed write
// leaves no part of a file and an earlier file whole, and a link at the name is replaced,
// never written through. Returns 0, or the errno of what failed.
int WritePrivateFile(const std::string& path, std::string_view bytes);

// ReplaceFileWith (src/files) for `name` in `folder`, with the hidden file `temp` beside it: nothing is reached
// through a link.
int ReplaceFileIn(const PortableFolder& folder, const std::string& name, const std::string& temp,
                  std::string_view bytes, unsigned mode, bool& opened);
