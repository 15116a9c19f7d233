#pragma once

// Route texts of the web stand-in for the synced file system and cloud sync
// session tests.

#include <string>

namespace SyncFsRoutes {

// The text as the inside of a JSON string.
inline std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A route that answers `body`; `extra` adds members to the route object.
inline std::string BodyRoute(const std::string& path, const std::string& body, const std::string& extra = "") {
    return "\"" + path + "\": {\"body\": \"" + Escape(body) + "\"" + extra + "}";
}

} // namespace SyncFsRoutes
