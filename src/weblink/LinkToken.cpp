#include "LinkToken.h"

#include <PortableFile.h>

#include <QRandomGenerator>

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& file, const char* what, int error) {
    throw std::system_error(error, std::generic_category(), std::string(what) + " " + file);
}

} // namespace

fs::path LinkTokenPath(const fs::path& settingsPath) {
    return settingsPath.parent_path() / LinkTokenFileName;
}

namespace {

// 256 random bits as 64 hexadecimal digits.
std::string RandomHex() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    std::string text;
    for (const quint32 word : words) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", word);
        text += hex;
    }
    return text;
}

bool IsKeyText(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void WritePrivateText(const fs::path& file, const std::string& token) {
    std::error_code ec;
    if (!file.parent_path().empty())
        fs::create_directories(file.parent_path(), ec);
    // Written whole under a temporary name and moved into place, so a page never reads half a token.
    const std::string temporary = PathText(file) + ".new";
    RemoveFile(temporary);
    PortableFile out;
    if (const int error = PortableFile::CreateNew(temporary, FileAccess::Private, out); error != 0)
        Fail(temporary, "cannot create", error);
    int error = out.WriteAll(token + "\n");
    if (error == 0)
        error = out.Sync();
    if (const int closeError = out.Close(); error == 0)
        error = closeError;
    if (error != 0) {
        RemoveFile(temporary);
        Fail(temporary, "cannot write", error);
    }
    if (const int moveError = MoveIntoPlace(temporary, PathText(file)); moveError != 0) {
        RemoveFile(temporary);
        Fail(PathText(file), "cannot replace", moveError);
    }
}

} // namespace

std::string CreateLinkToken(const fs::path& file) {
    std::string token = RandomHex();
    WritePrivateText(file, token);
    return token;
}

std::string LoadOrCreateExtensionKey(const fs::path& file) {
    PortableFile in;
    if (PortableFile::OpenForReading(PathText(file), in) == 0) {
        char buffer[80];
        std::size_t got = 0;
        const int error = in.Read(buffer, sizeof buffer, got);
        in.Close();
        std::string text(buffer, got);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (error == 0 && IsKeyText(text))
            return text;
    }
    // None yet, or not one of ours: a new key, which the extension must be paired with again.
    std::string key = RandomHex();
    WritePrivateText(file, key);
    return key;
}

bool SameToken(const std::string& given, const std::string& expected) {
    if (given.size() != expected.size() || expected.empty())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}
