#include "GameEngine/script/ScriptJsonReader.h"

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/script/ScriptManager.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>

namespace {

// The reader's states, bottom to top.
enum : int32_t {
    eState_Value = 1,   // a value is expected
    eState_Array = 2,   // inside an array
    eState_Object = 3,  // inside an object
    eState_Bottom = 4,
};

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

const yajl_callbacks kCallbacks = {
    &OnNull, &OnBoolean, nullptr, nullptr, &OnNumber, &OnString,
    &OnStartMap, &OnKey, &OnEndContainer, &OnStartArray, &OnEndContainer,
};

// Slots one value needs at most: an array index, the value, and a spare.
constexpr int kSlotsPerValue = 3;

// The counting pass: how many items each array and object will hold, in
// the order they open. Nulls store nothing and are not counted. It gives up
// (and the reader counts nothing) past the reader's own nesting limit.
struct SizeCounter {
    std::vector<uint32_t>& sizes;
    std::vector<uint32_t> open;  // indices into sizes, innermost last

    bool CountItem() {
        if (!open.empty())
            ++sizes[open.back()];
        return true;
    }
    bool Open() {
        if (open.size() >= size_t(ScriptJsonReader::kMaxDepth))
            return false;
        CountItem();
        open.push_back(uint32_t(sizes.size()));
        sizes.push_back(0);
        return true;
    }
    bool Close() {
        open.pop_back();
        return true;
    }
};

SizeCounter& CounterOf(void* context) { return *static_cast<SizeCounter*>(context); }
int CountNull(void*) { return 1; }
int CountBoolean(void* context, int) { return CounterOf(context).CountItem(); }
int CountNumber(void* context, const char*, size_t) { return CounterOf(context).CountItem(); }
int CountString(void* context, const unsigned char*, size_t) { return CounterOf(context).CountItem(); }
int CountOpen(void* context) { return CounterOf(context).Open(); }
int CountKey(void*, const unsigned char*, size_t) { return 1; }
int CountClose(void* context) { return CounterOf(context).Close(); }

const yajl_callbacks kCountCallbacks = {
    &CountNull, &CountBoolean, nullptr, nullptr, &CountNumber, &CountString,
    &CountOpen, &CountKey, &CountClose, &CountOpen, &CountClose,
};

// Fills sizes from the text; false (sizes emptied) when the text does not
// parse to its end, which the reading pass then reports.
bool CountSizes(const String& text, std::vector<uint32_t>& sizes) {
    sizes.clear();
    SizeCounter counter{sizes, {}};
    yajl_handle parser = yajl_alloc(&kCountCallbacks, nullptr, &counter);
    if (!parser)
        return false;
    yajl_config(parser, yajl_allow_comments, 1);
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const bool bCounted =
        yajl_parse(parser, bytes, text.size()) == yajl_status_ok && yajl_complete_parse(parser) == yajl_status_ok;
    yajl_free(parser);
    if (!bCounted)
        sizes.clear();
    return bCounted;
}

}  // namespace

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
    // Text that does not count to its end is read without sizes, so that
    // its failure is found and told by the reading pass alone.
    CountSizes(text, mSizes);
    return RunParser(text);
}

bool ScriptJsonReader::RunParser(const String& text) {
    mStates.clear();
    mStates.push_back(eState_Bottom);
    mStates.push_back(eState_Value);
    mArrayLengths.clear();
    mNextSize = 0;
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
    if (status == yajl_status_ok)
        status = yajl_complete_parse(parser);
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
    if (mStates.back() == eState_Array) {
        // The items stored so far + 1: a null before added nothing.
        lua_pushnumber(L, lua_Number(mArrayLengths.back() + 1));
        mStates.push_back(eState_Value);
    }
    return true;
}

void ScriptJsonReader::EndValue() {
    mStates.pop_back();
    const int32_t container = mStates.back();
    if (container != eState_Array && container != eState_Object)
        return;
    if (container == eState_Object) {
        // A null member still clears an earlier one of the same key.
        lua_rawset(L, -3);
        return;
    }
    // A null item stores nothing.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_rawset(L, -3);
    ++mArrayLengths.back();
}

bool ScriptJsonReader::OnNull() {
    if (!BeginValue())
        return false;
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
    if (length >= kSymbolPrefixLength && memcmp(chars, kJsonSymbolPrefix, kSymbolPrefixLength) == 0 &&
        ParseUnsignedInBase(chars + kSymbolPrefixLength, length - kSymbolPrefixLength, 16, crc))
        ScriptManager::PushSymbol(L, Symbol::FromCrc(crc));
    else
        lua_pushlstring(L, chars, length);
    EndValue();
    return true;
}

bool ScriptJsonReader::OnStartContainer(int32_t state) {
    if (mDepth >= kMaxDepth) {
        mError = "arrays and objects nest deeper than 127";
        return false;
    }
    if (!BeginValue())
        return false;
    ++mDepth;
    const int size = mNextSize < mSizes.size() ? int(std::min<uint32_t>(mSizes[mNextSize++], INT32_MAX)) : 0;
    if (state == eState_Array) {
        lua_createtable(L, size, 0);
        mArrayLengths.push_back(0);
    } else {
        lua_createtable(L, 0, size);
    }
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
    if (ParseUnsignedInBase(chars, length, 10, number))
        lua_pushnumber(L, lua_Number(number));
    else
        lua_pushlstring(L, chars, length);
    mStates.push_back(eState_Value);
    return true;
}

bool ScriptJsonReader::OnEndContainer() {
    --mDepth;
    if (mStates.back() == eState_Array)
        mArrayLengths.pop_back();
    mStates.pop_back();
    EndValue();
    return true;
}
