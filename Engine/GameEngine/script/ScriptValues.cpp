// Conversions between script values and engine values: the argument readers,
// the pushers, PushValue / GetValue for any described type, and property keys
// read and written from scripts.

#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/MathText.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <algorithm>
#include <cinttypes>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <cstring>
#include <limits>

namespace ValueForms {

using ScriptManager::FieldName;

// A value pushed as a new table of numeric fields: the engine value is that
// many floats, in field order.
struct TableForm {
    // Points at one of the constant lists below, which live as long as the program; a form owns
    // nothing.
    const FieldName* mpFields;
    int mCount;
};

// The order of each list must match the order of the floats in its engine type, because PushTable
// and ReadTable pair entry i with float i. For a Vector2 of (3, 7) the X field gets 3 and the Y
// field gets 7; swapping two entries would swap the components without any error.
constexpr FieldName kVector2Fields[] = {ScriptManager::eField_X, ScriptManager::eField_Y};
constexpr FieldName kVector3Fields[] = {ScriptManager::eField_X, ScriptManager::eField_Y, ScriptManager::eField_Z};
constexpr FieldName kQuaternionFields[] = {ScriptManager::eField_X, ScriptManager::eField_Y, ScriptManager::eField_Z,
                                           ScriptManager::eField_W};
constexpr FieldName kColorFields[] = {ScriptManager::eField_R, ScriptManager::eField_G, ScriptManager::eField_B,
                                      ScriptManager::eField_A};
constexpr FieldName kPolarFields[] = {ScriptManager::eField_R, ScriptManager::eField_Yaw, ScriptManager::eField_Pitch};
constexpr FieldName kRangeFields[] = {ScriptManager::eField_Min, ScriptManager::eField_Max};

// The counts are written by hand and bound the loops over the lists, so a count must change
// together with its list.
constexpr TableForm kVector2Form{kVector2Fields, 2};
constexpr TableForm kVector3Form{kVector3Fields, 3};
constexpr TableForm kQuaternionForm{kQuaternionFields, 4};
constexpr TableForm kColorForm{kColorFields, 4};
constexpr TableForm kPolarForm{kPolarFields, 3};
constexpr TableForm kRangeForm{kRangeFields, 2};

// These types are handled as bare arrays of floats. A member added to one of them would change its
// size and stop the build here, before the table code could miss it.
static_assert(sizeof(Vector2) == 2 * sizeof(float) && sizeof(Vector3) == 3 * sizeof(float));
static_assert(sizeof(Quaternion) == 4 * sizeof(float) && sizeof(Color) == 4 * sizeof(float));
static_assert(sizeof(Polar) == 3 * sizeof(float) && sizeof(TRange<float>) == 2 * sizeof(float));

// Leaves one new table on the stack. The size hint counts hash slots, since the keys are names and
// not positions. `values` must hold at least form.mCount floats.
void PushTable(lua_State* L, const TableForm& form, const float* values) {
    lua_createtable(L, 0, form.mCount);
    // Index -1 keeps meaning the new table, because SetNumberField makes it absolute before
    // pushing its key and number, and pops both.
    for (int i = 0; i < form.mCount; ++i)
        ScriptInternal::SetNumberField(L, -1, form.mpFields[i], values[i]);
}

// Overwrites all form.mCount floats: a missing or non-numeric field becomes 0 and does not keep
// what `out` held. With kVector3Form, a table that has only its X field, set to 1, gives (1, 0,
// 0).
void ReadTable(lua_State* L, int index, const TableForm& form, float* out) {
    for (int i = 0; i < form.mCount; ++i)
        out[i] = ScriptInternal::GetNumberField(L, index, form.mpFields[i]);
}

// A value read from a table argument by its fields (all floats, from the
// first member on); anything else is reported and gives the default value.
template <class T>
T ReadTableValue(lua_State* L, int index, const TableForm& form, const char* typeName) {
    // Standard layout guarantees that the object's address is also that of its first member, which
    // the cast to float* relies on.
    static_assert(std::is_standard_layout_v<T>);
    T value;
    if (lua_type(L, index) == LUA_TTABLE)
        ReadTable(L, index, form, reinterpret_cast<float*>(&value));
    else
        ScriptManager::ReportScriptError(L, "argument %d is not a %s", index, typeName);
    return value;
}

// Types the engine does not describe yet are known by their name.
struct NamedTypes {
    Symbol mVector2{"Vector2"};
    Symbol mLanguageResProxy{"LanguageResProxy"};
};

// The names are built on the first call, so their Symbols do not depend on the order in which
// static objects of different files are initialised.
const NamedTypes& GetNamedTypes() {
    static const NamedTypes names;
    return names;
}

// The table form of a described type, or null.
const TableForm* TableFormOf(const MetaClassDescription* type) {
    // Descriptions are compared by address. Vector3 has no entry here, because it is pushed as
    // userdata; GetFromTable adds its form by itself.
    if (type == GetMetaClassDescription<Color>())
        return &kColorForm;
    if (type == GetMetaClassDescription<Polar>())
        return &kPolarForm;
    if (type == GetMetaClassDescription<TRange<float>>())
        return &kRangeForm;
    // The hash is read through the pointer, so `type` must not be null. The callers below have
    // ruled that out by the time they get here.
    if (type->mHash == GetNamedTypes().mVector2)
        return &kVector2Form;
    return nullptr;
}

MetaClassDescription* HandleObjectInfoType() { return GetMetaClassDescription<HandleObjectInfo>(); }

MetaClassDescription* ControllerType() { return GetMetaClassDescription<PlaybackController>(); }

// The value's text through its type's ToString; false when it has none.
bool TextOf(void* object, MetaClassDescription* type, String& out) {
    // MetaOperation_ReturnFailure is passed as the default operation, so a type without its own
    // ToString fails instead of giving some generic text. `out` is meaningful only when this
    // returns true.
    return PerformMetaOperation(object, type, nullptr, eMetaOpToString, &MetaOperation_ReturnFailure, &out) ==
           eMetaOp_Succeed;
}

// The named values of an enumeration wrapper: those of its first member.
bool IsNamedEnumValue(const MetaClassDescription* type, int32_t value) {
    const MetaMemberDescription* member = type->mpFirstMember;
    if (!member)
        return false;
    // Walks the linked list of names and compares numbers only. A wrapper without members or
    // without names accepts no value at all.
    for (const MetaEnumDescription* name = member->GetEnumDescriptions(); name; name = name->mpNext)
        if (name->mEnumIntValue == value)
            return true;
    return false;
}

// Replaces the destination with a copy of `source` of the same type; false
// (destination untouched) for a type that cannot be copied.
bool CopyInto(void* destination, const void* source, MetaClassDescription* type) {
    // Without this test a value copied onto itself would be destroyed before it is read.
    if (destination == source)
        return true;
    const MetaObjectOperations* operations = type->mpObjectOperations;
    // The copy constructor is looked for before Destroy runs, so that a refusal leaves a live
    // object behind.
    if (!operations || !operations->mpCopyConstruct)
        return false;
    // The old object is ended and the new one is built in the same memory, so the destination must
    // already hold a constructed object of this type. Raw memory would be destroyed as if it were
    // one.
    type->Destroy(destination);
    type->CopyConstruct(destination, source);
    return true;
}

// Whether the type is one of the intrinsic numbers, which take text only
// when Lua reads it as a number.
bool IsNumberType(MetaClassDescription* type) {
    // Filled on the first call. A type counts as a number only if its description is one of these
    // very pointers.
    static MetaClassDescription* const kNumbers[] = {
        GetMetaClassDescription<float>(),    GetMetaClassDescription<double>(),   GetMetaClassDescription<int8_t>(),
        GetMetaClassDescription<uint8_t>(),  GetMetaClassDescription<int16_t>(),  GetMetaClassDescription<uint16_t>(),
        GetMetaClassDescription<int32_t>(),  GetMetaClassDescription<uint32_t>(), GetMetaClassDescription<int64_t>(),
        GetMetaClassDescription<uint64_t>(),
    };
    return std::find(std::begin(kNumbers), std::end(kNumbers), type) != std::end(kNumbers);
}

// The number's text as Lua writes it, without converting the slot in place.
String NumberText(lua_State* L, int index) {
    // lua_tolstring turns a number into a string in its own slot, which would change the script's
    // argument and can confuse a table traversal when the slot holds a key. Only the pushed copy
    // is converted.
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // The text belongs to Lua and is sure to stay only while the copy is on the stack, so it is
    // copied out before the pop.
    String out(text ? text : "", text ? length : 0);
    lua_pop(L, 1);
    return out;
}

// Runs as a C function under ProtectedCall in ToString, because luaL_tolstring may call a script's
// __tostring, and an error raised there must not escape into the engine.
int ProtectedToString(lua_State* L) {
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

// Handles a slot that holds a real number; GetValue sends numeric text another way. Each refusal
// returns before the destination is written.
bool GetFromNumber(lua_State* L, int index, void* destination, MetaClassDescription* type) {
    const lua_Number number = lua_tonumber(L, index);
    if (type == GetMetaClassDescription<float>()) {
        *static_cast<float*>(destination) = float(number);
        return true;
    }
    // Stands before the NaN test, since a NaN still has a text although it has no integer.
    if (type == GetMetaClassDescription<String>()) {
        *static_cast<String*>(destination) = NumberText(L, index);
        return true;
    }
    // A NaN fits no integer.
    if (number != number)
        return false;
    // GetInt32 drops the fraction and clamps: 2.9 gives 2, and 1e12 gives 2147483647.
    if (type == GetMetaClassDescription<int32_t>()) {
        *static_cast<int32_t*>(destination) = ScriptManager::GetInt32(L, index);
        return true;
    }
    if (type->HasFlags(MetaFlag_EnumWrapperClass)) {
        // The fraction is dropped before the names are searched, so 1.7 is accepted when the
        // enumeration names 1.
        const int32_t value = ScriptManager::GetInt32(L, index);
        if (!IsNamedEnumValue(type, value))
            return false;
        // The wrapper is treated as memory that starts with its 32-bit number. PushValue reads it
        // back the same way.
        std::memcpy(destination, &value, sizeof(value));
        return true;
    }
    return false;
}

// Tries the ways from a script object to the wanted type in order: the same type, a handle or the
// loaded object behind a HandleObjectInfo, and last the object's text. The first two need no
// conversion, so text is used only for a String destination.
bool GetFromScriptObject(lua_State* L, int index, void* destination, MetaClassDescription* type) {
    // The Ptr is held for the whole function, so the script object stays referenced while its
    // engine object is read. The silent flag leaves reporting to the caller, who gets false.
    const Ptr<ScriptObject> scriptObject = ScriptManager::GetScriptObject(L, index, true);
    void* const object = scriptObject ? scriptObject->GetObject() : nullptr;
    MetaClassDescription* const objectType = scriptObject ? scriptObject->GetObjectDescription() : nullptr;
    // A script object can outlast what it stands for; without an object or a description there is
    // nothing to convert.
    if (!object || !objectType)
        return false;
    if (objectType == type)
        return CopyInto(destination, object, type);
    if (objectType == HandleObjectInfoType()) {
        auto* const info = static_cast<HandleObjectInfo*>(object);
        // A handle takes over the record alone, and this branch does not ask for the object to be
        // loaded.
        if (type->HasFlags(MetaFlag_Handle)) {
            static_cast<HandleBase*>(destination)->SetHandleObjectInfo(info);
            return true;
        }
        // The object itself is wanted here, so the record must describe exactly this type and must
        // load. The type is compared first, so that a mismatch causes no loading.
        if (info->GetDescription() == type && info->EnsureIsLoaded() && info->GetObject())
            return CopyInto(destination, info->GetObject(), type);
    }
    if (type == GetMetaClassDescription<String>())
        return TextOf(object, objectType, *static_cast<String*>(destination));
    return false;
}

bool GetFromTable(lua_State* L, int index, void* destination, MetaClassDescription* type) {
    // Script objects are tables too, so they are sorted out first. Read as a plain table, one
    // would give zeros for its missing fields instead of its engine value.
    if (ScriptManager::IsScriptObjectValue(L, index))
        return GetFromScriptObject(L, index, destination, type);
    const TableForm* form = type == GetMetaClassDescription<Vector3>() ? &kVector3Form : TableFormOf(type);
    if (!form)
        return false;
    // Succeeds for any table once the type has a form: an empty table sets every component to 0.
    ReadTable(L, index, *form, static_cast<float*>(destination));
    return true;
}

bool GetFromUserdata(lua_State* L, int index, void* destination, MetaClassDescription* type) {
    // The metatable is checked before the cast, because lua_touserdata returns the block of any
    // userdata, whatever it holds.
    if (type == GetMetaClassDescription<Vector3>() && ScriptManager::IsVector3(L, index)) {
        *static_cast<Vector3*>(destination) = *static_cast<const Vector3*>(lua_touserdata(L, index));
        return true;
    }
    if (type == GetMetaClassDescription<Symbol>() && ScriptManager::IsSymbol(L, index)) {
        *static_cast<Symbol*>(destination) = *static_cast<const Symbol*>(lua_touserdata(L, index));
        return true;
    }
    return false;
}

// Steps 1 to 3 of PushValue: values with a plain script form. False when the
// type has none.
bool PushPlainValue(lua_State* L, const void* value, MetaClassDescription* type) {
    // Leaves exactly one value on the stack when it returns true and none when it returns false,
    // so PushValue can go on to its other forms.
    if (type == GetMetaClassDescription<int32_t>()) {
        lua_pushnumber(L, lua_Number(*static_cast<const int32_t*>(value)));
    } else if (type == GetMetaClassDescription<float>()) {
        lua_pushnumber(L, lua_Number(*static_cast<const float*>(value)));
    } else if (type == GetMetaClassDescription<bool>()) {
        lua_pushboolean(L, *static_cast<const bool*>(value));
    } else if (type == GetMetaClassDescription<String>()) {
        const String& text = *static_cast<const String*>(value);
        // The length is passed along, so text with zero bytes inside arrives whole.
        lua_pushlstring(L, text.c_str(), text.size());
    } else if (type->mHash == GetNamedTypes().mLanguageResProxy) {
        // The text stays empty when the type's ToString fails, so the script still gets a string
        // and not nil.
        String text;
        TextOf(const_cast<void*>(value), type, text);
        lua_pushlstring(L, text.c_str(), text.size());
    } else if (type == GetMetaClassDescription<Vector3>()) {
        ScriptManager::PushVector3(L, *static_cast<const Vector3*>(value));
    } else if (type == GetMetaClassDescription<Symbol>()) {
        ScriptManager::PushSymbol(L, *static_cast<const Symbol*>(value));
    } else if (const TableForm* form = TableFormOf(type)) {
        PushTable(L, *form, static_cast<const float*>(value));
    } else {
        return false;
    }
    return true;
}

}  // namespace ValueForms

namespace ScriptInternal {

// Leaves one value on the stack in either case, nil when there is no object, no type or no script
// object for them. Callers use the returned pointer to tell the two cases apart.
Ptr<ScriptObject> PushScriptObject(lua_State* L, void* object, MetaClassDescription* type) {
    Ptr<ScriptObject> scriptObject = object && type ? ScriptObject::FindOrCreate(object, type) : nullptr;
    if (scriptObject)
        scriptObject->Push(L, false);
    else
        lua_pushnil(L);
    return scriptObject;
}

}  // namespace ScriptInternal

namespace ScriptManager {

using namespace ValueForms;

// ---- Readers ------------------------------------------------------------------------

Ptr<ScriptObject> GetScriptObject(lua_State* L, int index, bool bSilent) {
    // A missing argument or nil is a normal way to say "no object" and is not reported.
    const int type = lua_type(L, index);
    if (type == LUA_TNIL || type == LUA_TNONE)
        return nullptr;
    // This report ignores bSilent, which covers only tables that carry no script object.
    if (type != LUA_TTABLE) {
        ReportScriptError(L, "argument %d is a %s, not a script object", index, lua_typename(L, type));
        return nullptr;
    }
    ScriptObject* const found = ScriptInternal::ToScriptObject(L, index);
    if (!found && !bSilent)
        ReportScriptError(L, "argument %d is a table without a script object", index);
    return Ptr<ScriptObject>(found);
}

bool IsScriptObjectValue(lua_State* L, int index) { return ScriptInternal::ToScriptObject(L, index) != nullptr; }

Symbol GetSymbol(lua_State* L, int index) {
    // A Symbol userdata is copied as it is. Text is hashed by SymbolOfText, and as lua_isstring is
    // also true for numbers, the number 12 names the Symbol of "12".
    if (IsSymbol(L, index))
        return *static_cast<const Symbol*>(lua_touserdata(L, index));
    if (lua_isstring(L, index))
        return SymbolOfText(ToString(L, index));
    ReportScriptError(L, "argument %d is not a Symbol or a name", index);
    return Symbol();
}

Vector2 GetVector2(lua_State* L, int index) {
    Vector2 value;
    // A table gives its X and Y fields, and a Vector3 userdata gives its first two components: (1,
    // 2, 3) becomes (1, 2). Anything else is reported and leaves the default value.
    if (lua_type(L, index) == LUA_TTABLE) {
        ReadTable(L, index, kVector2Form, &value.x);
    } else if (IsVector3(L, index)) {
        const Vector3& v = *static_cast<const Vector3*>(lua_touserdata(L, index));
        value = Vector2(v.x, v.y);
    } else {
        ReportScriptError(L, "argument %d is not a Vector2", index);
    }
    return value;
}

Quaternion GetQuaternion(lua_State* L, int index) {
    Quaternion value;
    if (lua_type(L, index) == LUA_TTABLE)
        ReadTable(L, index, kQuaternionForm, &value.x);
    else if (lua_type(L, index) == LUA_TSTRING)
        MathText::FromString(String(lua_tostring(L, index)), value);
    else
        ReportScriptError(L, "argument %d is not a Quaternion", index);
    return value;
}

Color GetColor(lua_State* L, int index) { return ReadTableValue<Color>(L, index, kColorForm, "Color"); }

Polar GetPolar(lua_State* L, int index) { return ReadTableValue<Polar>(L, index, kPolarForm, "Polar"); }

TRange<float> GetRange(lua_State* L, int index) {
    return ReadTableValue<TRange<float>>(L, index, kRangeForm, "range");
}

// A Symbol keeps only the hash, so the text is recorded here while it is still known.
// GetSymbolText turns to SymbolTexts when it finds no matching string on the stack.
Symbol SymbolOfText(const String& text) {
    const Symbol symbol(text);
    SymbolTexts::Remember(symbol, text.c_str());
    return symbol;
}

// Gives text for every kind of value. Strings and numbers are read directly, and the rest goes
// through luaL_tolstring in a protected call, with empty text if that fails.
String ToString(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return String(text, length);
    }
    if (type == LUA_TNUMBER)
        return NumberText(L, index);
    // Must come before the pushes: index -1 would mean the C function once that has been pushed.
    index = lua_absindex(L, index);
    lua_pushcfunction(L, &ProtectedToString);
    lua_pushvalue(L, index);
    // One value lies on top after the call whether it succeeded or failed, and both paths pop it.
    if (ScriptInternal::ProtectedCall(L, 1, 1, "__tostring") != LUA_OK) {
        lua_pop(L, 1);
        return String();
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    String out(text ? text : "", text ? length : 0);
    lua_pop(L, 1);
    return out;
}

// Follows lua_isstring and so accepts numbers too; IsName accepts strings but no numbers.
bool IsString(lua_State* L, int index) { return lua_isstring(L, index) != 0; }

// Text that Lua reads as a number counts, so "3.5" gives 3.5; anything else gives 0 without a
// report.
float GetNumber(lua_State* L, int index) { return float(lua_tonumberx(L, index, nullptr)); }

namespace {
template <class Integer>
Integer TruncateHeld(double value) {
    // The lowest value is a negative power of two and therefore exact in a double: -2147483648 for
    // 32 bits. Its negation is the first value too large for the type.
    constexpr double kLow = double(std::numeric_limits<Integer>::min());
    // One past the top: the largest value is not exact in a double for 64 bits.
    constexpr double kPastTop = -kLow;
    // Only a NaN differs from itself. It must leave here, because both comparisons below are false
    // for it and the cast would be undefined.
    if (!(value == value))
        return 0;
    if (value <= kLow)
        return std::numeric_limits<Integer>::min();
    // For 64 bits the largest integer rounds up to the limit when stored as a double, so the test
    // includes equality and returns the maximum instead of casting.
    if (value >= kPastTop)
        return std::numeric_limits<Integer>::max();
    return Integer(value);
}
}  // namespace

int32_t GetInt32(lua_State* L, int index) { return TruncateHeld<int32_t>(lua_tonumberx(L, index, nullptr)); }
int64_t GetInt64(lua_State* L, int index) { return TruncateHeld<int64_t>(lua_tonumberx(L, index, nullptr)); }

String GetText(lua_State* L, int index) {
    // Tables and other values give empty text here, whereas ToString would describe them and might
    // run their __tostring.
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER ? ToString(L, index) : String();
}

bool GetFlag(lua_State* L, int index, bool fallback) {
    // The fallback stands in only for nil or a missing argument. An explicit false stays false,
    // and 0 counts as true, as it does in Lua.
    return lua_isnoneornil(L, index) ? fallback : lua_toboolean(L, index) != 0;
}

bool IsName(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING || IsSymbol(L, index); }

// The Return functions clear the stack and give back the number of results, so a script function
// can end with "return ReturnNil(L)". Stack pointers and indices taken earlier are no longer valid
// afterwards.
int ReturnNothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

int ReturnNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int ReturnBool(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

int ReturnNumber(lua_State* L, float value) {
    lua_settop(L, 0);
    // The value has passed through a float, so whole numbers above 16777216 may be rounded:
    // 16777217 arrives as 16777216. ReturnInteger keeps such numbers exact.
    lua_pushnumber(L, lua_Number(value));
    return 1;
}

int ReturnInteger(lua_State* L, int64_t value) {
    lua_settop(L, 0);
    lua_pushinteger(L, lua_Integer(value));
    return 1;
}

int ReturnText(lua_State* L, const String& text) {
    lua_settop(L, 0);
    PushText(L, text);
    return 1;
}

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.data(), text.size()); }

// Turns a script's index from 0 to 3 into a value from 1 to 4; 0 is left to mean a bad argument,
// which is also reported.
int32_t GetEnumFromIndex(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNUMBER) {
        // Truncated toward zero; the range is checked first, so that no
        // number outside an integer's (nor NaN) reaches the cast.
        const float number = float(lua_tonumber(L, index));
        // Both bounds are open, so whatever truncates to 0 through 3 passes: -0.5 gives 1, 2 gives
        // 3 and 3.9 gives 4. A NaN fails both comparisons.
        if (number > -1.0f && number < 4.0f)
            return int32_t(number) + 1;
    }
    ReportScriptError(L, "argument %d is not 0, 1, 2 or 3", index);
    return 0;
}

namespace {
constexpr char kDlgIdPrefix[] = "dlg_id: ";
// sizeof counts the closing zero byte, which is not part of the prefix.
constexpr size_t kDlgIdPrefixLength = sizeof(kDlgIdPrefix) - 1;
}  // namespace

// The id travels as text because a double cannot hold every 64-bit number. An id of 42 becomes
// "dlg_id: 42", which GetDlgObjectRef reads back as 42.
void PushDlgObjectId(lua_State* L, uint64_t id) {
    // Room to spare: 8 characters of prefix, at most 20 digits and the closing zero make 29.
    char text[48];
    std::snprintf(text, sizeof(text), "%s%" PRIu64, kDlgIdPrefix, id);
    lua_pushstring(L, text);
}

namespace {

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}": braces at the ends and hyphens
// in their places; the other characters are not looked at.
bool HasGuidForm(const String& text) {
    constexpr size_t kGuidLength = 38;
    // The size is tested first, so front, back and the fixed positions below are sure to exist.
    if (text.size() != kGuidLength || text.front() != '{' || text.back() != '}')
        return false;
    for (const size_t hyphen : {9u, 14u, 19u, 24u})
        if (text[hyphen] != '-')
            return false;
    return true;
}

}  // namespace

// Writes at most one of `id` and `name` and leaves the other alone, so the caller must set both
// beforehand and can then see which was given. Other kinds of value, empty text and text in GUID
// form change neither.
void GetDlgObjectRef(lua_State* L, int index, uint64_t& id, Symbol& name) {
    if (IsSymbol(L, index)) {
        name = *static_cast<const Symbol*>(lua_touserdata(L, index));
        return;
    }
    if (lua_type(L, index) != LUA_TSTRING)
        return;
    const String text = ToString(L, index);
    if (text.compare(0, kDlgIdPrefixLength, kDlgIdPrefix) == 0) {
        // Every copy of the prefix goes, wherever it stands.
        std::string digits(text.c_str(), text.size());
        // The search resumes at the place of the last removal, since the following text has moved
        // up to it.
        for (size_t at = digits.find(kDlgIdPrefix); at != std::string::npos; at = digits.find(kDlgIdPrefix, at))
            digits.erase(at, kDlgIdPrefixLength);
        // Parsing stops at the first character that is no digit; without any digits the id is 0.
        id = std::strtoull(digits.c_str(), nullptr, 10);
    } else if (!text.empty() && !HasGuidForm(text)) {
        name = Symbol(text);
    }
}

// ---- Pushers ------------------------------------------------------------------------

void PushVector2(lua_State* L, const Vector2& value) { PushTable(L, kVector2Form, &value.x); }
void PushQuaternion(lua_State* L, const Quaternion& value) { PushTable(L, kQuaternionForm, &value.x); }
void PushColor(lua_State* L, const Color& value) { PushTable(L, kColorForm, &value.r); }
void PushPolar(lua_State* L, const Polar& value) { PushTable(L, kPolarForm, &value.mR); }
void PushRange(lua_State* L, const TRange<float>& value) { PushTable(L, kRangeForm, &value.min); }

// Leaves exactly one value on the stack. The result is non-null only when that value is a script
// object, which PushPropertyValue uses to recognise containers. The order matters: plain forms go
// first, then the types known by flag, and whatever is left is wrapped as an object.
Ptr<ScriptObject> PushValue(lua_State* L, const void* value, MetaClassDescription* type) {
    if (!value || !type) {
        lua_pushnil(L);
        return nullptr;
    }
    if (PushPlainValue(L, value, type))
        return nullptr;
    void* const object = const_cast<void*>(value);
    // A property set is represented by the record of its own handle, so scripts get the same kind
    // of object as for a handle to the set.
    if (type == GetMetaClassDescription<PropertySet>())
        return ScriptInternal::PushScriptObject(L, static_cast<PropertySet*>(object)->GetOwnHandleInfo(),
                                                HandleObjectInfoType());
    if (type->HasFlags(MetaFlag_SharedValueType)) {
        // Types with this flag are read as a String in memory, so the flag may only stand on types
        // laid out that way.
        const String& text = *static_cast<const String*>(value);
        lua_pushlstring(L, text.c_str(), text.size());
        return nullptr;
    }
    if (type->HasFlags(MetaFlag_EnumWrapperClass)) {
        int32_t number = 0;
        std::memcpy(&number, value, sizeof(number));
        lua_pushnumber(L, lua_Number(number));
        return nullptr;
    }
    if (type->HasFlags(MetaFlag_Handle)) {
        HandleObjectInfo* info = static_cast<const HandleBase*>(value)->GetHandleObjectInfo();
        // The registry's shared null record stands for an empty handle, and scripts should see nil
        // for it.
        if (info == HandleObjectInfoRegistry::GetNullRecord())
            info = nullptr;
        return ScriptInternal::PushScriptObject(L, info, HandleObjectInfoType());
    }
    // Controllers, containers (their metatable comes from the type's flag)
    // and every other described object.
    return ScriptInternal::PushScriptObject(L, object, type);
}

// Mirrors the branches of PushValue that come before its last line; a form added there must be
// added here too. Null counts as a value because PushValue pushes nil for it.
bool IsPushedAsValue(MetaClassDescription* type) {
    if (!type)
        return true;
    return type == GetMetaClassDescription<int32_t>() || type == GetMetaClassDescription<float>() ||
           type == GetMetaClassDescription<bool>() || type == GetMetaClassDescription<String>() ||
           type->mHash == GetNamedTypes().mLanguageResProxy || type == GetMetaClassDescription<Vector3>() ||
           type == GetMetaClassDescription<Symbol>() || TableFormOf(type) ||
           type == GetMetaClassDescription<PropertySet>() ||
           type->HasFlags(MetaFlag_SharedValueType | MetaFlag_EnumWrapperClass | MetaFlag_Handle);
}

// Chooses by the kind of the script value first and by the wanted type second. The destination
// must be a constructed object of `type`, since the conversions assign to it or destroy it before
// copying.
bool GetValue(lua_State* L, int index, void* destination, MetaClassDescription* type) {
    if (!destination || !type)
        return false;
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        // Only a real boolean is taken in this case; the truth rules of Lua are not applied to
        // other values.
        if (type != GetMetaClassDescription<bool>())
            return false;
        *static_cast<bool*>(destination) = lua_toboolean(L, index) != 0;
        return true;
    case LUA_TNUMBER:
        return GetFromNumber(L, index, destination, type);
    case LUA_TSTRING: {
        // "abc" is no float: the value stays as it was.
        if (IsNumberType(type) && !lua_isnumber(L, index))
            return false;
        // Text is handed to the type's own FromString, so any type that can parse text can be set
        // from a string.
        String text = ToString(L, index);
        return PerformMetaOperation(destination, type, nullptr, eMetaOpFromString, &MetaOperation_FromStringDefault,
                                    &text) == eMetaOp_Succeed;
    }
    case LUA_TTABLE:
        return GetFromTable(L, index, destination, type);
    case LUA_TUSERDATA:
        return GetFromUserdata(L, index, destination, type);
    // Nil, functions, threads and light userdata have no engine form.
    default:
        return false;
    }
}

// ---- Property keys ---------------------------------------------------------------------

namespace {

String SetNameText(PropertySet* set) {
    const HandleObjectInfo* info = set->GetOwnHandleInfo();
    return info ? info->GetNameText() : String("(unnamed set)");
}

}  // namespace

// Finds a readable name for messages. A script has often passed the key as text, so the strings on
// the stack are hashed and compared first. `L` may be null, and then only SymbolTexts is asked.
String GetSymbolText(lua_State* L, Symbol symbol) {
    const int top = L ? lua_gettop(L) : 0;
    for (int index = 1; index <= top; ++index) {
        // Numbers are skipped, because lua_tostring would turn them into strings in their slots.
        if (lua_type(L, index) == LUA_TSTRING) {
            const char* const text = lua_tostring(L, index);
            if (Symbol(text) == symbol)
                return String(text);
        }
    }
    return SymbolTexts::Describe(symbol);
}

void PushPropertyValue(lua_State* L, PropertySet* set, Symbol key, bool bReport) {
    PropertySet* owner = nullptr;
    // The lookup includes the parents, and `owner` receives the set that holds the key.
    PropertySet::KeyInfo* info = set ? set->GetKeyInfo(key, &owner, PropertySet::eLookup_WithParents) : nullptr;
    if (!info || info->mValue.IsEmpty()) {
        // A null set gives nil without a word even when a report is wanted, as there is no set to
        // name.
        if (set && bReport)
            ReportScriptOutput(L, "key %s has no value in set %s", GetSymbolText(L, key).c_str(),
                               SetNameText(set).c_str());
        lua_pushnil(L);
        return;
    }
    MetaClassDescription* const type = info->mValue.GetType();
    const Ptr<ScriptObject> pushed = PushValue(L, info->mValue.GetValueAddress(), type);
    // A container is pushed as an object that refers to the memory inside the property, not as a
    // copy. The key is therefore marked, and the script object is given the handle of the owning
    // set.
    if (pushed && type->HasFlags(MetaFlag_Container)) {
        info->mFlags.mFlags |= PropertySet::KeyInfo::eKey_ScriptContainer;
        pushed->SetOwnerHandle((owner ? owner : set)->GetHandle());
    }
}

void PushPropertyValue(lua_State* L, const HandleBase& set, Symbol key, bool bReport) {
    // The cast is not checked against the object's type, so the handle must be one to a property
    // set.
    auto* const object = static_cast<PropertySet*>(set.GetHandleObjectPointer());
    if (!object) {
        lua_pushnil(L);
        return;
    }
    PushPropertyValue(L, object, key, bReport);
}

// Assigns only to keys that exist in the set or its parents; a misspelt name creates nothing. The
// steps run from cheap checks to a trial conversion, and the property is written only after that
// has succeeded.
void SetPropertyValue(lua_State* L, PropertySet* set, Symbol key, int valueIndex) {
    if (!set)
        return;
    if (!set->ExistKey(key, true)) {
        ScriptApplicationService* const application = Service<ScriptApplicationService>::Get();
        // The message is left out only when the service exists and says that the application was
        // started with a command line.
        if (!application || !application->IsStartedWithCommandLine())
            Report(L, 0, nullptr, "key %s is not in set %s or its parents", GetSymbolText(L, key).c_str(),
                   SetNameText(set).c_str());
        return;
    }
    constexpr uint32_t kKeepsOwnFlags =
        PropertySet::eFlag_NeverSaved | PropertySet::eFlag_TrackModifications | PropertySet::eFlag_SaveGameUser;
    // The mark is set before the value is looked at, so an assignment of nil or of an unfitting
    // value marks the set as well.
    if (!set->HasFlags(kKeepsOwnFlags))
        set->SetFlags(PropertySet::eFlag_ScriptValues);
    MetaClassDescription* const type = set->GetKeyType(key);
    if (!type || lua_isnoneornil(L, valueIndex))
        return;
    if (!IsValueType(type)) {
        String typeName;
        type->GetTypeName(typeName);
        ReportScriptError(L, "key %s holds a %s, which is not a value type", GetSymbolText(L, key).c_str(),
                          typeName.c_str());
        return;
    }
    // The conversion works on a temporary object, so a failure halfway cannot damage the stored
    // value. New also supplies the constructed object that GetValue needs.
    void* const value = type->New();
    if (!value)
        return;
    if (GetValue(L, valueIndex, value, type)) {
        PropertySet* owner = nullptr;
        if (PropertySet::KeyInfo* info = set->GetKeyInfo(key, &owner, PropertySet::eLookup_FindOrCreate))
            info->SetValue(owner ? owner : set, value, type);
    } else {
        ReportScriptError(L, "value %s does not fit key %s", ToString(L, valueIndex).c_str(),
                          GetSymbolText(L, key).c_str());
    }
    // Reached after success and failure alike; the temporary belongs to this function.
    type->Delete(value);
}

void SetPropertyValue(lua_State* L, const HandleBase& set, Symbol key, int valueIndex) {
    if (auto* const object = static_cast<PropertySet*>(set.GetHandleObjectPointer()))
        SetPropertyValue(L, object, key, valueIndex);
}

}  // namespace ScriptManager
