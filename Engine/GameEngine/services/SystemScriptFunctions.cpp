// Per-user registry values, whole text files through the resource
// locations, and opening web addresses (globals).

#include "GameEngine/core/String.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "Platform/win32/KeyStore.h"
#include "Platform/win32/Shell.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// What the shell answers for a started request: any value above 32.
constexpr int32_t kExecuteStarted = 33;
constexpr int32_t kExecuteFailed = -1;

// A registry text as a script value: "true"/"false" as flags, the empty
// text as 0, a text of digits, '-' and '.' as a number (its leading numeric
// part; with a point, read as a fraction), anything else as itself.
int ReturnRegistryText(const ScriptCall& call, const String& text) {
    if (text == "true" || text == "false")
        return call.ReturnBool(text == "true");
    if (text.empty())
        return call.ReturnInteger(0);
    bool numeric = true;
    bool hasPoint = false;
    for (const char c : text) {
        hasPoint = hasPoint || c == '.';
        numeric = numeric && ((c >= '0' && c <= '9') || c == '-' || c == '.');
    }
    if (!numeric)
        return call.ReturnText(text);
    if (hasPoint)
        return call.ReturnNumber(float(std::strtod(text.c_str(), nullptr)));
    return call.ReturnInteger(int64_t(std::strtoll(text.c_str(), nullptr, 10)));
}

// The whole stream of a resource address, up to its first zero byte; empty
// for every failure.
String ReadTextResource(const String& addressText) {
    const ResourceAddress address = ResourceAddress::ConstructFromString(addressText).Resolve();
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindHolding(address);
    if (!location)
        return String();
    Ptr<DataStream> stream;
    location->OpenResource(stream, address.GetResourceName(), kResourceOpenRead, 0);
    if (!stream)
        return String();
    const uint64_t size = stream->GetSize();
    if (size == 0 || size >= UINT32_MAX)
        return String();
    std::vector<char> bytes(size_t(size) + 1, '\0');
    DataStreamCursor cursor(stream);
    cursor.Read(bytes.data(), uint32_t(size));
    return String(bytes.data());
}

void TrimLineEnds(String& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
}

} // namespace

// ---- Registry ------------------------------------------------------------------

SCRIPT_FUNCTION(RegistryKeyExists) { return call.ReturnBool(false); }

// A value that is missing or cannot be read reads as the empty text.
SCRIPT_FUNCTION(RegistryGetValue) {
    const String key = call.ToText(1);
    const String name = call.ToText(2);
    const std::optional<std::string> value = Win32::KeyStore::User().Get(key.c_str(), name.c_str());
    return ReturnRegistryText(call, value ? String(value->c_str()) : String());
}

// A failed write is not reported to the script.
SCRIPT_FUNCTION(RegistrySetValue) {
    const String key = call.ToText(1);
    const String name = call.ToText(2);
    String value;
    switch (call.Kind(3)) {
    case ScriptKind::Boolean:
        value = call.ToBool(3) ? "true" : "false";
        break;
    case ScriptKind::Number:
    case ScriptKind::String:
        value = call.ToText(3);
        break;
    default:
        call.ArgError(3, "not a flag, a number or a text");
        return call.Return();
    }
    Win32::KeyStore::User().Set(key.c_str(), name.c_str(), value.c_str());
    return call.Return();
}

// ---- Files -------------------------------------------------------------------------

SCRIPT_FUNCTION(GetTextFileContents) {
    String text = ReadTextResource(call.ToText(1));
    if (!call.ToBool(2))
        TrimLineEnds(text);
    return call.ReturnText(text);
}

// ---- Shell -------------------------------------------------------------------------

// Execute(file, parameters, verb, directory, show): only a web address is
// opened, with no parameters and the verb "open" or none, and without a
// shell; every other request is refused and reported. The show command has
// no counterpart for the opener and is not read.
SCRIPT_FUNCTION(Execute) {
    const String file = call.ToText(1);
    const String parameters = call.ToText(2);
    const String verb = call.ToText(3);
    const bool openVerb = verb.empty() || verb == "open";
    if (!parameters.empty() || !openVerb || !Win32::IsOpenableURL(file.c_str())) {
        call.Error("only web addresses are opened");
        return call.ReturnInteger(kExecuteFailed);
    }
    if (!Win32::OpenURL(file.c_str())) {
        call.Error("the web address could not be opened");
        return call.ReturnInteger(kExecuteFailed);
    }
    return call.ReturnInteger(kExecuteStarted);
}

SCRIPT_COLLECTION(System,
    SCRIPT_ENTRY(RegistryKeyExists),
    SCRIPT_ENTRY(RegistryGetValue),
    SCRIPT_ENTRY(RegistrySetValue),
    SCRIPT_ENTRY(GetTextFileContents),
    SCRIPT_ENTRY(Execute))
