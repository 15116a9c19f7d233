#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptInternal.h"

namespace ScriptManager {
bool Initialize(bool, bool) { return false; }
lua_State* GetLuaState() { return nullptr; }
bool IsInitialized() { return false; }
bool IsShuttingDown() { return false; }
void SetShuttingDown(bool) {}
bool UseAgentMetatables() { return false; }
void SetUseAgentMetatables(bool) {}
void SetSceneOpenedFromTool(bool) {}
bool PCall(lua_State*, int) { return false; }
bool PCallN(lua_State*, int, int) { return false; }
void ReleaseReference(int) {}
const char* GetFieldNameText(FieldName) { return ""; }
void PushFieldName(lua_State*, FieldName) {}
const char* GetMetaTableName(MetaTable) { return ""; }
void PushMetaTable(lua_State*, MetaTable) {}
const void* GetVector3MetaTableIdentity() { return nullptr; }
void PushThreadTable(lua_State*) {}
const void* GetThreadTableIdentity() { return nullptr; }
}  // namespace ScriptManager

namespace ScriptInternal {
int MathRandom(lua_State*) { return 0; }
int MathRandomSeed(lua_State*) { return 0; }
}  // namespace ScriptInternal
