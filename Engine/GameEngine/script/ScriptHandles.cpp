#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

HandleBase ScriptGetHandleOfType(lua_State*, int, MetaClassDescription*) { return HandleBase(); }

namespace ScriptManager {
int PushHandle(lua_State*, const HandleBase&) { return 0; }
void PushHandleObject(lua_State*, HandleObjectInfo*) {}
}  // namespace ScriptManager

PlaybackController* ScriptObject::GetPlaybackController() { return nullptr; }
ContainerInterface* ScriptObject::GetContainer() { return nullptr; }
