// Reports of the script runtime, rich errors and the panic handler.

#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptInternal.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kRichErrorMetaTable = "__qbn_RichError";
constexpr int kReportBufferSize = 1024;

std::map<std::string, uint32_t>& ReportCounts() {
    static std::map<std::string, uint32_t> counts;
    return counts;
}

int RichErrorToString(lua_State* L) {
    lua_getfield(L, 1, "file");
    lua_getfield(L, 1, "line");
    lua_getfield(L, 1, "message");
    const char* const file = lua_tostring(L, -3);
    const int line = int(lua_tointegerx(L, -2, nullptr));
    const char* const message = lua_tostring(L, -1);
    lua_pushfstring(L, "%s:%d: %s", file ? file : "?", line, message ? message : "");
    return 1;
}

// lua_topointer of the rich-error metatable of the current state.
const void* gRichErrorIdentity = nullptr;

// Pushes the rich-error metatable, making it on first use.
void PushRichErrorMetaTable(lua_State* L) {
    if (luaL_newmetatable(L, kRichErrorMetaTable)) {
        lua_pushcfunction(L, &RichErrorToString);
        lua_setfield(L, -2, "__tostring");
        gRichErrorIdentity = lua_topointer(L, -1);
    }
}

// Fields shown of a table error value; the rest is "...".
constexpr size_t kShownTableFields = 8;

bool IsPlainName(const char* text, size_t length) {
    if (length == 0 || std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text, text + length, [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); });
}

// A key or a value of a table as a line shows it, without running any script
// code or making a Lua value (the error may have left no memory): texts
// quoted, numbers and booleans as they read, other values by their kind.
std::string ShownValue(lua_State* L, int index) {
    char number[32];
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        size_t length = 0;
        const char* const text = lua_tolstring(L, index, &length);
        std::string quoted(1, '"');
        quoted.append(text, length).push_back('"');
        return quoted;
    }
    case LUA_TNUMBER:
        std::snprintf(number, sizeof(number), "%.7g", double(lua_tonumberx(L, index, nullptr)));
        return number;
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    default:
        return luaL_typename(L, index);
    }
}

std::string ShownKey(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) {
        size_t length = 0;
        const char* const text = lua_tolstring(L, index, &length);
        if (IsPlainName(text, length))
            return std::string(text, length);
    }
    std::string bracketed(1, '[');
    bracketed.append(ShownValue(L, index)).push_back(']');
    return bracketed;
}

// The table's own fields, one level deep, in the order of their text.
std::string ShownFields(lua_State* L, int index) {
    std::vector<std::string> fields;
    size_t total = 0;
    if (lua_checkstack(L, 2)) {
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            ++total;
            fields.push_back(ShownKey(L, -2) + " = " + ShownValue(L, -1));
            lua_pop(L, 1);
        }
    }
    std::sort(fields.begin(), fields.end());
    std::string text = "{";
    for (size_t i = 0; i < fields.size() && i < kShownTableFields; ++i)
        text += (i ? ", " : "") + fields[i];
    if (total > kShownTableFields)
        text += ", ...";
    return text + "}";
}

// luaL_tolstring of the table at index 1, in a protected call.
int CallToString(lua_State* L) {
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

}  // namespace

namespace ScriptManager {

String DescribeTable(lua_State* L, int index, bool bRunToString) {
    index = lua_absindex(L, index);
    if (bRunToString && lua_checkstack(L, 3) && luaL_getmetafield(L, index, "__tostring")) {
        lua_pop(L, 1);
        const int top = lua_gettop(L);
        lua_pushcfunction(L, &CallToString);
        lua_pushvalue(L, index);
        const bool bShown =
            ScriptInternal::ProtectedCall(L, 1, 1, "__tostring") == LUA_OK && lua_type(L, -1) == LUA_TSTRING;
        const String text = bShown ? String(lua_tostring(L, -1)) : String();
        lua_settop(L, top);
        if (bShown)
            return text;
    }
    return String(ShownFields(L, index).c_str());
}

void ReportV(lua_State* L, int32_t level, const char* label, const char* format, va_list args) {
    ++ReportCounts()[label ? label : ""];
    ConsoleBase* const console = ConsoleBase::GetConsole();
    if (!console)
        return;
    char text[kReportBufferSize];
    std::vsnprintf(text, sizeof(text), format, args);
    const String location = L ? GetErrorLocation(L) : String();
    console->SetStatus(level, label);
    if (location.empty())
        console->Printf("%s\n", text);
    else
        console->Printf("%s: %s\n", location.c_str(), text);
}

void Report(lua_State* L, int32_t level, const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportV(L, level, label, format, args);
    va_end(args);
}

void ReportScriptError(lua_State* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportV(L, 0, "ScriptError", format, args);
    va_end(args);
}

void ReportScriptOutput(lua_State* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportV(L, 0, "ScriptOutput", format, args);
    va_end(args);
}

uint32_t GetReportCount(const char* label) {
    const auto found = ReportCounts().find(label ? label : "");
    return found == ReportCounts().end() ? 0 : found->second;
}

// The registered name of the running C function, else the name its caller
// used for it.
String GetErrorLocation(lua_State* L) {
    lua_Debug frame;
    if (!L || !lua_getstack(L, 0, &frame))
        return String();
    if (!lua_checkstack(L, 1) || !lua_getinfo(L, "nf", &frame))
        return String();
    const lua_CFunction handler = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (handler) {
        if (const char* const name = FindScriptFunctionName(handler))
            return String(name);
    }
    return frame.name ? String(frame.name) : String();
}

String GetErrorText(lua_State* L, int index) {
    String message;
    String file;
    int32_t line = 0;
    if (GetRichError(L, index, message, file, line)) {
        if (!file.empty() && file[0] == '@')
            file = file.substr(1);
        char text[kReportBufferSize];
        std::snprintf(text, sizeof(text), "%s:%d: %s", file.c_str(), int(line), message.c_str());
        return String(text);
    }
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER)
        return String(lua_tostring(L, index));
    if (lua_type(L, index) == LUA_TTABLE)
        return String("(error object is a table value) ") + DescribeTable(L, index, false);
    return String("(error object is a ") + luaL_typename(L, index) + " value)";
}

void ReportErrorValue(lua_State* L) {
    const String text = GetErrorText(L, -1);
    ReportScriptError(L, "%s", text.c_str());
}

void MakeRichError(lua_State* L, const String& message, const String& file, int32_t line) {
    luaL_checkstack(L, 3, nullptr);
    // The fields first: the metatable, which a script can reach and change,
    // must not run script code while the callers' C++ values are alive.
    lua_createtable(L, 0, 3);
    lua_pushlstring(L, message.c_str(), message.length());
    lua_setfield(L, -2, "message");
    lua_pushlstring(L, file.c_str(), file.length());
    lua_setfield(L, -2, "file");
    lua_pushinteger(L, line);
    lua_setfield(L, -2, "line");
    PushRichErrorMetaTable(L);
    lua_setmetatable(L, -2);
}

bool GetRichError(lua_State* L, int index, String& message, String& file, int32_t& line) {
    index = lua_absindex(L, index);
    if (!gRichErrorIdentity || !lua_checkstack(L, 3) || !lua_getmetatable(L, index))
        return false;
    const bool isRichError = lua_topointer(L, -1) == gRichErrorIdentity;
    lua_pop(L, 1);
    if (!isRichError)
        return false;
    // Raw reads: the error may reach here outside any protected call, and a
    // script can give the rich errors' metatable an __index that raises.
    for (const char* field : {"message", "file", "line"}) {
        lua_pushstring(L, field);
        lua_rawget(L, index);
    }
    const char* const messageText = lua_tostring(L, -3);
    const char* const fileText = lua_tostring(L, -2);
    message = messageText ? String(messageText) : String();
    file = fileText ? String(fileText) : String();
    line = int32_t(lua_tointegerx(L, -1, nullptr));
    lua_pop(L, 3);
    return true;
}

int Panic(lua_State* L) {
    const char* const text = lua_tostring(L, -1);
    Report(nullptr, 0, nullptr, "%s", text ? text : "(error object is not a string)");
    return 0;
}

}  // namespace ScriptManager

namespace ScriptInternal {

void MakeRichErrorMetaTable(lua_State* L) {
    PushRichErrorMetaTable(L);
    gRichErrorIdentity = lua_topointer(L, -1);
    lua_pop(L, 1);
}

}  // namespace ScriptInternal
