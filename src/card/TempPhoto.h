#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// The temporary photograph that the display shows, printing loads and saving copies. It lives
// in a folder that only the current user can enter, so that nobody can plant a link at its fixed
// name: the runtime folder ($XDG_RUNTIME_DIR) when it is ours and private, else a folder of our
// own under the system's temporary folder, created with mode 0700 and checked on every use.

inline constexpr const char* TempPhotoName = "VELUNAR_tmp.jpg";

// The private folder, created when missing. Throws std::system_error when no safe folder can be
// had (the fallback folder exists but is a link, not ours, or open to others).
std::filesystem::path TempPhotoFolder();

// TempPhotoFolder() followed by "VELUNAR_tmp.jpg". Throws as TempPhotoFolder does.
std::filesystem::path PhotoFileName();

// Replaces `file` with `bytes` (mode 0600): written to a new file beside it and renamed over it,
// so a link at the name is replaced, never followed, and readers never see half a photo.
// Throws std::system_error naming the file when it cannot be written.
void WriteTempPhoto(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// WriteTempPhoto into PhotoFileName(); returns the path written.
std::filesystem::path SaveTempPhoto(const std::vector<std::uint8_t>& bytes);

// Removes the temporary photograph (a link there is removed, not its target). Creates no folder.
// True when no photo is left behind; false when one exists and could not be removed.
bool DeleteTempPhoto();
