// Text for scripts: path parts, name comparison by Symbol, UTF-8 length and
// cut by character; and the debug and database calls of development and
// tool builds, which do nothing here.

#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

namespace {

// Bytes of the character that starts with `lead`; a continuation or invalid
// lead byte is a character of its own. The following bytes are not examined.
size_t CharacterLength(uint8_t lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// The byte offset after `count` characters, or the text's size when it has
// no more; `characters` gets how many were stepped over.
size_t StepCharacters(const String& text, int64_t count, int64_t& characters) {
    size_t position = 0;
    characters = 0;
    while (position < text.size() && characters < count) {
        position += CharacterLength(uint8_t(text[position]));
        ++characters;
    }
    return position < text.size() ? position : text.size();
}

} // namespace

LEGACY_SCRIPT_COLLECTION(Text)

LEGACY_SCRIPT_FUNCTION(Text, StringPath) { return ScriptManager::ReturnText(L, ScriptManager::GetText(L, 1).GetDirectory()); }

LEGACY_SCRIPT_FUNCTION(Text, StringFilename) {
    return ScriptManager::ReturnText(L, ScriptManager::GetText(L, 1).GetFileName());
}

LEGACY_SCRIPT_FUNCTION(Text, SymbolCompare) {
    return ScriptManager::ReturnBool(L, ScriptManager::GetSymbol(L, 1) == ScriptManager::GetSymbol(L, 2));
}

LEGACY_SCRIPT_FUNCTION(Text, SymbolStringCompare) {
    const Symbol a = ScriptManager::GetSymbol(L, 1);
    return ScriptManager::ReturnBool(L, a == Symbol(ScriptManager::GetText(L, 2).c_str()));
}

LEGACY_SCRIPT_FUNCTION(Text, UTF8Length) {
    int64_t characters = 0;
    StepCharacters(ScriptManager::GetText(L, 1), INT64_MAX, characters);
    lua_settop(L, 0);
    lua_pushinteger(L, lua_Integer(characters));
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Text, UTF8Truncate) {
    const String text = ScriptManager::GetText(L, 1);
    const int64_t count = ScriptManager::GetInt64(L, 2);
    int64_t characters = 0;
    const size_t end = StepCharacters(text, count, characters);
    return ScriptManager::ReturnText(L, String(text.data(), end));
}

LEGACY_SCRIPT_FUNCTION(Text, Trace) { return ScriptManager::ReturnNothing(L); }

// The arguments come back to the caller.
LEGACY_SCRIPT_FUNCTION(Text, BreakIntoDebugger) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(Text, ValidateMemory) { return lua_gettop(L); }

LEGACY_SCRIPT_FUNCTION(Text, TrackK3Object) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(Text, DebugPrintLuaMemoryStats) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(Text, DisableStats) { return ScriptManager::ReturnNothing(L); }

// No database: the connection always fails, after the arguments.
LEGACY_SCRIPT_FUNCTION(Text, SQLConnect) {
    lua_pushboolean(L, false);
    return lua_gettop(L);
}

LEGACY_SCRIPT_FUNCTION(Text, SQLDisconnect) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(Text, SQLSetLanguage) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(Text, SQLSetProjectName) { return ScriptManager::ReturnNothing(L); }
