#pragma once

// What the script JSON fuzzer does with one input, shared with the test that
// replays its saved inputs. The bytes are read as JSON text into a script
// value; what must hold:
// - a read that fails leaves the stack as it was, one that succeeds adds
//   exactly the value;
// - the value's JSON text reads back (followed by a space, since a bare
//   number alone could go on).

#include "GameEngine/script/ScriptJsonReader.h"
#include "GameEngine/script/ScriptJsonWriter.h"

#include <lua.hpp>

#include <cstdint>

namespace ScriptJsonFuzz {

inline bool CheckInput(lua_State* L, const uint8_t* data, size_t size) {
    const int top = lua_gettop(L);
    ScriptJsonReader reader(L);
    const bool bParsed = reader.Parse(String(reinterpret_cast<const char*>(data), size));
    if (lua_gettop(L) != top + (bParsed ? 1 : 0))
        return false;
    if (!bParsed)
        return !reader.GetError().empty();
    ScriptJsonWriter writer;
    const String text = writer.ToJson(L, -1);
    lua_settop(L, top);
    const bool bReadBack = reader.Parse(text + " ");
    lua_settop(L, top);
    return bReadBack;
}

}  // namespace ScriptJsonFuzz
