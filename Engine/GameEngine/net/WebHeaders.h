#pragma once

// The standard headers of requests to the web service and the services'
// addresses. One process-wide map of "X-QBN-" headers (the game, the
// platform, the application version, the time they were first built, and
// the account token or, while there is none, the machine's identity) is
// copied into every request; headers the caller set itself win. The map
// fills on the first request built and keeps its values, the request time
// included, until Clear empties it at shutdown.
//
// Any thread. Every read and change of the map runs under one lock.

#include "GameEngine/net/WebServiceInterface.h"

#include <functional>

class String;
template <class K, class V, class Less>
class Map;

using WebHeaderMap = Map<String, String, std::less<String>>;

class WebHeaders {
public:
    // Settings read through the preferences and their parents; the game's
    // name comes from the project key "Project Name".
    static constexpr const char kBaseAddressKey[] = "Quobrine API URL";
    static constexpr const char kApiVersionsKey[] = "Quobrine Resource API Version";  // Map<String,int>
    // This build knows no web service: without the setting no address is
    // built and no service request leaves the engine.
    static constexpr const char kDefaultBaseAddress[] = "";
    static constexpr int32_t kDefaultApiVersion = 1;

    // Fills the standard headers that are missing, then copies each into
    // the request unless the request already has one of that name. A value
    // from the settings or the platform with a control character in it is
    // sent empty.
    static void AddStandardHeaders(WebHeaderMap& request);

    // A non-empty text becomes the header's value; an empty one removes it.
    // A text with a line break or another control character is refused:
    // false, and the header is removed.
    static bool SetToken(const String& token);
    static bool SetCustomerCohort(const String& cohort);
    static bool HasToken();
    // Removes every standard header.
    static void Clear();

    // The value of "X-QBN-itemKey" in an answer's headers, or empty.
    static String GetItemKey(const WebHeaderMap& headers);

    // "auth", "bulkresource", "tool", "cloudsync", "synchfs"; "unknown" for
    // any other number.
    static const char* GetServiceName(WebServiceKind kind);
    // base "/" version "/" name "/". False, with `out` empty, when the base
    // address is empty (WebService::kNoBaseAddressError).
    static bool BuildServiceURL(WebServiceKind kind, String& out);

    // Whether a base address is set.
    static bool HasBaseAddress();
    // Whether the address has the scheme, host and port of the base address
    // (scheme and host in any case; a missing port is the scheme's default).
    // The standard headers, the token among them, go to no other address.
    // False without a base address.
    static bool IsServiceAddress(const String& url);
};
