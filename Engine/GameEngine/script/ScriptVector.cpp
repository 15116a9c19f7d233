#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/core/Vector.h"

namespace ScriptManager {
Vector3* GetVector3(lua_State*, int) { return nullptr; }
bool IsSymbol(lua_State*, int) { return false; }
bool IsVector3(lua_State*, int) { return false; }
void PushSymbol(lua_State*, Symbol) {}
void PushVector3(lua_State*, const Vector3&) {}
}  // namespace ScriptManager

namespace ScriptInternal {
void SetVector3MetaMethods(lua_State*, int) {}
void SetSymbolMetaMethods(lua_State*, int) {}
}  // namespace ScriptInternal
