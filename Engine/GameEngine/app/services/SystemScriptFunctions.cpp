// Per-user registry values, whole text files through the resource
// locations, and opening web addresses (globals).

#include "GameEngine/core/String.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/win32/KeyStore.h"
#include "Platform/win32/Shell.h"

#include <lua.hpp>

#include <cstdlib>
#include <optional>
#include <vector>

LEGACY_SCRIPT_COLLECTION(System)

namespace {

// What the shell answers for a started request: any value above 32.
constexpr int32_t kExecuteStarted = 33;
constexpr int32_t kExecuteFailed = -1;

// A registry text as a script value: "true"/"false" as flags, the empty
// text as 0, a text of digits, '-' and '.' as a number (its leading numeric
// part; with a point, read as a fraction), anything else as itself.
void PushRegistryText(lua_State* L, const String& text) {
    if (text == "true" || text == "false") {
        lua_pushboolean(L, text == "true");
        return;
    }
    if (text.empty()) {
        lua_pushinteger(L, 0);
        return;
    }
    bool numeric = true;
    bool hasPoint = false;
    for (const char c : text) {
        hasPoint = hasPoint || c == '.';
        numeric = numeric && ((c >= '0' && c <= '9') || c == '-' || c == '.');
    }
    if (!numeric)
        ScriptManager::PushText(L, text);
    else if (hasPoint)
        lua_pushnumber(L, lua_Number(std::strtod(text.c_str(), nullptr)));
    else
        lua_pushinteger(L, lua_Integer(std::strtoll(text.c_str(), nullptr, 10)));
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

LEGACY_SCRIPT_FUNCTION(System, RegistryKeyExists) {
    lua_settop(L, 0);
    lua_pushboolean(L, false);
    return 1;
}

// A value that is missing or cannot be read reads as the empty text.
LEGACY_SCRIPT_FUNCTION(System, RegistryGetValue) {
    const String key = ScriptManager::GetText(L, 1);
    const String name = ScriptManager::GetText(L, 2);
    lua_settop(L, 0);
    const std::optional<std::string> value = Win32::KeyStore::User().Get(key.c_str(), name.c_str());
    PushRegistryText(L, value ? String(value->c_str()) : String());
    return 1;
}

// A failed write is not reported to the script.
LEGACY_SCRIPT_FUNCTION(System, RegistrySetValue) {
    const String key = ScriptManager::GetText(L, 1);
    const String name = ScriptManager::GetText(L, 2);
    String value;
    switch (lua_type(L, 3)) {
    case LUA_TBOOLEAN:
        value = lua_toboolean(L, 3) ? "true" : "false";
        break;
    case LUA_TNUMBER:
    case LUA_TSTRING:
        value = ScriptManager::GetText(L, 3);
        break;
    default:
        ScriptManager::ReportScriptError(L, "argument 3 is not a flag, a number or a text");
        lua_settop(L, 0);
        return 0;
    }
    lua_settop(L, 0);
    Win32::KeyStore::User().Set(key.c_str(), name.c_str(), value.c_str());
    return 0;
}

// ---- Files -------------------------------------------------------------------------

LEGACY_SCRIPT_FUNCTION(System, GetTextFileContents) {
    const String address = ScriptManager::GetText(L, 1);
    const bool keepLineEnds = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    String text = ReadTextResource(address);
    if (!keepLineEnds)
        TrimLineEnds(text);
    ScriptManager::PushText(L, text);
    return 1;
}

// ---- Shell -------------------------------------------------------------------------

// Execute(file, parameters, verb, directory, show): only a web address is
// opened, with no parameters and the verb "open" or none, and without a
// shell; every other request is refused and reported. The show command has
// no counterpart for the opener and is not read.
LEGACY_SCRIPT_FUNCTION(System, Execute) {
    const String file = ScriptManager::GetText(L, 1);
    const String parameters = ScriptManager::GetText(L, 2);
    const String verb = ScriptManager::GetText(L, 3);
    const bool openVerb = verb.empty() || verb == "open";
    if (!parameters.empty() || !openVerb || !Win32::IsOpenableURL(file.c_str())) {
        ScriptManager::ReportScriptError(L, "only web addresses are opened");
        lua_settop(L, 0);
        lua_pushinteger(L, kExecuteFailed);
        return 1;
    }
    lua_settop(L, 0);
    if (!Win32::OpenURL(file.c_str())) {
        ScriptManager::ReportScriptError(L, "the web address could not be opened");
        lua_pushinteger(L, kExecuteFailed);
        return 1;
    }
    lua_pushinteger(L, kExecuteStarted);
    return 1;
}
