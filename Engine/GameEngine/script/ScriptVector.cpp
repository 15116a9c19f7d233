// Vector3 and Symbol values in scripts: userdata with a shared metatable, so
// arithmetic makes no tables and type tests compare metatable identities.

#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/core/MathText.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"

#include <lua.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Gives scripts Vector3 and Symbol values as Lua userdata and supplies the C functions behind
// their metatables. The pushers write a value into a new block and attach the shared metatable;
// IsVector3 and IsSymbol later recognise the block by that metatable, before its bytes are cast
// back. The operators take operands through CheckVector3 or ConvertToSymbol, which also accept
// other script forms, and push a new result instead of changing an operand. The functions at the
// end fill the metatables and access the number fields of tables.
static_assert(sizeof(Vector3) == 12, "a Vector3 userdata holds three floats");
static_assert(sizeof(Symbol) == 8, "a Symbol userdata holds the 64-bit CRC");

namespace VectorForms {

// Two Vector3 values closer than this (squared distance) are equal.
constexpr float kVector3EqualDistanceSquared = 1e-8f;

// Leaves the userdata on top of the stack. Lua owns the block, so the returned pointer is good
// only while the userdata stays reachable, for example in a stack slot.
Vector3* NewVector3(lua_State* L, const Vector3& value) {
    auto* block = static_cast<Vector3*>(lua_newuserdata(L, sizeof(Vector3)));
    *block = value;
    ScriptManager::PushMetaTable(L, ScriptManager::eMeta_Vector3);
    lua_setmetatable(L, -2);
    return block;
}

// The Vector3 userdata at `index`; null for any other value, which a script
// can hand to the metamethods through getmetatable.
Vector3* ToVector3Userdata(lua_State* L, int index) {
    return ScriptManager::IsVector3(L, index) ? static_cast<Vector3*>(lua_touserdata(L, index)) : nullptr;
}

// The Vector3 at `index` without reports: userdata as it is; a table or a
// string is replaced in place by a new userdata. Null for anything else.
Vector3* ConvertToVector3(lua_State* L, int index) {
    // A relative index would point at another slot once the new userdata has been pushed.
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
    case LUA_TUSERDATA:
        return ToVector3Userdata(L, index);
    case LUA_TTABLE: {
        const Vector3 value(ScriptInternal::GetNumberField(L, index, ScriptManager::eField_X),
                            ScriptInternal::GetNumberField(L, index, ScriptManager::eField_Y),
                            ScriptInternal::GetNumberField(L, index, ScriptManager::eField_Z));
        Vector3* const block = NewVector3(L, value);
        // Pops the new userdata into the argument's slot. The stack keeps its height, and the slot
        // keeps the returned block alive.
        lua_replace(L, index);
        return block;
    }
    case LUA_TSTRING: {
        Vector3 value;
        MathText::FromString(String(lua_tostring(L, index)), value);
        Vector3* const block = NewVector3(L, value);
        lua_replace(L, index);
        return block;
    }
    default:
        return nullptr;
    }
}

// Operands of the operators: a Vector3 or the argument error.
Vector3 CheckVector3(lua_State* L, int index) {
    const Vector3* value = ConvertToVector3(L, index);
    // luaL_argerror does not return, so the dereference below is reached only with a real vector.
    if (!value) {
        const char* message = lua_pushfstring(L, "%s expected, got %s", "Vector3", luaL_typename(L, index));
        luaL_argerror(L, index, message);
    }
    return *value;
}

// The component a one-character key names, or -1.
int ComponentIndex(lua_State* L, int keyIndex) {
    // Checked by type, because lua_tolstring would accept a number and convert the key in its
    // slot.
    if (lua_type(L, keyIndex) != LUA_TSTRING)
        return -1;
    size_t length = 0;
    const char* key = lua_tolstring(L, keyIndex, &length);
    if (length != 1)
        return -1;
    switch (key[0]) {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    default: return -1;
    }
}

// Whatever is neither 0 nor 1 selects z, so callers must rule out the -1 of ComponentIndex first.
float& Component(Vector3& v, int component) { return component == 0 ? v.x : (component == 1 ? v.y : v.z); }

int Vector3Index(lua_State* L) {
    Vector3* const v = ToVector3Userdata(L, 1);
    const int component = ComponentIndex(L, 2);
    if (!v || component < 0)
        lua_pushnil(L);
    else
        lua_pushnumber(L, lua_Number(Component(*v, component)));
    return 1;
}

int Vector3NewIndex(lua_State* L) {
    Vector3* const v = ToVector3Userdata(L, 1);
    const int component = ComponentIndex(L, 2);
    int isNumber = 0;
    // Numeric text such as "2.5" is accepted. A bad key or value is ignored without an error, and
    // the vector keeps its components.
    const lua_Number value = lua_tonumberx(L, 3, &isNumber);
    if (v && component >= 0 && isNumber)
        Component(*v, component) = float(value);
    return 0;
}

int Vector3Add(lua_State* L) {
    const Vector3 a = CheckVector3(L, 1);
    const Vector3 b = CheckVector3(L, 2);
    NewVector3(L, a + b);
    return 1;
}

int Vector3Sub(lua_State* L) {
    const Vector3 a = CheckVector3(L, 1);
    const Vector3 b = CheckVector3(L, 2);
    NewVector3(L, a - b);
    return 1;
}

// A number on either side scales, and two vectors give their dot product as a plain number: (1, 2,
// 3) * 2 is (2, 4, 6), while (1, 2, 3) * (4, 5, 6) is 4 + 10 + 18 = 32.
int Vector3Mul(lua_State* L) {
    if (lua_type(L, 1) == LUA_TNUMBER) {
        const float scale = float(lua_tonumber(L, 1));
        NewVector3(L, CheckVector3(L, 2) * scale);
    } else if (lua_type(L, 2) == LUA_TNUMBER) {
        const float scale = float(lua_tonumber(L, 2));
        NewVector3(L, CheckVector3(L, 1) * scale);
    } else {
        const Vector3 a = CheckVector3(L, 1);
        const Vector3 b = CheckVector3(L, 2);
        lua_pushnumber(L, lua_Number(a.Dot(b)));
    }
    return 1;
}

int Vector3Unm(lua_State* L) {
    NewVector3(L, -CheckVector3(L, 1));
    return 1;
}

int Vector3Eq(lua_State* L) {
    const Vector3* a = ToVector3Userdata(L, 1);
    const Vector3* b = ToVector3Userdata(L, 2);
    // The limit is on the squared distance, so it means 0.0001 in length. Vectors 0.00005 apart
    // give 2.5e-9 and are equal; 0.001 apart gives 1e-6, and they are not.
    const bool equal = a && b && (*a - *b).LengthSquared() < kVector3EqualDistanceSquared;
    lua_pushboolean(L, equal);
    return 1;
}

int Vector3ToString(lua_State* L) {
    const Vector3* v = ToVector3Userdata(L, 1);
    String text;
    // A foreign value or a failed conversion gives an empty string, so __tostring still returns a
    // string as Lua demands.
    if (v) {
        Vector3 copy = *v;
        PerformMetaOperation(&copy, GetMetaClassDescription<Vector3>(), nullptr, eMetaOpToString,
                             &MetaOperation_ReturnFailure, &text);
    }
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

Symbol* NewSymbol(lua_State* L, Symbol value) {
    auto* block = static_cast<Symbol*>(lua_newuserdata(L, sizeof(Symbol)));
    *block = value;
    ScriptManager::PushMetaTable(L, ScriptManager::eMeta_Symbol);
    lua_setmetatable(L, -2);
    return block;
}

// A Symbol userdata or a string; else the empty Symbol.
Symbol ConvertToSymbol(lua_State* L, int index) {
    if (ScriptManager::IsSymbol(L, index))
        return *static_cast<const Symbol*>(lua_touserdata(L, index));
    // Numbers are not taken as names here, unlike in GetSymbol, and nothing is reported.
    if (lua_type(L, index) == LUA_TSTRING)
        return ScriptManager::SymbolOfText(ScriptManager::ToString(L, index));
    return Symbol();
}

int SymbolEq(lua_State* L) {
    // Lua tries __eq only between two userdata or two tables, so a script that compares a Symbol
    // with a string gets false without reaching this function.
    lua_pushboolean(L, ConvertToSymbol(L, 1) == ConvertToSymbol(L, 2));
    return 1;
}

int SymbolConcat(lua_State* L) {
    // The right operand must be a string, even a number is refused. A Symbol followed by text
    // works, but text followed by a Symbol raises an argument error.
    luaL_checktype(L, 2, LUA_TSTRING);
    const Symbol joined = Symbol::Concat(ConvertToSymbol(L, 1), lua_tostring(L, 2));
    NewSymbol(L, joined);
    return 1;
}

int SymbolToString(lua_State* L) {
    char text[48];
    // Shows the hash in decimal, not the name. The longest text takes 31 bytes with its closing
    // zero.
    std::snprintf(text, sizeof(text), "symbol: \"%" PRIu64 "\"", ConvertToSymbol(L, 1).GetCRC());
    lua_pushstring(L, text);
    return 1;
}

void SetFields(lua_State* L, int tableIndex, const luaL_Reg* fields) {
    tableIndex = lua_absindex(L, tableIndex);
    for (const luaL_Reg* field = fields; field->name; ++field) {
        lua_pushcfunction(L, field->func);
        lua_setfield(L, tableIndex, field->name);
    }
}

bool HasMetaTable(lua_State* L, int index, ScriptManager::MetaTable table) {
    // lua_getmetatable pushes nothing when there is no metatable, so this return leaves the stack
    // level.
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return false;
    ScriptManager::PushMetaTable(L, table);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

}  // namespace VectorForms

namespace ScriptManager {

// A table or string argument is replaced by a new userdata, so writing through the pointer does
// not change the script's own table. Null after the report, so callers must test it.
Vector3* GetVector3(lua_State* L, int index) {
    Vector3* value = VectorForms::ConvertToVector3(L, index);
    if (!value)
        ReportScriptError(L, "argument %d is not a Vector3", index);
    return value;
}

bool IsSymbol(lua_State* L, int index) { return VectorForms::HasMetaTable(L, index, eMeta_Symbol); }

bool IsVector3(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return false;
    // Comparing with the remembered address avoids pushing the shared metatable for each test.
    const bool same = lua_topointer(L, -1) == GetVector3MetaTableIdentity();
    lua_pop(L, 1);
    return same;
}

void PushSymbol(lua_State* L, Symbol symbol) { VectorForms::NewSymbol(L, symbol); }

void PushVector3(lua_State* L, const Vector3& value) { VectorForms::NewVector3(L, value); }

}  // namespace ScriptManager

namespace ScriptInternal {

float GetNumberField(lua_State* L, int tableIndex, int32_t field) {
    tableIndex = lua_absindex(L, tableIndex);
    ScriptManager::PushFieldName(L, ScriptManager::FieldName(field));
    // Raw access bypasses __index, so no script code runs here. An absent field reads as nil and
    // becomes 0.
    lua_rawget(L, tableIndex);
    const float value = float(lua_tonumberx(L, -1, nullptr));
    lua_pop(L, 1);
    return value;
}

void SetNumberField(lua_State* L, int tableIndex, int32_t field, float value) {
    tableIndex = lua_absindex(L, tableIndex);
    ScriptManager::PushFieldName(L, ScriptManager::FieldName(field));
    lua_pushnumber(L, lua_Number(value));
    // Pops both the key and the number, and bypasses __newindex.
    lua_rawset(L, tableIndex);
}

void SetVector3MetaMethods(lua_State* L, int tableIndex) {
    using namespace VectorForms;
    // The entry with the null name ends the loop in SetFields.
    static const luaL_Reg kFields[] = {
        {"__index", &Vector3Index}, {"__newindex", &Vector3NewIndex}, {"__add", &Vector3Add},
        {"__sub", &Vector3Sub},     {"__mul", &Vector3Mul},           {"__unm", &Vector3Unm},
        {"__eq", &Vector3Eq},       {"__tostring", &Vector3ToString}, {nullptr, nullptr},
    };
    SetFields(L, tableIndex, kFields);
}

void SetSymbolMetaMethods(lua_State* L, int tableIndex) {
    using namespace VectorForms;
    static const luaL_Reg kFields[] = {
        {"__eq", &SymbolEq}, {"__concat", &SymbolConcat}, {"__tostring", &SymbolToString}, {nullptr, nullptr}};
    SetFields(L, tableIndex, kFields);
}

}  // namespace ScriptInternal
