/*
 * Builds a script value from JSON while yajl walks the text, with no tree in between. Parse feeds
 * in the whole text, and yajl's callbacks reach the reader through the context pointer. Each value
 * runs from BeginValue to EndValue, and mStates tracks what encloses it, in step with the tables,
 * indexes and keys waiting on the script stack. A callback that fails sets mError and returns
 * false, which cancels the parse, and Parse then drops what was built.
 */
#include "GameEngine/script/ScriptJsonReader.h"

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/script/ScriptManager.h"

#include <yajl/yajl_parse.h>

#include <cstdlib>
#include <cstring>
#include <lua.hpp>

namespace {

// The reader's states, bottom to top.
enum : int32_t {
    eState_Value = 1,   // a value is expected
    eState_Array = 2,   // inside an array
    eState_Object = 3,  // inside an object
    // Stays beneath the document; once it is alone again, the value is complete.
    eState_Bottom = 4,
};

// sizeof counts the terminating zero: 9 - 1 = 8 characters to compare.
constexpr size_t kSymbolPrefixLength = sizeof(kJsonSymbolPrefix) - 1;

ScriptJsonReader& ReaderOf(void* context) { return *static_cast<ScriptJsonReader*>(context); }

int OnNull(void* context) { return ReaderOf(context).OnNull(); }
int OnBoolean(void* context, int value) { return ReaderOf(context).OnBoolean(value != 0); }
int OnNumber(void* context, const char* text, size_t length) { return ReaderOf(context).OnNumber(text, length); }
int OnString(void* context, const unsigned char* text, size_t length) {
    return ReaderOf(context).OnString(text, length);
}
int OnStartMap(void* context) { return ReaderOf(context).OnStartContainer(eState_Object); }
int OnKey(void* context, const unsigned char* text, size_t length) { return ReaderOf(context).OnKey(text, length); }
int OnEndContainer(void* context) { return ReaderOf(context).OnEndContainer(); }
int OnStartArray(void* context) { return ReaderOf(context).OnStartContainer(eState_Array); }

// The two null entries are yajl's integer and double callbacks; with a number callback set, yajl
// hands over the number's text instead.
const yajl_callbacks kCallbacks = {
    &OnNull, &OnBoolean, nullptr, nullptr, &OnNumber, &OnString,
    &OnStartMap, &OnKey, &OnEndContainer, &OnStartArray, &OnEndContainer,
};

// Slots one value needs at most: an array index, the value, and a spare.
constexpr int kSlotsPerValue = 3;

}  // namespace

// "1F" in base 16 gives 1, then 1 * 16 + 15 = 31. On false, value holds the digits read so far, so
// read it only after true.
bool ParseUnsignedInBase(const char* text, size_t length, uint32_t base, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'z')
            digit = uint32_t(c - 'a') + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = uint32_t(c - 'A') + 10;
        else
            return false;
        if (digit >= base)
            return false;
        value = value * base + digit;
    }
    return true;
}

ScriptJsonReader::ScriptJsonReader(lua_State* state) : L(state) {}

bool ScriptJsonReader::Parse(const String& text) {
    mStates.clear();
    mStates.push_back(eState_Bottom);
    mStates.push_back(eState_Value);
    mError.clear();
    mDepth = 0;
    const int top = lua_gettop(L);

    yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, this);
    if (!parser) {
        mError = "no memory for the parser";
        return false;
    }
    yajl_config(parser, yajl_allow_comments, 1);
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    yajl_status status = yajl_parse(parser, bytes, text.size());
    // A value still open after all the input (a bare number, say) could go
    // on: that is no complete document, even where finishing would end it.
    const bool bOpen = status == yajl_status_ok && mStates.size() != 1;
    // A bare "12" reaches OnNumber only here, which is why bOpen is taken before.
    if (status == yajl_status_ok)
        status = yajl_complete_parse(parser);
    // A cancelled parse has its own status and skips both branches, keeping the callback's mError.
    if (status == yajl_status_error) {
        unsigned char* const message = yajl_get_error(parser, 1, bytes, text.size());
        mError = message ? reinterpret_cast<const char*>(message) : "parse error";
        if (message)
            yajl_free_error(parser, message);
    } else if (status == yajl_status_ok && bOpen) {
        mError = "the text ends where its value could go on";
    }
    if (!mError.empty())
        lua_settop(L, top);
    yajl_free(parser);
    return mError.empty();
}

bool ScriptJsonReader::BeginValue() {
    if (!lua_checkstack(L, kSlotsPerValue)) {
        mError = "the script stack cannot hold the value";
        return false;
    }
    // The array's table is on top at this point. An object's value needs no such step, as OnKey
    // has already pushed its key and state.
    if (mStates.back() == eState_Array) {
        // The array's raw length + 1: a null stored before added nothing.
        lua_pushnumber(L, lua_Number(lua_rawlen(L, -1) + 1));
        mStates.push_back(eState_Value);
    }
    return true;
}

void ScriptJsonReader::EndValue() {
    // For [5] the stack holds table, 1, 5: popping uncovers the array state, and the raw set
    // stores 5 at index 1 and leaves the table on top. Over the bottom state the value stays as
    // the result.
    mStates.pop_back();
    if (mStates.back() == eState_Array || mStates.back() == eState_Object)
        lua_rawset(L, -3);
}

bool ScriptJsonReader::OnNull() {
    if (!BeginValue())
        return false;
    // Storing nil leaves an array's length unchanged, so [1,null,2] puts the 2 at index 2; in an
    // object it clears an earlier value of the same key.
    lua_pushnil(L);
    EndValue();
    return true;
}

bool ScriptJsonReader::OnBoolean(bool value) {
    if (!BeginValue())
        return false;
    lua_pushboolean(L, value);
    EndValue();
    return true;
}

bool ScriptJsonReader::OnNumber(const char* text, size_t length) {
    if (!BeginValue())
        return false;
    // The parser's text is not terminated.
    char buffer[64];
    if (length < sizeof(buffer)) {
        memcpy(buffer, text, length);
        buffer[length] = '\0';
        lua_pushnumber(L, lua_Number(strtod(buffer, nullptr)));
    } else {
        lua_pushnumber(L, lua_Number(strtod(String(text, length).c_str(), nullptr)));
    }
    EndValue();
    return true;
}

bool ScriptJsonReader::OnString(const unsigned char* text, size_t length) {
    if (!BeginValue())
        return false;
    const char* const chars = reinterpret_cast<const char*>(text);
    uint64_t crc = 0;
    // The length test comes first so that the subtraction cannot wrap. The prefix alone gives the
    // Symbol of CRC 0, while "#symbol:xyz" stays a string.
    if (length >= kSymbolPrefixLength && memcmp(chars, kJsonSymbolPrefix, kSymbolPrefixLength) == 0 &&
        ParseUnsignedInBase(chars + kSymbolPrefixLength, length - kSymbolPrefixLength, 16, crc))
        ScriptManager::PushSymbol(L, Symbol::FromCrc(crc));
    else
        lua_pushlstring(L, chars, length);
    EndValue();
    return true;
}

bool ScriptJsonReader::OnStartContainer(int32_t state) {
    // Checked before anything is pushed: with 127 containers open, the next is refused.
    if (mDepth >= kMaxDepth) {
        mError = "arrays and objects nest deeper than 127";
        return false;
    }
    if (!BeginValue())
        return false;
    ++mDepth;
    lua_newtable(L);
    mStates.push_back(state);
    return true;
}

bool ScriptJsonReader::OnKey(const unsigned char* text, size_t length) {
    if (!lua_checkstack(L, kSlotsPerValue)) {
        mError = "the script stack cannot hold the value";
        return false;
    }
    const char* const chars = reinterpret_cast<const char*>(text);
    uint64_t number = 0;
    // "007" and "7" become the same key, the later value replacing the earlier; "-1" and "1.5"
    // stay text.
    if (ParseUnsignedInBase(chars, length, 10, number))
        lua_pushnumber(L, lua_Number(number));
    else
        lua_pushlstring(L, chars, length);
    mStates.push_back(eState_Value);
    return true;
}

bool ScriptJsonReader::OnEndContainer() {
    --mDepth;
    // Uncovers the value state the container began under, so EndValue stores the finished table in
    // its parent like any other value.
    mStates.pop_back();
    EndValue();
    return true;
}
