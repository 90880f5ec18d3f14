#pragma once

#include <filesystem>
#include <string>

inline constexpr const char* LinkTokenFileName = "velunar-api.token";

// The token file sits beside the settings file: whoever may read the settings may use the link.
std::filesystem::path LinkTokenPath(const std::filesystem::path& settingsPath);

// Writes a new random token (64 hexadecimal digits) to `file`, readable by the user alone (0600): written
// to a new file beside it and renamed over it, so a link planted at the name is replaced, never followed.
// Returns the token. Throws std::system_error naming the file when it cannot be written.
std::string CreateLinkToken(const std::filesystem::path& file);

// Compares in time that does not depend on where the texts differ.
bool SameToken(const std::string& given, const std::string& expected);

inline constexpr const char* ExtensionKeyFileName = "velunar-extension.key";

// The key the program shares with the browser extension it was allowed for, so that the extension can tell
// this program from another one answering on the port. Kept beside the settings file (0600) across starts:
// read from `file` when it holds one, otherwise a new one is written there as a token is. Throws
// std::system_error naming the file when it cannot be written.
std::string LoadOrCreateExtensionKey(const std::filesystem::path& file);
