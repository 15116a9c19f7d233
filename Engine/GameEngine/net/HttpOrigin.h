#pragma once

// The origin of a web address: its scheme, host and port. Two addresses of
// one origin may share what a request carries (the service's headers, a
// game's own headers, a body); an address of another origin may not.

#include <string>

class String;

struct HttpOrigin {
    std::string mScheme;   // lower-cased
    std::string mHost;     // lower-cased, without the user part
    std::string mPort;     // the scheme's default when the address has none
    bool operator==(const HttpOrigin&) const = default;
};

// False when the address has no scheme or no host.
bool ReadHttpOrigin(const String& url, HttpOrigin& out);
// Both addresses read and of one origin.
bool IsSameHttpOrigin(const String& first, const String& second);
