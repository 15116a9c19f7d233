#pragma once

// What the script loader fuzzer does with one input, shared with the
// regression test that replays its saved inputs. The script file sits in a
// folder location, where only text chunks load. The bytes go to the loader
// twice:
// - as the stored file (tag, enciphered body, plain tail): the loader pushes
//   one value, a chunk only when it loaded, and refuses every binary tag;
// - as the text of a script, enciphered by the engine's writer first: it
//   loads exactly when Lua's own text loader takes the text.

#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace ScriptFuzz {

using Bytes = std::vector<uint8_t>;

// The name the file is loaded by; the caller's folder location must reach it.
constexpr const char* kScriptName = "fuzz.lua";

inline bool HasTag(const Bytes& bytes, const char* tag) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
}

// Loads `file` written at `path`; -1 when the loader did not push one value.
inline int LoadFile(lua_State* L, const std::string& path, const Bytes& file) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        if (!out.flush())
            return -1;
    }
    const int top = lua_gettop(L);
    const int status = ScriptManager::LoadScriptFile(L, String(kScriptName));
    if (lua_gettop(L) != top + 1)
        return -1;
    const bool chunk = lua_isfunction(L, -1);
    lua_settop(L, top);
    return (status == LUA_OK) == chunk ? status : -1;
}

// False when the loader breaks the rules above.
inline bool LoadScriptInput(lua_State* L, const std::string& path, const uint8_t* data, size_t size) {
    const Bytes stored(data, data + size);
    const int status = LoadFile(L, path, stored);
    if (status < 0)
        return false;
    if ((HasTag(stored, "\x1bLua") || HasTag(stored, "\x1bLEn")) && status != ScriptManager::kStatusFileError)
        return false;
    // A text that starts like a file or a binary chunk is not a script's text.
    if (size == 0 || data[0] == 0x1b)
        return true;
    const Bytes enciphered = ScriptManager::EncipherScript(data, size);
    const int fromFile = LoadFile(L, path, enciphered);
    const int top = lua_gettop(L);
    const int fromText = luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "=text", "t");
    lua_settop(L, top);
    return fromFile >= 0 && (fromFile == LUA_OK) == (fromText == LUA_OK);
}

// Scripts of a few shapes, as texts and as the files the engine's writer
// makes of them (with the texts of any further scripts given).
inline std::vector<Bytes> MakeSeeds(const std::vector<std::string>& moreTexts = {}) {
    std::vector<std::string> texts = {
        "",
        "return 1",
        "local t = {1, 2.5, 'three', [4] = {x = 1}}\nfor i, v in ipairs(t) do t[i] = tostring(v) .. '!' end\nreturn t",
        "function OnSetupAgent(agent)\n  local name = AgentGetName(agent)\n  if name == nil then return end\n"
        "  while false do end\n  repeat local x = #name until true\nend\n",
        "local s = [[long\nstring]] .. \"esc\\n\\t\\\\\\65\" -- comment\n--[[ block\ncomment ]]\n"
        "return s:sub(1, 3), 0x1F, 1e3, -2.5, not nil and 1 or 2, {...}",
        "local = 1\n",
    };
    texts.insert(texts.end(), moreTexts.begin(), moreTexts.end());
    std::vector<Bytes> seeds;
    for (const std::string& text : texts) {
        if (!text.empty())
            seeds.emplace_back(text.begin(), text.end());
        seeds.push_back(ScriptManager::EncipherScript(text.data(), text.size()));
    }
    return seeds;
}

} // namespace ScriptFuzz
