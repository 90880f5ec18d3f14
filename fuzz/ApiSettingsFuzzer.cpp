// libFuzzer target: the settings file's [API] section, and the origins the web link stores in it. The
// bytes before the first NUL are the settings file (an input without a NUL is all file); the rest are
// origins as clients send them in their Origin header, one per NUL-separated piece, each of which the
// clerk answered. Every file must load into a port within its range and lists of trimmed, distinct
// origins; what is loaded, saved and loaded again must be equal, a second save the same bytes; and what
// the link stores (the lists as it keeps them, normalised, with the clerk's answers) must read back as
// normalised origins it stored, none lost and none that it did not store. Any exception, a broken
// invariant, a crash or a sanitizer report is a finding.
#include "ApiSettings.h"
#include "Finding.h"
#include "LinkOrigin.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

const char* const FuzzTargetName = "api";

namespace {

// A folder of this process's own, gone when it ends; in memory where there is a tmpfs, since every save
// syncs its file to the disk.
const fs::path& WorkFolder() {
    static const fs::path folder = [] {
        std::error_code error;
        const fs::path root = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path made = root / ("velunar-api-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(WorkFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Require(static_cast<bool>(out), "the input could not be written as a settings file");
}

bool Same(const ApiSettings& a, const ApiSettings& b) {
    return a.Enabled == b.Enabled && a.Port == b.Port && a.Allow == b.Allow && a.Deny == b.Deny;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

void CheckList(const std::vector<std::string>& list, const char* name) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string& origin = list[i];
        if (origin.empty())
            Finding(std::string(name) + " holds an empty origin");
        if (origin.find(',') != std::string::npos)
            Finding(std::string(name) + " holds an origin with a comma: " + origin);
        if (origin.find_first_of(" \t") == 0 || origin.find_last_of(" \t") == origin.size() - 1)
            Finding(std::string(name) + " holds an origin with blanks around it: \"" + origin + "\"");
        if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i), origin) !=
            list.begin() + static_cast<std::ptrdiff_t>(i))
            Finding(std::string(name) + " holds an origin twice: " + origin);
        const std::string normalized = NormalizeOrigin(origin);
        if (NormalizeOrigin(normalized) != normalized)
            Finding("normalising an origin twice changes it: \"" + origin + "\"");
    }
}

void CheckLoaded(const ApiSettings& s) {
    Require(s.Port >= MinApiPort && s.Port <= MaxApiPort, "the port is outside its range");
    CheckList(s.Allow, "ALLOW");
    CheckList(s.Deny, "DENY");
}

// What an HTTP request head can carry as a header's value: no control character but the tab.
bool IsHeaderValue(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

// The lists as the link keeps them, stored and read back: each origin it keeps (but one that cannot be
// stored, with a comma) must come back, nothing it did not keep may, and all come back normalised.
void CheckStored(const fs::path& file, const std::vector<std::string>& kept, const std::vector<std::string>& back,
                 const char* name) {
    for (const std::string& origin : back) {
        if (NormalizeOrigin(origin) != origin)
            Finding(std::string(name) + " read back an origin that is not normalised: \"" + origin + "\"");
        if (!Contains(kept, origin))
            Finding(std::string(name) + " read back an origin the link never kept: \"" + origin + "\"\n" +
                    ReadAll(file));
    }
    for (const std::string& origin : kept) {
        if (!origin.empty() && origin.find(',') == std::string::npos && !Contains(back, origin))
            Finding(std::string(name) + " lost the origin \"" + origin + "\"\n" + ReadAll(file));
    }
}

void Run(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, '\0', size);
    const std::size_t fileLength =
        nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    std::vector<std::string> clients;
    for (std::size_t at = fileLength + 1; at <= size; ++at) {
        const char* end = static_cast<const char*>(std::memchr(text + at, '\0', size - at));
        const std::size_t length = end == nullptr ? size - at : static_cast<std::size_t>(end - (text + at));
        clients.emplace_back(text + at, length);
        at += length;
    }

    const fs::path file = WorkFolder() / "velunar.INI";
    WriteAll(file, std::string(text, fileLength));
    const ApiSettings loaded = LoadApiSettings(file);
    CheckLoaded(loaded);

    Require(static_cast<bool>(SaveApiSettings(file, loaded)), "SaveApiSettings failed on a writable file");
    const ApiSettings again = LoadApiSettings(file);
    if (!Same(loaded, again))
        Finding("[API] read back differently from what was written");
    const std::string firstBytes = ReadAll(file);
    Require(static_cast<bool>(SaveApiSettings(file, again)), "SaveApiSettings failed on a writable file");
    if (ReadAll(file) != firstBytes)
        Finding("a second save of what was read back wrote other bytes");

    // The link keeps the lists normalised, and each answer of the clerk's under its normalised origin; the
    // answers alternate, allow first.
    ApiSettings kept = loaded;
    for (std::string& origin : kept.Allow)
        origin = NormalizeOrigin(origin);
    for (std::string& origin : kept.Deny)
        origin = NormalizeOrigin(origin);
    bool allow = true;
    for (const std::string& client : clients) {
        const std::string origin = NormalizeOrigin(client);
        if (origin.empty() || !IsHeaderValue(client))
            continue; // no Origin, or a head the link refuses before it reads one
        auto& to = allow ? kept.Allow : kept.Deny;
        auto& from = allow ? kept.Deny : kept.Allow;
        from.erase(std::remove(from.begin(), from.end(), origin), from.end());
        if (!Contains(to, origin))
            to.push_back(origin);
        allow = !allow;
    }
    Require(static_cast<bool>(SaveApiSettings(file, kept)), "SaveApiSettings failed on a writable file");
    const ApiSettings stored = LoadApiSettings(file);
    CheckLoaded(stored);
    CheckStored(file, kept.Allow, stored.Allow, "ALLOW");
    CheckStored(file, kept.Deny, stored.Deny, "DENY");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return RunGuarded([&] { Run(data, size); });
}
