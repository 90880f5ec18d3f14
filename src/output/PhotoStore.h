#pragma once

#include "DataFolder.h"

#include <cstdint>
#include <string>
#include <vector>

// Saves the photograph of `cid` as SavedPhotoPath(dataPath, cid), creating the data folder
// (owner only) when missing and replacing an earlier copy. A new file gets mode 0600; a
// replaced one keeps its mode. On failure (a full disk) no partial file is left and an earlier
// copy stays whole; the result is one line for the log panel. The data folder is opened and checked as
// OpenDataFolder does: a photograph is written only into one that passed. A symbolic link at the photograph's
// name is refused and left as it is: a photograph is never written through a link.
WriteResult SavePhoto(const std::string& dataPath, const std::string& cid, const std::vector<std::uint8_t>& jpeg);

// The same from the temporary photo file that the photo step wrote.
WriteResult SavePhotoFile(const std::string& dataPath, const std::string& cid, const std::string& sourceFile);
