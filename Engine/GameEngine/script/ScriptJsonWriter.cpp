/*
 * Walks a Lua value recursively and feeds it to a yajl generator, whose buffer becomes the
 * returned text. ToJson starts each walk, WriteValue chooses the output by Lua type, and
 * WriteTable calls back into WriteValue for nested entries, one depth higher. The generator and
 * the set of visited tables serve the whole walk, so both are reset before a new value. Stack
 * indices passed down are absolute, because the helpers push while they read.
 */
#include "GameEngine/script/ScriptJsonWriter.h"

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptJsonReader.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <yajl/yajl_gen.h>

#include <cinttypes>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

namespace {

// The same text stands for each existing object, so the output does not tell which object it was.
constexpr char kScriptObjectText[] = "#scriptObject:1";

// The keys of a sequence, in traversal order, are 1, 2, 3, ... each within
// this much of the integer.
constexpr double kSequenceTolerance = 1.0 / 8388608.0;

// "#symbol:" and the Symbol's value as 16 upper-case hexadecimal digits.
int FormatSymbol(Symbol symbol, char (&text)[32]) {
    // The result excludes the terminator, so callers can pass it on as the text length. Zero
    // padding keeps the width fixed: 0xAB ends in 00000000000000AB.
    return snprintf(text, sizeof(text), "%s%016" PRIX64, kJsonSymbolPrefix, symbol.GetCRC());
}

// Decides between array and object. An empty table passes and is written as []; keys 1, 2, 4 fail
// at 4, where 3 is expected, and make an object.
bool IsSequence(lua_State* L, int table) {
    double expected = 1.0;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        // Drops the value but leaves the key, which lua_next needs to find the next entry.
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TNUMBER || std::fabs(double(lua_tonumber(L, -1)) - expected) > kSequenceTolerance) {
            lua_pop(L, 1);
            return false;
        }
        expected += 1.0;
    }
    return true;
}

// What a table that stands for a script object is written as: its text
// while the object exists, else null. False for any other table.
bool IsScriptObjectTable(lua_State* L, int table, bool& bExists) {
    ScriptManager::PushFieldName(L, ScriptManager::eField_ScriptObject);
    // A raw read, so a field reachable only through a metatable does not count.
    lua_rawget(L, table);
    const bool bHidden = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!bHidden)
        return false;
    const ScriptObject* const object = ScriptInternal::ToScriptObject(L, table);
    bExists = object && object->GetObject();
    return true;
}

}  // namespace

ScriptJsonWriter::ScriptJsonWriter() : mpGenerator(yajl_gen_alloc(nullptr)) {
    // Without validation yajl would accept malformed bytes, and the failure paths in WriteText and
    // WriteKey would not be taken for them.
    yajl_gen_config(mpGenerator, yajl_gen_validate_utf8, 1);
}

ScriptJsonWriter::~ScriptJsonWriter() { yajl_gen_free(mpGenerator); }

const String& ScriptJsonWriter::ToJson(lua_State* L, int index) {
    mOutput.clear();
    // Tables are remembered by address, which Lua may reuse after a collection, so no entry may
    // outlive the call.
    mVisitedTables.clear();
    // yajl_gen_clear empties only the buffer; without this reset the generator would still count
    // the previous value as complete and refuse another.
    yajl_gen_reset(mpGenerator, nullptr);
    const int top = lua_gettop(L);
    WriteValue(L, lua_absindex(L, index), 0);
    lua_settop(L, top);
    const unsigned char* buffer = nullptr;
    size_t length = 0;
    yajl_gen_get_buf(mpGenerator, &buffer, &length);
    // The buffer belongs to the generator, so it is copied before being cleared.
    mOutput.assign(reinterpret_cast<const char*>(buffer), length);
    yajl_gen_clear(mpGenerator);
    return mOutput;
}

void ScriptJsonWriter::WriteValue(lua_State* L, int index, int depth) {
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        yajl_gen_bool(mpGenerator, lua_toboolean(L, index));
        return;
    case LUA_TNUMBER:
        WriteNumber(double(lua_tonumber(L, index)));
        return;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* const text = lua_tolstring(L, index, &length);
        WriteText(text, length);
        return;
    }
    case LUA_TTABLE:
        WriteTable(L, index, depth);
        return;
    case LUA_TUSERDATA:
        if (ScriptManager::IsSymbol(L, index)) {
            char text[32];
            const int length = FormatSymbol(*static_cast<const Symbol*>(lua_touserdata(L, index)), text);
            yajl_gen_string(mpGenerator, reinterpret_cast<const unsigned char*>(text), size_t(length));
            return;
        }
        break;
    default:
        // Nil, functions, threads and light userdata end up as null, like userdata that is no
        // Symbol.
        break;
    }
    yajl_gen_null(mpGenerator);
}

void ScriptJsonWriter::WriteNumber(double value) {
    if (!std::isfinite(value)) {
        yajl_gen_null(mpGenerator);
        return;
    }
    char text[32];
    size_t length = 0;
    // Whole numbers below a million print as "%g" prints them, without it.
    if (std::fabs(value) < 1.0e6 && std::floor(value) == value && !std::signbit(value)) {
        // Whole values here are at most 999999, so six digits suffice.
        char digits[8];
        size_t count = 0;
        // Collects digits from the lowest up, 120 giving 0, 2, 1, and the next loop reverses them.
        // Testing count first makes zero yield one digit.
        for (uint32_t whole = uint32_t(value); count == 0 || whole != 0; whole /= 10)
            digits[count++] = char('0' + whole % 10);
        while (count)
            text[length++] = digits[--count];
    } else {
        // Also takes negatives, including -0. Six significant digits remain: 1234567 becomes
        // 1.23457e+06.
        length = size_t(snprintf(text, sizeof(text), "%g", value));
    }
    yajl_gen_number(mpGenerator, text, length);
}

void ScriptJsonWriter::WriteText(const char* text, size_t length) {
    // yajl rejects malformed text before emitting anything, so null can still take its place.
    if (yajl_gen_string(mpGenerator, reinterpret_cast<const unsigned char*>(text), length) != yajl_gen_status_ok)
        yajl_gen_null(mpGenerator);
}

void ScriptJsonWriter::WriteTable(lua_State* L, int table, int depth) {
    bool bExists = false;
    if (IsScriptObjectTable(L, table, bExists)) {
        if (bExists)
            WriteText(kScriptObjectText, sizeof(kScriptObjectText) - 1);
        else
            yajl_gen_null(mpGenerator);
        return;
    }
    // Each level holds a key and a value while its entries are written.
    if (depth >= kMaxDepth || !mVisitedTables.insert(lua_topointer(L, table)).second || !lua_checkstack(L, 4)) {
        yajl_gen_null(mpGenerator);
        return;
    }
    const bool bSequence = IsSequence(L, table);
    if ((bSequence ? yajl_gen_array_open(mpGenerator) : yajl_gen_map_open(mpGenerator)) != yajl_gen_status_ok)
        return;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        const int value = lua_gettop(L);
        // An entry whose key is refused is dropped whole, since its value would otherwise land
        // where yajl expects a member name.
        if (bSequence || WriteKey(L, value - 1))
            WriteValue(L, value, depth + 1);
        // Leaves the key on top for lua_next.
        lua_settop(L, value - 1);
    }
    if (bSequence)
        yajl_gen_array_close(mpGenerator);
    else
        yajl_gen_map_close(mpGenerator);
}

bool ScriptJsonWriter::WriteKey(lua_State* L, int key) {
    char text[32];
    const char* name = text;
    size_t length = 0;
    bool bExists = false;
    switch (lua_type(L, key)) {
    case LUA_TSTRING:
        // Safe for the traversal only because the key is already a string: lua_tolstring converts
        // a number in place, which would confuse lua_next.
        name = lua_tolstring(L, key, &length);
        break;
    case LUA_TNUMBER: {
        const double number = double(lua_tonumber(L, key));
        // Whole numbers exactly, so they read back as the same key.
        if (std::floor(number) == number && std::fabs(number) < 9.0e15)
            length = size_t(snprintf(text, sizeof(text), "%" PRId64, int64_t(number)));
        else
            length = size_t(snprintf(text, sizeof(text), "%g", number));
        break;
    }
    case LUA_TBOOLEAN:
        name = lua_toboolean(L, key) ? "true" : "false";
        length = strlen(name);
        break;
    case LUA_TUSERDATA:
        if (ScriptManager::IsSymbol(L, key))
            length = size_t(FormatSymbol(*static_cast<const Symbol*>(lua_touserdata(L, key)), text));
        else
            length = strlen(name = lua_typename(L, LUA_TUSERDATA));
        break;
    case LUA_TTABLE:
        // A member name cannot be null, so bExists is ignored and a vanished object's key gets the
        // same text as a live one.
        name = IsScriptObjectTable(L, key, bExists) ? kScriptObjectText : lua_typename(L, LUA_TTABLE);
        length = strlen(name);
        break;
    default:
        length = strlen(name = lua_typename(L, lua_type(L, key)));
        break;
    }
    return yajl_gen_string(mpGenerator, reinterpret_cast<const unsigned char*>(name), length) == yajl_gen_status_ok;
}
