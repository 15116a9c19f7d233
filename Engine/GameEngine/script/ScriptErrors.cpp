#include "GameEngine/script/ScriptManager.h"

namespace ScriptManager {
void Report(lua_State*, int32_t, const char*, const char*, ...) {}
void ReportV(lua_State*, int32_t, const char*, const char*, va_list) {}
void ReportScriptError(lua_State*, const char*, ...) {}
void ReportScriptOutput(lua_State*, const char*, ...) {}
uint32_t GetReportCount(const char*) { return 0; }
String GetErrorLocation(lua_State*) { return String(); }
void MakeRichError(lua_State*, const String&, const String&, int32_t) {}
bool GetRichError(lua_State*, int, String&, String&, int32_t&) { return false; }
int Panic(lua_State*) { return 0; }
}  // namespace ScriptManager
