#include "GameEngine/script/ScriptManager.h"

namespace ScriptManager {
int LoadScriptFile(lua_State*, const String&) { return kStatusFileError; }
bool RunScriptFile(const String&) { return false; }
void SetNextScript(const String&, bool) {}
bool HasNextScript() { return false; }
bool TakeNextScript(String&) { return false; }
bool TakeLoadedFlag() { return false; }
bool RunEngineScript() { return false; }
bool RunSystemFile() { return false; }
std::vector<String> ExecuteText(const String&) { return {}; }
const String& GetCurrentScriptName() {
    static const String name;
    return name;
}
void SetCurrentScriptName(const String&) {}
const std::vector<int>& GetAgentSetupHooks() {
    static const std::vector<int> hooks;
    return hooks;
}
void ReleaseAgentSetupHooks() {}
bool LoadBuffer(lua_State*, const char*, size_t) { return false; }
int LuaSearcher(lua_State*) { return 0; }
int LuaDoFile(lua_State*) { return 0; }
int LuaLoadFile(lua_State*) { return 0; }
}  // namespace ScriptManager
