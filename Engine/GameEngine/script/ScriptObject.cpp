#include "GameEngine/script/ScriptObject.h"

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

static_assert(sizeof(ScriptObject) == kScriptObjectBlockSize, "the \"ScriptObject\" pool serves this class");

// One of the two lists: every script object is on exactly one of them, the
// bound list while it is not released, the released list afterwards. The
// flag tells which list holds an object.
class ScriptObjectList {
public:
    explicit ScriptObjectList(uint32_t flag) : mFlag(flag) {}

    void Append(ScriptObject* object) {
        mList.PushBack(object);
        object->mFlags |= mFlag;
    }
    void Remove(ScriptObject* object) {
        mList.Remove(object);
        object->mFlags &= ~mFlag;
    }
    bool Holds(const ScriptObject* object) const { return (object->mFlags & mFlag) != 0; }
    ScriptObject* GetHead() const { return mList.GetHead(); }
    uint32_t GetCount() const { return mList.GetCount(); }

    // The list a script object belongs to by its released flag.
    static ScriptObjectList& For(const ScriptObject* object);
    static ScriptObjectList& Bound();
    static ScriptObjectList& Released();
    // Leaves whichever list holds it.
    static void Leave(ScriptObject* object) {
        if (Bound().Holds(object))
            Bound().Remove(object);
        if (Released().Holds(object))
            Released().Remove(object);
    }
    static void MoveToOwnList(ScriptObject* object) {
        ScriptObjectList& target = For(object);
        if (target.Holds(object))
            return;
        Leave(object);
        target.Append(object);
    }

private:
    LinkedList<ScriptObject> mList;
    const uint32_t mFlag;
};

ScriptObjectList& ScriptObjectList::Bound() {
    static ScriptObjectList list(ScriptObject::eFlag_InBoundList);
    return list;
}

ScriptObjectList& ScriptObjectList::Released() {
    static ScriptObjectList list(ScriptObject::eFlag_InReleasedList);
    return list;
}

ScriptObjectList& ScriptObjectList::For(const ScriptObject* object) {
    return (object->GetFlags() & ScriptObject::eFlag_Released) ? Released() : Bound();
}

// Helpers of this file; named, so that unity batches keep them apart.
namespace ScriptObjectDetail {

// Types whose objects live only as long as scripts keep their table: the
// script object is released right after its first push.
constexpr uint32_t kMetaFlagScriptOwned = 0x800;

// Hashed: the order of objects is never asked for, and pushes look up often.
using ObjectMap = std::unordered_map<const void*, ScriptObject*, std::hash<const void*>, std::equal_to<const void*>,
                                     StdAllocator<std::pair<const void* const, ScriptObject*>>>;
using ReleasedMap = std::multimap<const void*, ScriptObject*, std::less<const void*>,
                                  StdAllocator<std::pair<const void* const, ScriptObject*>>>;

// The bound script object of each engine object.
ObjectMap& BoundMap() {
    static ObjectMap map;
    return map;
}

// Released script objects still bound to an object: the object's death
// must reach them too.
ReleasedMap& ReleasedObjects() {
    static ReleasedMap map;
    return map;
}

void ForgetReleasedEntry(const void* object, const ScriptObject* scriptObject) {
    ReleasedMap& map = ReleasedObjects();
    auto [first, last] = map.equal_range(object);
    for (auto it = first; it != last; ++it) {
        if (it->second == scriptObject) {
            map.erase(it);
            return;
        }
    }
}

void ForgetBoundEntry(const void* object, const ScriptObject* scriptObject) {
    ObjectMap& map = BoundMap();
    const auto it = map.find(object);
    if (it != map.end() && it->second == scriptObject)
        map.erase(it);
}

BlockPool* ScriptObjectPool() {
    static BlockPool* const pool = BlockPool::FindByName("ScriptObject");
    return pool;
}

MetaClassDescription* AgentDescription() {
    ScriptAgentService* const agents = Service<ScriptAgentService>::Get();
    return agents ? agents->GetAgentDescription() : nullptr;
}

bool IsPropertySetRecordType(const void* object, const MetaClassDescription* type) {
    return object && type == GetMetaClassDescription<HandleObjectInfo>() &&
           static_cast<const HandleObjectInfo*>(object)->GetDescription() == GetMetaClassDescription<PropertySet>();
}

void PushHiddenField(lua_State* L, int tableIndex) {
    ScriptManager::PushFieldName(L, ScriptManager::eField_ScriptObject);
    lua_rawget(L, tableIndex);
}

// Clears the hidden userdata at `index` when it names `object`.
void ClearHiddenPointer(lua_State* L, int index, const ScriptObject* object) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(ScriptObject*))
        return;
    ScriptObject** const pointer = static_cast<ScriptObject**>(lua_touserdata(L, index));
    if (*pointer == object)
        *pointer = nullptr;
}

// A controller's script reference keeps it alive, and letting go of it
// stops one that would play on: only a table the scripts still reach may
// hold it.
bool HoldsTableWeakly(const MetaClassDescription* type) {
    return type && type == GetMetaClassDescription<PlaybackController>();
}

// The registry's table of weakly held tables, by script object: weak values,
// made with the state's first such table.
char gWeakTablesKey;

void PushWeakTables(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &gWeakTablesKey);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gWeakTablesKey);
}

// Pushes the object's weakly held table and answers true; pushes nothing
// when the collector took it.
bool PushWeakTable(lua_State* L, const ScriptObject* object) {
    PushWeakTables(L);
    lua_rawgetp(L, -1, object);
    lua_remove(L, -2);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// Keeps the table on top weakly (it stays on the stack).
void KeepWeakly(lua_State* L, const ScriptObject* object) {
    PushWeakTables(L);
    lua_pushvalue(L, -2);
    lua_rawsetp(L, -2, object);
    lua_pop(L, 1);
}

// Hidden userdata of weakly held tables not yet finalized, by script object:
// between the collection of a table and its userdata's finalizer the object
// can get a new table, so several may name it at once.
using CountMap = std::unordered_map<const ScriptObject*, uint32_t, std::hash<const ScriptObject*>,
                                    std::equal_to<const ScriptObject*>,
                                    StdAllocator<std::pair<const ScriptObject* const, uint32_t>>>;

CountMap& HiddenFieldsAlive() {
    static CountMap map;
    return map;
}

uint32_t CountHiddenFields(const ScriptObject* object) {
    const CountMap& map = HiddenFieldsAlive();
    const auto it = map.find(object);
    return it == map.end() ? 0 : it->second;
}

// Script objects whose tables were collected, released at the next script
// step.
std::vector<ScriptObject*, StdAllocator<ScriptObject*>>& PendingReleases() {
    static std::vector<ScriptObject*, StdAllocator<ScriptObject*>> pending;
    return pending;
}

}  // namespace ScriptObjectDetail

using namespace ScriptObjectDetail;
using ScriptInternal::IsAgentType;

// ---- Construction --------------------------------------------------------------------------

void* ScriptObject::operator new(size_t size) noexcept {
    return ScriptInternal::AllocPooled(ScriptObjectPool(), size, "ScriptObject");
}

void ScriptObject::operator delete(void* block) noexcept { ScriptInternal::FreePooled(ScriptObjectPool(), block); }

ScriptObject::ScriptObject() { ScriptObjectList::Bound().Append(this); }

ScriptObject::~ScriptObject() {
    ScriptObjectList::Leave(this);
    if (mFlags & eFlag_ReleasePending)
        std::erase(PendingReleases(), this);
    HiddenFieldsAlive().erase(this);
    // A table whose hidden field a script replaced outlives its userdata: a
    // later object at this address must not take it for its own.
    if (mFlags & eFlag_WeakTable) {
        if (lua_State* const L = ScriptManager::GetLuaState()) {
            PushWeakTables(L);
            lua_pushnil(L);
            lua_rawsetp(L, -2, this);
            lua_pop(L, 1);
        }
    }
    SetObject(nullptr, nullptr);
    if (mHiddenReference != -1) {
        if (lua_State* const L = ScriptManager::GetLuaState()) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, mHiddenReference);
            ClearHiddenPointer(L, -1, this);
            lua_pop(L, 1);
            luaL_unref(L, LUA_REGISTRYINDEX, mHiddenReference);
        }
        mHiddenReference = -1;
    }
    if (mTableReference != -1) {
        if (lua_State* const L = ScriptManager::GetLuaState()) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, mTableReference);
            if (lua_istable(L, -1)) {
                ScriptManager::PushFieldName(L, ScriptManager::eField_ScriptObject);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
            luaL_unref(L, LUA_REGISTRYINDEX, mTableReference);
        }
        mTableReference = -1;
    }
    SetOwnerHandle(HandleBase());
    ClearWeakPointers();
}

// ---- The map -------------------------------------------------------------------------------

Ptr<ScriptObject> ScriptObject::Find(const void* object) {
    if (!object)
        return nullptr;
    const ObjectMap& map = BoundMap();
    const auto it = map.find(object);
    return it == map.end() ? nullptr : it->second;
}

Ptr<ScriptObject> ScriptObject::FindOrCreate(void* object, MetaClassDescription* type) {
    if (!object)
        return nullptr;
    Ptr<ScriptObject> found = Find(object);
    if (found && (!type || !found->mpObjectDescription || found->mpObjectDescription == type))
        return found;
    // Teardown deletes the script objects, and finalizers still run Lua code
    // while the state closes: none is made that would outlive the state.
    if (ScriptManager::IsShuttingDown())
        return nullptr;
    ScriptObject* const created = new ScriptObject();
    if (!created)
        return nullptr;
    if (found)
        created->mFlags |= eFlag_Alias;
    created->SetObject(object, type);
    return created;
}

void ScriptObject::Unbind(const void* object) {
    if (!object)
        return;
    if (Ptr<ScriptObject> bound = Find(object))
        bound->SetObject(nullptr, nullptr);
    ReleasedMap& released = ReleasedObjects();
    for (auto it = released.find(object); it != released.end() && it->first == object; it = released.find(object))
        it->second->SetObject(nullptr, nullptr);
}

int32_t ScriptObject::AdjustRefCount(ScriptObject* object, int32_t delta) {
    return object->mRefCount.fetch_add(delta, std::memory_order_acq_rel);
}

// ---- Binding -------------------------------------------------------------------------------

namespace {

// The type's script-reference operation; a container's base also hears of
// it, so the container unbinds its script object when it dies.
void RunScriptReference(void* object, MetaClassDescription* type, int32_t id) {
    PerformMetaOperation(object, type, nullptr, id, nullptr, nullptr);
    if (!type->HasFlags(MetaFlag_Container))
        return;
    MetaClassDescription* const base = GetMetaClassDescription<ContainerInterface>();
    if (void* const container = type->CastToBase(object, base))
        PerformMetaOperation(container, base, nullptr, id, nullptr, nullptr);
}

}  // namespace

void ScriptObject::SetObject(void* object, MetaClassDescription* type) {
    if (void* const old = mpObject) {
        MetaClassDescription* const oldType = mpObjectDescription;
        if (mTableReference != -1 && IsAgentType(oldType)) {
            if (lua_State* const L = ScriptManager::GetLuaState()) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, mTableReference);
                lua_pushnil(L);
                lua_setfield(L, -2, "mProps");
                lua_pop(L, 1);
            }
        }
        // Forget the object before the operation runs, so that a type whose
        // unbinding ends the object finds nothing bound to it.
        mpObject = nullptr;
        mpObjectDescription = nullptr;
        ForgetBoundEntry(old, this);
        ForgetReleasedEntry(old, this);
        // The owner kept the old object's set; it has nothing to keep now.
        SetOwnerHandle(HandleBase());
        if (oldType)
            RunScriptReference(old, oldType, eMetaOpRemoveScriptReference);
    }
    mpObject = object;
    mpObjectDescription = type;
    if (!object)
        return;
    if (type)
        RunScriptReference(object, type, eMetaOpAddScriptReference);
    if (mFlags & eFlag_Released)
        ReleasedObjects().emplace(object, this);
    else if (!(mFlags & eFlag_Alias))
        BoundMap()[object] = this;
}

void ScriptObject::SetOwnerHandle(const HandleBase& owner) {
    HandleObjectInfo* const info = owner.GetHandleObjectInfo();
    if (info == mOwnerHandle.GetHandleObjectInfo())
        return;
    if (info)
        info->ModifyLockCount(1);
    if (HandleObjectInfo* const old = mOwnerHandle.GetHandleObjectInfo())
        old->ModifyLockCount(-1);
    mOwnerHandle = owner;
}

// ---- The table -----------------------------------------------------------------------------

bool ScriptObject::PushNewTable(lua_State* L, bool bWeak) {
    if (!lua_checkstack(L, 10))
        return false;
    lua_createtable(L, 0, 2);
    const int table = lua_gettop(L);
    ScriptManager::PushFieldName(L, ScriptManager::eField_ScriptObject);
    *static_cast<ScriptObject**>(lua_newuserdata(L, sizeof(ScriptObject*))) = this;
    if (bWeak) {
        // The collector's from the start: its finalizer tells of the table's end.
        ScriptManager::PushMetaTable(L, ScriptManager::eMeta_GarbageCollectedScriptObject);
        lua_setmetatable(L, -2);
        ++HiddenFieldsAlive()[this];
    } else {
        lua_pushvalue(L, -1);
        mHiddenReference = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawset(L, table);
    if (IsAgentType(mpObjectDescription) && !ScriptManager::UseAgentMetatables()) {
        ScriptInternal::PushAgentProperties(L, static_cast<Agent*>(mpObject));
        lua_setfield(L, table, "mProps");
        return true;
    }
    ScriptManager::MetaTable metaTable = ScriptManager::eMeta_ScriptObject;
    if (IsAgentType(mpObjectDescription))
        metaTable = ScriptManager::eMeta_Agent;
    else if (IsPropertySetRecordType(mpObject, mpObjectDescription))
        metaTable = ScriptManager::eMeta_PropertySet;
    else if (mpObjectDescription && mpObjectDescription->HasFlags(MetaFlag_Container))
        metaTable = ScriptManager::eMeta_Container;
    ScriptManager::PushMetaTable(L, metaTable);
    lua_setmetatable(L, table);
    return true;
}

int ScriptObject::Push(lua_State* L, bool bKeep) {
    if (!L)
        return 0;
    // A released object's table belongs to the collector; a second table
    // would outlive the object once the first one is collected.
    if (mFlags & (eFlag_Released | eFlag_Collected)) {
        lua_pushnil(L);
        return lua_gettop(L);
    }
    if ((mFlags & eFlag_WeakTable) || HoldsTableWeakly(mpObjectDescription)) {
        mFlags |= eFlag_WeakTable;
        if (PushWeakTable(L, this))
            return lua_gettop(L);
        // A table made now for an object already gone would name nothing.
        if (!mpObject)
            lua_pushnil(L);
        else if (PushNewTable(L, true))
            KeepWeakly(L, this);
        return lua_gettop(L);
    }
    if (mTableReference == -1) {
        if (!PushNewTable(L, false))
            return lua_gettop(L);
        lua_pushvalue(L, -1);
        mTableReference = luaL_ref(L, LUA_REGISTRYINDEX);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, mTableReference);
    }
    const int top = lua_gettop(L);
    const bool bScriptOwned = mpObjectDescription && mpObjectDescription->HasFlags(kMetaFlagScriptOwned);
    if (!bKeep && ((mFlags & eFlag_Alias) || bScriptOwned))
        Release(L);
    return top;
}

void ScriptObject::Release(lua_State* L) {
    if (mFlags & eFlag_Released) {
        ScriptObjectList::MoveToOwnList(this);
        return;
    }
    // The collector owns the hidden userdata from now on (the table's field
    // may name another object's by now: a script can write it). Its
    // finalizer collects this object and clears the userdata's pointer.
    if (mHiddenReference != -1 && L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, mHiddenReference);
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            ScriptManager::PushMetaTable(L, ScriptManager::eMeta_GarbageCollectedScriptObject);
            lua_setmetatable(L, -2);
        }
        lua_pop(L, 1);
        luaL_unref(L, LUA_REGISTRYINDEX, mHiddenReference);
    }
    mHiddenReference = -1;
    if (mpObject) {
        ForgetBoundEntry(mpObject, this);
        ReleasedObjects().emplace(mpObject, this);
    }
    mFlags |= eFlag_Released;
    ScriptObjectList::MoveToOwnList(this);
    if (mTableReference != -1) {
        if (L)
            luaL_unref(L, LUA_REGISTRYINDEX, mTableReference);
        mTableReference = -1;
    }
}

// ---- Queries -------------------------------------------------------------------------------

String ScriptObject::GetTypeName() const {
    if (!mpObjectDescription)
        return String();
    String name;
    if (mpObjectDescription == GetMetaClassDescription<HandleObjectInfo>() && mpObject) {
        name = "Handle<";
        if (MetaClassDescription* const resourceType = static_cast<HandleObjectInfo*>(mpObject)->GetDescription()) {
            String resourceName;
            resourceType->GetTypeName(resourceName);
            name += resourceName;
        }
        name += ">";
        return name;
    }
    mpObjectDescription->GetTypeName(name);
    return name;
}

void* ScriptObject::GetAgentOrHandleObject() {
    if (!mpObject)
        return nullptr;
    if (IsAgentType(mpObjectDescription))
        return mpObject;
    if (mpObjectDescription != GetMetaClassDescription<HandleObjectInfo>())
        return nullptr;
    HandleObjectInfo* const info = static_cast<HandleObjectInfo*>(mpObject);
    lua_State* const L = ScriptManager::GetLuaState();
    MetaClassDescription* const agent = AgentDescription();
    if (L && ScriptManager::GetResumingState() && info->GetDescription() != agent)
        ScriptManager::ReportScriptError(L, "the handle is not an agent");
    return info->GetHandleObjectPointer();
}

// ---- Teardown ------------------------------------------------------------------------------

void ScriptObject::LetGoOfObject() {
    mFlags |= eFlag_Released;
    ScriptObjectList::MoveToOwnList(this);
    SetObject(nullptr, nullptr);
}

void ScriptObject::ReleaseCollected() {
    // Letting go runs the object's own callbacks, which may collect more:
    // those join the list and are taken in the same call.
    std::vector<ScriptObject*, StdAllocator<ScriptObject*>>& pending = PendingReleases();
    while (!pending.empty()) {
        ScriptObject* const object = pending.back();
        pending.pop_back();
        object->mFlags &= ~eFlag_ReleasePending;
        if (CountHiddenFields(object) > 0)   // scripts got a new table of it since
            continue;
        object->LetGoOfObject();
        object->mFlags |= eFlag_Collected;
        // A C++ holder still counts it: teardown deletes it with the released rest.
        if (object->GetRefCount() == 0)
            delete object;
    }
}

void ScriptObject::DeleteAllBound() {
    while (ScriptObject* const object = ScriptObjectList::Bound().GetHead()) {
        if (CountHiddenFields(object) > 0)
            object->LetGoOfObject();
        else
            delete object;
    }
}

void ScriptObject::DeleteAllReleased() {
    while (ScriptObject* const object = ScriptObjectList::Released().GetHead())
        delete object;
}

uint32_t ScriptObject::GetBoundCount() { return ScriptObjectList::Bound().GetCount(); }
uint32_t ScriptObject::GetReleasedCount() { return ScriptObjectList::Released().GetCount(); }

// ---- Hooks into the layers below ------------------------------------------------------------

namespace ScriptObjectDetail {

void UnbindForObjectCache(void* object, MetaClassDescription*) { ScriptObject::Unbind(object); }

void CollectForObjectCache() { ScriptManager::CollectGarbage(ScriptManager::eCollect_Full); }

// A set whose anonymous handle a script holds is going away: the table
// goes to the collector, and the record it keeps answers "no object".
void ReleaseRecordScriptObject(HandleObjectInfo* record) {
    if (Ptr<ScriptObject> object = ScriptObject::Find(record))
        object->Release(ScriptManager::GetLuaState());
}

}  // namespace ScriptObjectDetail

// ---- Reading a script object from a table -------------------------------------------------------

namespace ScriptInternal {

bool IsAgentType(const MetaClassDescription* type) {
    const MetaClassDescription* const agent = AgentDescription();
    return agent && type && type->IsDerivedFrom(agent);
}

void PushAgentProperties(lua_State* L, Agent* agent) {
    ScriptAgentService* const agents = Service<ScriptAgentService>::Get();
    HandleObjectInfo* const info = agents && agent ? agents->GetAgentProperties(agent).GetHandleObjectInfo() : nullptr;
    if (!info) {
        lua_pushnil(L);
        return;
    }
    PushScriptObject(L, info, GetMetaClassDescription<HandleObjectInfo>());
}

void* AllocPooled(BlockPool* pool, size_t size, const char* tag) {
    return pool ? pool->Alloc(uint32_t(size), tag) : nullptr;
}

void FreePooled(BlockPool* pool, void* block) {
    if (pool && block)
        pool->Free(block);
}

}  // namespace ScriptInternal

namespace {

// What the layers below ask of the script runtime.
class ScriptLayerServices final : public ObjectCacheScriptService,
                                  public ContainerScriptService,
                                  public CallbackScriptService,
                                  public PropertyScriptService {
public:
    void CollectGarbage() override { ScriptObjectDetail::CollectForObjectCache(); }
    void UnbindScriptObject(void* object, MetaClassDescription* description) override {
        ScriptObjectDetail::UnbindForObjectCache(object, description);
    }
    void UnbindScriptObject(ContainerInterface* container) override { ScriptObject::Unbind(container); }

    FunctionBase* MakeFromName(const char* globalName) override { return new LUAFunction(String(globalName)); }
    FunctionBase* MakeFromState(lua_State* L, int32_t stackIndex) override { return new LUAFunction(L, stackIndex); }
    FunctionBase* MakeFromStackIndex(int32_t stackIndex) override { return new LUAFunction(stackIndex); }

    void DetachScriptCallbacks(PropertySet* set) override { LUAPropertyKeyCallback::DetachAllFromSet(set); }
    void ReleaseScriptObject(HandleObjectInfo* record) override {
        ScriptObjectDetail::ReleaseRecordScriptObject(record);
    }
};

ScriptLayerServices gScriptLayerServices;

}  // namespace

void InstallScriptServices() {
    Service<ObjectCacheScriptService>::Install(gScriptLayerServices);
    Service<ContainerScriptService>::Install(gScriptLayerServices);
    Service<CallbackScriptService>::Install(gScriptLayerServices);
    Service<PropertyScriptService>::Install(gScriptLayerServices);
}

void RemoveScriptServices() {
    Service<ObjectCacheScriptService>::Remove(gScriptLayerServices);
    Service<ContainerScriptService>::Remove(gScriptLayerServices);
    Service<CallbackScriptService>::Remove(gScriptLayerServices);
    Service<PropertyScriptService>::Remove(gScriptLayerServices);
}

namespace ScriptInternal {

void OnHiddenFieldCollected(ScriptObject* object) {
    if (object->mFlags & ScriptObject::eFlag_WeakTable) {
        CountMap& alive = HiddenFieldsAlive();
        const auto it = alive.find(object);
        if (it != alive.end() && --it->second > 0)   // a newer table still names it
            return;
        if (it != alive.end())
            alive.erase(it);
        if (!(object->mFlags & (ScriptObject::eFlag_Released | ScriptObject::eFlag_ReleasePending))) {
            object->mFlags |= ScriptObject::eFlag_ReleasePending;
            PendingReleases().push_back(object);
        }
    }
    // Only a released object belongs to the collector.
    if (object->mFlags & ScriptObject::eFlag_Released)
        OnScriptObjectCollected(object);
}

void OnScriptObjectCollected(ScriptObject* object) {
    object->mFlags |= ScriptObject::eFlag_Collected;
    // A C++ holder still counts it: teardown deletes it with the released rest.
    if (object->GetRefCount() > 0)
        return;
    delete object;
}

ScriptObject* ToScriptObject(lua_State* L, int index) {
    if (!lua_istable(L, index))
        return nullptr;
    const int table = lua_absindex(L, index);
    PushHiddenField(L, table);
    ScriptObject* object = nullptr;
    // Only the engine's own hidden userdata: no metatable while bound, the
    // collector's once released.
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_rawlen(L, -1) == sizeof(ScriptObject*)) {
        bool ours = true;
        if (lua_getmetatable(L, -1)) {
            ScriptManager::PushMetaTable(L, ScriptManager::eMeta_GarbageCollectedScriptObject);
            ours = lua_rawequal(L, -1, -2);
            lua_pop(L, 2);
        }
        if (ours)
            object = *static_cast<ScriptObject**>(lua_touserdata(L, -1));
    }
    lua_pop(L, 1);
    return object;
}

}  // namespace ScriptInternal

// Out of line: holders that see only ScriptObjectPtr.h call it too.
void PtrModifyRefCount(ScriptObject* object, int32_t delta) { ScriptObject::AdjustRefCount(object, delta); }
