#include "GameEngine/script/LuaRegistryRef.h"

LuaRegistryRef::LuaRegistryRef(const LuaRegistryRef& other) { Copy(other); }
LuaRegistryRef& LuaRegistryRef::operator=(const LuaRegistryRef& other) {
    Assign(other);
    return *this;
}
LuaRegistryRef::~LuaRegistryRef() { Release(); }
void LuaRegistryRef::Set(lua_State*, int) {}
void LuaRegistryRef::SetFunctionOrGlobal(lua_State*, int) {}
void LuaRegistryRef::Push(lua_State*) const {}
bool LuaRegistryRef::IsNil(lua_State*) const { return true; }
void LuaRegistryRef::Copy(const LuaRegistryRef&) {}
void LuaRegistryRef::Assign(const LuaRegistryRef&) {}
void LuaRegistryRef::Release() {}
void LuaRegistryRef::Reset() {}
void LuaRegistryRef::SetValueAt(lua_State*, int32_t, int) {}
void LuaRegistryRef::CreateTable(lua_State*) {}
void LuaRegistryRef::ReleaseTable(lua_State*) {}
void LuaRegistryRef::ResetSlots() {}
uint32_t LuaRegistryRef::GetUsedSlotCount() { return 0; }
