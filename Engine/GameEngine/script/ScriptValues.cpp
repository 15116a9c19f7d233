#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/script/ScriptObject.h"

namespace ScriptManager {
Ptr<ScriptObject> GetScriptObject(lua_State*, int, bool) { return nullptr; }
Symbol GetSymbol(lua_State*, int) { return Symbol(); }
Vector2 GetVector2(lua_State*, int) { return Vector2(); }
Quaternion GetQuaternion(lua_State*, int) { return Quaternion(); }
Color GetColor(lua_State*, int) { return Color(); }
Polar GetPolar(lua_State*, int) { return Polar(); }
TRange<float> GetRange(lua_State*, int) { return TRange<float>(); }
HandleBase GetHandle(lua_State*, int) { return HandleBase(); }
HandleBase GetCachedHandle(const String&, MetaClassDescription*) { return HandleBase(); }
String ToString(lua_State*, int) { return String(); }
bool IsString(lua_State*, int) { return false; }
const char* ToCString(lua_State*, int) { return nullptr; }
bool IsScriptObjectValue(lua_State*, int) { return false; }
int32_t GetEnumFromIndex(lua_State*, int) { return 0; }
void PushDlgObjectId(lua_State*, uint64_t) {}
void GetDlgObjectRef(lua_State*, int, uint64_t&, Symbol&) {}
void PushVector2(lua_State*, const Vector2&) {}
void PushQuaternion(lua_State*, const Quaternion&) {}
void PushColor(lua_State*, const Color&) {}
void PushPolar(lua_State*, const Polar&) {}
void PushRange(lua_State*, const TRange<float>&) {}
Ptr<ScriptObject> PushValue(lua_State*, const void*, MetaClassDescription*) { return nullptr; }
bool GetValue(lua_State*, int, void*, MetaClassDescription*) { return false; }
void PushPropertyValue(lua_State*, PropertySet*, Symbol, bool) {}
void PushPropertyValue(lua_State*, const HandleBase&, Symbol, bool) {}
void SetPropertyValue(lua_State*, PropertySet*, Symbol, int) {}
void SetPropertyValue(lua_State*, const HandleBase&, Symbol, int) {}
}  // namespace ScriptManager
