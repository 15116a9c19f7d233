#pragma once

// A script object gives one engine object one Lua table for as long as both
// live: the engine finds the table again from the object pointer, so the same
// object is always the same table. The table holds the script object's
// pointer in a hidden userdata field ("__ScriptObject") and a metatable chosen
// by the object's type. Scripts can read and copy that userdata (rawget): it
// is one value however often copied, and its pointer is cleared when the
// script object dies or is collected, so no copy outlives what it names.
//
// Lifecycle: unbound -> bound (object set, in the map) -> released (owned by
// the Lua collector) -> collected (deleted). An engine object that dies
// unbinds its script object; a script still holding the table then holds a
// dead reference that every metamethod and reader treats as "no object".
//
// A controller's table is held weakly: it lives only while scripts reach it,
// and the same table is pushed again while they do. Its hidden userdata
// carries the collector's finalizer; once the last such userdata is
// collected, the next script step (ReleaseCollected) lets go of the
// controller, never the finalizer itself, so a collection inside a callback
// cannot stop what made the callback.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/script/ScriptObjectPtr.h"

#include <atomic>
#include <cstdint>

struct lua_State;
class MetaClassDescription;
class HandleObjectInfo;
class PlaybackController;
class ContainerInterface;
class String;
class ScriptObject;

namespace ScriptInternal {
void OnScriptObjectCollected(ScriptObject* object);
void OnHiddenFieldCollected(ScriptObject* object);
}

// On the bound list, or on the released list once released (ListNode links).
class ScriptObject : public WeakPointerID, public ListNode<ScriptObject> {
public:
    enum Flags : uint32_t {
        eFlag_Released = 0x1,        // handed to the Lua collector
        eFlag_Collected = 0x2,       // collected by Lua
        eFlag_WeakTable = 0x4,       // its table is held weakly
        eFlag_ReleasePending = 0x8,  // its tables are collected: released at the next script step
        eFlag_Alias = 0x10,          // shares its address with another type's: never in the map
        eFlag_InBoundList = 0x200,
        eFlag_InReleasedList = 0x800,
    };

    // Blocks of the "ScriptObject" pool; null when the pool is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    ScriptObject();
    virtual ~ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // The bound script object of an engine object; null for none.
    static Ptr<ScriptObject> Find(const void* object);
    // The bound one when it is of that type (or either type is unknown).
    // An address bound as another type (a first member, a base part) gets
    // an alias of its own, whose table the collector owns from its first
    // push.
    static Ptr<ScriptObject> FindOrCreate(void* object, MetaClassDescription* type);
    // Unbinds every script object of an engine object that is going away,
    // released ones included: their tables become dead references.
    static void Unbind(const void* object);

    // Adds delta with a locked add; answers the previous count. Never deletes.
    static int32_t AdjustRefCount(ScriptObject* object, int32_t delta);
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    void SetObject(void* object, MetaClassDescription* type);
    void* GetObject() const { return mpObject; }
    MetaClassDescription* GetObjectDescription() const { return mpObjectDescription; }
    // Pushes the table, creating it on first use; answers the stack height.
    // A released object pushes nil: its table belongs to the collector.
    int Push(lua_State* L, bool bKeep);
    // Hands the script object to the Lua collector.
    void Release(lua_State* L);
    String GetTypeName() const;
    // The agent, or the loaded object of a resource handle; else null.
    void* GetAgentOrHandleObject();
    // The owning property set of a container value read from it: locked
    // until the script object dies or is unbound.
    void SetOwnerHandle(const HandleBase& owner);
    const HandleBase& GetOwnerHandle() const { return mOwnerHandle; }

    PlaybackController* GetPlaybackController();
    ContainerInterface* GetContainer();

    uint32_t GetFlags() const { return mFlags; }
    int GetTableReference() const { return mTableReference; }

    // Lets go of the objects of weakly held tables that scripts no longer
    // reach; run where no engine walk is in progress (the script step).
    static void ReleaseCollected();

    // Teardown: every bound script object, before the state closes (one
    // whose weak table still lives only lets go of its object and waits for
    // its finalizer); every released one left after it closed.
    static void DeleteAllBound();
    static void DeleteAllReleased();
    static uint32_t GetBoundCount();
    static uint32_t GetReleasedCount();

    // Metatable methods, installed at set-up.
    static void SetMetaMethods(lua_State* L, int tableIndex, int32_t metaTable);

private:
    friend class ScriptObjectList;
    friend void ScriptInternal::OnScriptObjectCollected(ScriptObject* object);
    friend void ScriptInternal::OnHiddenFieldCollected(ScriptObject* object);
    // Pushes a new table with its hidden userdata; false without stack room.
    bool PushNewTable(lua_State* L, bool bWeak);
    // Releases the object and joins the released list; the memory stays
    // until no hidden userdata names it.
    void LetGoOfObject();
    std::atomic<int32_t> mRefCount{0};
    uint32_t mFlags = 0;
    int mTableReference = -1;
    // The hidden userdata while bound: its pointer is cleared when this
    // object dies, so a copy a script made of it names nothing.
    int mHiddenReference = -1;
    void* mpObject = nullptr;
    MetaClassDescription* mpObjectDescription = nullptr;
    HandleBase mOwnerHandle;   // holds one lock count of its record
};


ENGINE_CLASS_TYPE_NAME(ScriptObject);

template <>
struct MetaClassBuilder<ScriptObject*> : BarePointerMetaBuilder {};
