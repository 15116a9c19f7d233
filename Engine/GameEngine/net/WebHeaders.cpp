/*
 * Keeps one locked, process-wide map of standard headers and builds the service addresses from the
 * preferences. AddStandardHeaders fills in what the map lacks and copies it into a request, while
 * SetToken and SetCustomerCohort change single entries between requests. Values are checked for
 * control characters before they are stored, so the copying step needs no check of its own. The
 * address functions do not touch the map: they read the settings afresh on each call.
 */
#include "GameEngine/net/WebHeaders.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/net/HttpOrigin.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/QBPlatform.h"
#include "Platform/win32/Win32.h"

#include <ctime>
#include <string>

namespace {

// How often a thread retries a busy lock before it goes to sleep waiting for it.
constexpr uint32_t kStandardHeaderLockSpinCount = 4000;

// The lock and the map it guards; mHeaders is touched only while mLock is held.
struct StandardHeaderStore {
    Win32::CriticalSection mLock{kStandardHeaderLockSpinCount};
    WebHeaderMap mHeaders;
};

// Made before the first request is built and kept for the process.
StandardHeaderStore& StandardHeaderState() {
    // A function-local static is constructed once even when several threads make the first call
    // together.
    static StandardHeaderStore headers;
    return headers;
}

// Returns a pointer into the preferences, not a copy; null when there are no preferences or the
// key is not found as this type.
template <class T>
const T* FindWebSetting(Symbol key) {
    PropertySet* const preferences = GetPreferences();
    return preferences ? preferences->FindKeyValueAs<T>(key) : nullptr;
}

String LowerCasedText(String text) {
    text.ToLower();
    return text;
}

String HeaderProjectName() {
    const String* const name = FindWebSetting<String>(SettingKeys::kProjectName);
    return name ? *name : String();
}

String HeaderPlatformName() {
    String name;
    QBPlatform::GetOrDefaults().GetPlatformName(name);
    return name;
}

String HeaderMachineId() {
    String id;
    QBPlatform::GetOrDefaults().GetMachineID(id);
    return id;
}

String HeaderMachineUser() {
    String id;
    QBPlatform::GetOrDefaults().GetUserID(id);
    return id;
}

// A line break or other control character would end the header line and
// start another on the wire.
bool IsSafeHeaderValue(const String& value) {
    for (const char c : value) {
        // Compared as unsigned, so UTF-8 bytes from 0x80 up are not mistaken for control
        // characters. A tab is allowed, while a value such as "a\r\nb" is refused at its carriage
        // return.
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

// For values that no caller hands in and could be told about: a bad one becomes empty instead of
// being reported.
String SafeHeaderValue(String value) {
    return IsSafeHeaderValue(value) ? value : String();
}

bool SetOrRemoveStandardHeader(const char* header, const String& value) {
    const bool bSafe = IsSafeHeaderValue(value);
    StandardHeaderStore& standard = StandardHeaderState();
    Win32::ScopedLock lock(standard.mLock);
    // A refused value also removes the old one, so an earlier token is not sent on in its place.
    // An empty value removes the header as well but still returns true.
    if (value.empty() || !bSafe)
        standard.mHeaders.erase(String(header));
    else
        standard.mHeaders[String(header)] = value;
    return bSafe;
}

String BaseAddress() {
    const String* const setBase = FindWebSetting<String>(Symbol(WebHeaders::kBaseAddressKey));
    // A setting that is present but empty is used as it is; the default applies only when the
    // setting is absent.
    return setBase ? *setBase : String(WebHeaders::kDefaultBaseAddress);
}

} // namespace

void WebHeaders::AddStandardHeaders(WebHeaderMap& request) {
    using namespace WebService;
    StandardHeaderStore& standard = StandardHeaderState();
    Win32::ScopedLock lock(standard.mLock);
    WebHeaderMap& headers = standard.mHeaders;
    // An empty result is stored as well, so a value is asked for once and not again for each
    // request. The value function runs only when its header is missing.
    const auto fillMissing = [&headers](const char* name, String (*value)()) {
        if (headers.find(String(name)) == headers.end())
            headers[String(name)] = SafeHeaderValue(value());
    };
    fillMissing(kHeaderGame, [] { return LowerCasedText(HeaderProjectName()); });
    fillMissing(kHeaderPlatform, [] { return LowerCasedText(HeaderPlatformName()); });
    fillMissing(kHeaderApplicationVersion, [] { return String(kApplicationVersion); });
    // Decimal without the scratch heap, which a worker thread may lack.
    fillMissing(kHeaderRequestTime, [] { return String(std::to_string(int64_t(std::time(nullptr))).c_str()); });
    // While a token is stored, neither of the machine headers is added.
    if (headers.find(String(kHeaderToken)) == headers.end()) {
        fillMissing(kHeaderMachineId, &HeaderMachineId);
        fillMissing(kHeaderMachineUser, &HeaderMachineUser);
    }
    // try_emplace leaves an entry that the request already has unchanged.
    for (const auto& [name, value] : headers)
        request.try_emplace(name, value);
}

bool WebHeaders::SetToken(const String& token) { return SetOrRemoveStandardHeader(WebService::kHeaderToken, token); }

bool WebHeaders::SetCustomerCohort(const String& cohort) {
    return SetOrRemoveStandardHeader(WebService::kHeaderCustomerCohort, cohort);
}

bool WebHeaders::HasToken() {
    StandardHeaderStore& standard = StandardHeaderState();
    Win32::ScopedLock lock(standard.mLock);
    // Being present is enough of a test, since SetToken removes the header instead of storing an
    // empty token.
    return standard.mHeaders.find(String(WebService::kHeaderToken)) != standard.mHeaders.end();
}

void WebHeaders::Clear() {
    StandardHeaderStore& standard = StandardHeaderState();
    Win32::ScopedLock lock(standard.mLock);
    // The next AddStandardHeaders fills the map again, with a new request time.
    standard.mHeaders.clear();
}

String WebHeaders::GetItemKey(const WebHeaderMap& headers) {
    const auto found = headers.find(String(WebService::kHeaderItemKey));
    return found != headers.end() ? found->second : String();
}

const char* WebHeaders::GetServiceName(WebServiceKind kind) {
    const int32_t index = int32_t(kind);
    // The range check also covers numbers cast to the enum from outside it, negative ones
    // included, so the table is not read out of bounds.
    return index >= 0 && index < WebService::kServiceCount ? WebService::kServiceNames[index]
                                                           : WebService::kUnknownServiceName;
}

bool WebHeaders::BuildServiceURL(WebServiceKind kind, String& out) {
    out.clear();
    const String base = BaseAddress();
    if (base.empty())
        return false;

    const char* const name = GetServiceName(kind);
    int32_t version = kDefaultApiVersion;
    // A service without an entry in the version map, or a missing map, falls back to
    // kDefaultApiVersion.
    if (const auto* versions = FindWebSetting<Map<String, int32_t, std::less<String>>>(Symbol(kApiVersionsKey))) {
        const auto found = versions->find(String(name));
        if (found != versions->end())
            version = found->second;
    }
    out = base;
    // With a base of "B" and version 3 set for "auth" this gives "B/3/auth/"; with no version set
    // it gives "B/1/auth/".
    out.append("/").append(String::FromInt(version)).append("/").append(name).append("/");
    return true;
}

bool WebHeaders::HasBaseAddress() { return !BaseAddress().empty(); }

bool WebHeaders::IsServiceAddress(const String& url) { return IsSameHttpOrigin(BaseAddress(), url); }
