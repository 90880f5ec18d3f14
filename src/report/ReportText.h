#pragma once

#include <string>

// `text` as UTF-8 that an XML 1.0 document can hold: a malformed sequence becomes U+FFFD and a control
// character XML forbids is dropped, so no card byte can break the page.
std::string XmlSafeText(const std::string& text);

// Standard base64 with padding.
std::string Base64(const std::string& bytes);

// "image/jpeg", "image/png" or "image/gif" by the file's first bytes; "" for anything else.
std::string PictureMimeType(const std::string& bytes);

// Reads a whole regular file into `bytes`; false with the reason in `error` ("No such file or directory",
// "it is a folder"...). Never throws for a file that cannot be read.
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error);
