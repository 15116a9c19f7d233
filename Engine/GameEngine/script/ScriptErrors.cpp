// Reports of the script runtime, rich errors and the panic handler.

#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptInternal.h"

#include <lua.hpp>

#include <cstdio>
#include <map>
#include <string>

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

}  // namespace

namespace ScriptManager {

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
