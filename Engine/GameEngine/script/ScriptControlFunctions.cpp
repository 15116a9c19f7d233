// Script control, type names, symbols, hashes and script enumerations
// (globals).

#include "GameEngine/core/Base64.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/script/HarrowellHash.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <cinttypes>
#include <cstdio>
#include <vector>

LEGACY_SCRIPT_COLLECTION(ScriptControl)

namespace {

int PushUnsigned(lua_State* L, uint64_t value) {
    char text[Symbol::kCrcTextSlotSize];
    std::snprintf(text, sizeof(text), "%" PRIu64, value);
    lua_pushstring(L, text);
    return 1;
}

int DigitValue(char c, uint32_t base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value >= 0 && uint32_t(value) < base ? value : -1;
}

// An unsigned 64-bit number in `base`: leading white space skipped, reading
// stops at the first character that is no digit; no digit gives 0 and a
// value beyond 64 bits the largest one. Base 16 takes an optional "0x".
uint64_t ReadUnsigned(const String& text, uint32_t base) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (base == 16 && at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        at + 2 < text.size() && DigitValue(text[at + 2], base) >= 0)
        at += 2;
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0)
            break;
        if (value > (UINT64_MAX - uint64_t(digit)) / base)
            return UINT64_MAX;
        value = value * base + uint64_t(digit);
    }
    return value;
}

// Arguments from `first` on as texts.
std::vector<String> TextArguments(lua_State* L, int first) {
    std::vector<String> texts;
    for (int index = first; index <= lua_gettop(L); ++index)
        texts.push_back(ScriptManager::GetText(L, index));
    return texts;
}

} // namespace

// ---- Script control ----------------------------------------------------------

LEGACY_SCRIPT_FUNCTION(ScriptControl, LoadScript) {
    const String name = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    ScriptManager::SetNextScript(name, false);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, DoLoad) {
    const String name = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    ScriptManager::RunScriptFile(name);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, DoString) {
    const String code = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    const std::vector<String> results = ScriptManager::ExecuteText(code);
    lua_settop(L, 0);
    luaL_checkstack(L, int(results.size()), nullptr);
    for (const String& result : results)
        ScriptManager::PushText(L, result);
    return int(results.size());
}

// The arguments come back ahead of the name.
LEGACY_SCRIPT_FUNCTION(ScriptControl, ScriptManagerGetCurrentScriptName) {
    ScriptManager::PushText(L, ScriptManager::GetCurrentScriptName());
    return lua_gettop(L);
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, ScriptManagerSetCurrentScriptName) {
    const String name = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    ScriptManager::SetCurrentScriptName(name);
    return 0;
}

// ---- Values and types ----------------------------------------------------------

LEGACY_SCRIPT_FUNCTION(ScriptControl, TypeName) {
    String name;
    if (lua_gettop(L) >= 1) {
        const Ptr<ScriptObject> object =
            ScriptManager::IsScriptObjectValue(L, 1) ? ScriptManager::GetScriptObject(L, 1, true) : nullptr;
        name = object ? object->GetTypeName() : String(lua_typename(L, lua_type(L, 1)));
    }
    return ScriptManager::ReturnText(L, name);
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, IsScriptObject) {
    const bool isObject = ScriptManager::IsScriptObjectValue(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, isObject);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, ValidateK3Object) {
    const bool valid = ScriptManager::GetScriptObject(L, 1, false) != nullptr;
    lua_settop(L, 0);
    lua_pushboolean(L, valid);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, Color) {
    const int count = lua_gettop(L);
    const ::Color color(float(lua_tonumberx(L, 1, nullptr)), float(lua_tonumberx(L, 2, nullptr)),
                        float(lua_tonumberx(L, 3, nullptr)), count < 4 ? 1.0f : float(lua_tonumberx(L, 4, nullptr)));
    lua_settop(L, 0);
    ScriptManager::PushColor(L, color);
    return 1;
}

// The first declaration of a name wins; later lists change nothing.
LEGACY_SCRIPT_FUNCTION(ScriptControl, ScriptEnumSetValues) {
    const String name = ScriptManager::GetText(L, 1);
    const std::vector<String> values = TextArguments(L, 2);
    lua_settop(L, 0);
    ScriptEnum::Declare(name, values);
    return 0;
}

// ---- Symbols and numbers in text --------------------------------------------------

LEGACY_SCRIPT_FUNCTION(ScriptControl, StringToSymbol) {
    const Symbol symbol(ScriptManager::GetText(L, 1));
    lua_settop(L, 0);
    ScriptManager::PushSymbol(L, symbol);
    return 1;
}

// A Symbol keeps no text.
LEGACY_SCRIPT_FUNCTION(ScriptControl, SymbolToString) {
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, SymbolToCRC) {
    const Symbol symbol = ScriptManager::GetSymbol(L, 1);
    lua_settop(L, 0);
    return PushUnsigned(L, symbol.GetCRC());
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, CRCToSymbol) {
    const uint64_t crc = ReadUnsigned(ScriptManager::GetText(L, 1), 10);
    lua_settop(L, 0);
    ScriptManager::PushSymbol(L, Symbol::FromCrc(crc));
    return 1;
}

// Eight decoded bytes, most significant first, are a Symbol; anything else nil.
LEGACY_SCRIPT_FUNCTION(ScriptControl, Base64ToSymbol) {
    const String text = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    uint32_t length = 0;
    uint8_t* const bytes = Base64Decode(text.data(), uint32_t(text.size()), &length);
    if (bytes && length == 8) {
        uint64_t crc = 0;
        for (uint32_t i = 0; i < length; ++i)
            crc = (crc << 8) | bytes[i];
        ScriptManager::PushSymbol(L, Symbol::FromCrc(crc));
    } else {
        lua_pushnil(L);
    }
    EngineHeap::Free(bytes);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, Hex64ToDec) {
    const uint64_t value = ReadUnsigned(ScriptManager::GetText(L, 1), 16);
    lua_settop(L, 0);
    return PushUnsigned(L, value);
}

// The CRC-32 of the four texts as one, as a signed number.
LEGACY_SCRIPT_FUNCTION(ScriptControl, gic) {
    uint32_t crc = 0;
    for (int index = 1; index <= 4; ++index) {
        const String text = ScriptManager::GetText(L, index);
        crc = Crc32(crc, text.data(), text.size());
    }
    lua_settop(L, 0);
    lua_pushnumber(L, lua_Number(int32_t(crc)));
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ScriptControl, HarrowellHashString) {
    return ScriptManager::ReturnText(L, HarrowellHash::HashString(ScriptManager::GetText(L, 1)));
}

// ---- Developer utilities: they serve no game and hand their arguments back ----

LEGACY_SCRIPT_FUNCTION(ScriptControl, VantleFunc) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(ScriptControl, VantleFunc2) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(ScriptControl, VantleFunc3) { return lua_gettop(L); }
