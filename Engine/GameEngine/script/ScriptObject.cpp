#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptObject.h"

#include "GameEngine/core/String.h"

#include <new>

void* ScriptObject::operator new(size_t size) { return ::operator new(size); }
void ScriptObject::operator delete(void* block) { ::operator delete(block); }
ScriptObject::ScriptObject() = default;
ScriptObject::~ScriptObject() = default;
Ptr<ScriptObject> ScriptObject::Find(const void*) { return nullptr; }
Ptr<ScriptObject> ScriptObject::FindOrCreate(void*, MetaClassDescription*) { return nullptr; }
void ScriptObject::Unbind(const void*) {}
int32_t ScriptObject::AdjustRefCount(ScriptObject* object, int32_t delta) {
    return object->mRefCount.fetch_add(delta, std::memory_order_acq_rel);
}
void ScriptObject::SetObject(void*, MetaClassDescription*) {}
int ScriptObject::Push(lua_State*, bool) { return 0; }
void ScriptObject::Release(lua_State*, bool) {}
String ScriptObject::GetTypeName() const { return String(); }
void* ScriptObject::GetAgentOrHandleObject() { return nullptr; }
void ScriptObject::SetOwnerHandle(const HandleBase&) {}
void ScriptObject::DeleteAllBound() {}
void ScriptObject::DeleteAllReleased() {}
uint32_t ScriptObject::GetBoundCount() { return 0; }
uint32_t ScriptObject::GetReleasedCount() { return 0; }
void ScriptObject::SetMetaMethods(lua_State*, int, int32_t) {}

namespace ScriptInternal {
void InstallObjectHooks() {}
}  // namespace ScriptInternal
