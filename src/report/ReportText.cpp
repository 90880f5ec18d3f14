#include "ReportText.h"

#include <PortableFile.h>

#include <cstdint>

namespace {

constexpr const char* Replacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i` (1 to 4) and its code point, or 0 when malformed.
std::size_t DecodeUtf8(const std::string& text, std::size_t i, std::uint32_t& codePoint) {
    const auto byte = [&text](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool IsXmlCharacter(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

} // namespace

std::string XmlSafeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text, i, codePoint);
        if (length == 0) {
            out += Replacement;
            ++i;
            continue;
        }
        if (IsXmlCharacter(codePoint))
            out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string Base64(const std::string& bytes) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        out += Alphabet[(n >> 18) & 63];
        out += Alphabet[(n >> 12) & 63];
        out += Alphabet[(n >> 6) & 63];
        out += Alphabet[n & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        out += Alphabet[(n >> 18) & 63];
        out += Alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string PictureMimeType(const std::string& bytes) {
    if (bytes.rfind("\xFF\xD8\xFF", 0) == 0)
        return "image/jpeg";
    if (bytes.rfind("\x89PNG\r\n\x1A\n", 0) == 0)
        return "image/png";
    if (bytes.rfind("GIF87a", 0) == 0 || bytes.rfind("GIF89a", 0) == 0)
        return "image/gif";
    return "";
}

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error) {
    bytes.clear();
    // A folder is named as such; Windows does not even open one as a file.
    const auto folderOr = [&path](const std::string& reason) {
        FileInfo info;
        return FileStatus(path, true, info) == 0 && info.Kind == FileKind::Folder ? std::string("it is a folder")
                                                                                  : reason;
    };
    PortableFile file;
    if (const int openError = PortableFile::OpenForReading(path, file); openError != 0) {
        error = folderOr(FileErrorReason(openError));
        return false;
    }
    bool regular = false;
    if (file.IsRegular(regular) != 0 || !regular) {
        error = folderOr("it is not a regular file");
        return false;
    }
    char buffer[65536];
    for (;;) {
        std::size_t got = 0;
        if (const int readError = file.Read(buffer, sizeof buffer, got); readError != 0) {
            error = FileErrorReason(readError);
            return false;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return true;
}
