/*
 * Cuts an address into lower-cased scheme, host and port so that two addresses can be compared by
 * origin. An address that does not read is of the same origin as no other, not even itself.
 */
#include "GameEngine/net/HttpOrigin.h"

#include "GameEngine/core/String.h"

#include <cctype>

bool ReadHttpOrigin(const String& url, HttpOrigin& out) {
    std::string text(url.data(), url.size());
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return false;
    out.mScheme = text.substr(0, schemeEnd);
    std::string authority = text.substr(schemeEnd + 3);
    // The path, query and fragment go first, so an '@' or ':' in them is not taken for a user or
    // port mark.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const size_t user = authority.rfind('@');
    if (user != std::string::npos)
        authority.erase(0, user + 1);
    size_t portColon = std::string::npos;
    // A bracketed IPv6 host has colons of its own: in "[::1]:8080" only the colon after the
    // bracket starts the port.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            portColon = close + 1;
        else if (close + 1 != authority.size())
            return false;
    } else {
        portColon = authority.rfind(':');
    }
    out.mHost = authority.substr(0, portColon);
    out.mPort = portColon == std::string::npos ? std::string() : authority.substr(portColon + 1);
    if (out.mPort.empty())
        out.mPort = out.mScheme == "https" ? "443" : out.mScheme == "http" ? "80" : "";
    return !out.mHost.empty();
}

bool IsSameHttpOrigin(const String& first, const String& second) {
    HttpOrigin a, b;
    return ReadHttpOrigin(first, a) && ReadHttpOrigin(second, b) && a == b;
}
