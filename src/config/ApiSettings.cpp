#include "ApiSettings.h"

#include <algorithm>

using namespace SettingsKey;

namespace {

// A browser's origin never holds a comma, but a client program's Origin header may: written into the list, it
// would read back as two origins nobody answered for. Left out, the clerk is asked again.
std::vector<std::string> Storable(const std::vector<std::string>& origins) {
    std::vector<std::string> kept;
    for (const std::string& origin : origins)
        if (origin.find(',') == std::string::npos)
            kept.push_back(origin);
    return kept;
}

} // namespace

std::vector<std::string> SplitOriginList(std::string_view text) {
    std::vector<std::string> origins;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        const std::size_t first = item.find_first_not_of(" \t");
        const std::size_t last = item.find_last_not_of(" \t");
        if (first != std::string_view::npos) {
            std::string origin(item.substr(first, last - first + 1));
            if (std::find(origins.begin(), origins.end(), origin) == origins.end())
                origins.push_back(std::move(origin));
        }
        start = end + 1;
    }
    return origins;
}

std::string JoinOriginList(const std::vector<std::string>& origins) {
    std::string text;
    for (const std::string& origin : origins) {
        if (!text.empty())
            text += ',';
        text += origin;
    }
    return text;
}

std::vector<std::string> StoredAllowList(const std::vector<std::string>& allow) {
    std::vector<std::string> stored;
    std::size_t length = 0;
    for (const std::string& origin : allow) {
        const std::size_t added = (stored.empty() ? 0 : 1) + origin.size();
        if (length + added > SettingsFile::MaxTextLength)
            break;
        length += added;
        stored.push_back(origin);
    }
    return stored;
}

std::vector<std::string> StoredDenyList(const std::vector<std::string>& deny) {
    std::vector<std::string> stored;
    std::size_t length = 0;
    for (auto it = deny.rbegin(); it != deny.rend() && stored.size() < MaxDeniedOrigins; ++it) {
        const std::size_t added = (stored.empty() ? 0 : 1) + it->size();
        if (length + added > SettingsFile::MaxTextLength)
            break;
        length += added;
        stored.push_back(*it);
    }
    std::reverse(stored.begin(), stored.end());
    return stored;
}

ApiSettings LoadApiSettings(const std::filesystem::path& settingsPath) {
    const SettingsFile file(settingsPath);
    ApiSettings s;
    s.Enabled = file.ReadBool(Api, "ENABLED", false);
    const int port = file.ReadInteger(Api, "PORT", DefaultApiPort);
    s.Port = port >= MinApiPort && port <= MaxApiPort ? port : DefaultApiPort;
    s.Allow = SplitOriginList(file.ReadLongString(Api, "ALLOW"));
    s.Deny = SplitOriginList(file.ReadLongString(Api, "DENY"));
    return s;
}

SaveResult SaveApiSettings(const std::filesystem::path& settingsPath, const ApiSettings& settings) {
    SettingsFile file(settingsPath);
    file.WriteBool(Api, "ENABLED", settings.Enabled);
    const int port = settings.Port >= MinApiPort && settings.Port <= MaxApiPort ? settings.Port : DefaultApiPort;
    file.WriteInteger(Api, "PORT", port);
    file.WriteString(Api, "ALLOW", JoinOriginList(StoredAllowList(Storable(settings.Allow))));
    file.WriteString(Api, "DENY", JoinOriginList(StoredDenyList(Storable(settings.Deny))));
    return file.Save();
}
