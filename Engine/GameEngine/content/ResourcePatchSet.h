#pragma once

// A patch set: named pairs {source location, destination logical location}
// with a priority and flags. Enabling mounts every source into its
// destination under the set's name and priority; disabling removes those
// mounts. Resource sets, the user and temporary roots and the save spaces are
// patch sets. Enabled sets are recorded in the preferences ("Resource Active
// Sets", "Resource Sticky Sets"). Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

class MetaClassDescription;
class PropertySet;
class ResourceAddress;
class ResourceConcreteLocation;
class String;

class ResourcePatchSet : public ListNode<ResourcePatchSet, 0>, public ListNode<ResourcePatchSet, 1> {
public:
    enum Flags : uint32_t {
        eFlag_Enabled = 0x2,
        eFlag_Dynamic = 0x4,
        eFlag_Bootable = 0x8,
        eFlag_Sticky = 0x10,
    };

    // One mount: the location named mSrcLocation goes into the logical
    // location named mDstLocation. Both are looked up when the set is
    // enabled or disabled, so either may not exist yet.
    struct SetData {
        Symbol mSrcLocation;
        Symbol mDstLocation;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };

    ResourcePatchSet();
    virtual ~ResourcePatchSet();
    ResourcePatchSet(const ResourcePatchSet&) = delete;
    ResourcePatchSet& operator=(const ResourcePatchSet&) = delete;

    // A diagnostic listing of the name and pairs.
    virtual void Print() const;

    void SetName(Symbol name) { mName = name; }
    const Symbol& GetName() const { return mName; }
    void SetPriority(int32_t priority) { mPriority = priority; }
    int32_t GetPriority() const { return mPriority; }
    uint32_t& GetFlags() { return mFlags; }
    bool IsEnabled() const { return (mFlags & eFlag_Enabled) != 0; }
    bool IsSticky() const { return (mFlags & eFlag_Sticky) != 0; }

    void AddPair(Symbol source, Symbol destination);
    const DCArray<SetData>& GetPairs() const { return mPairs; }

    bool Enable(bool bUnloadFirst, bool bOverride);
    bool Disable(bool bOverride, DCArray<Symbol>* stillLoaded);
    bool UnloadResources(DCArray<Symbol>* stillLoaded);

    void LocateResource(Ptr<ResourceConcreteLocation>& out, Symbol name);
    void GetResourceAddress(ResourceAddress& out, Symbol name);
    bool GetResourceAddresses(ResourceAddressMap& out, const String* mask);

    static Ptr<ResourcePatchSet> Find(Symbol name);
    static void GetAllNames(std::set<Symbol>& out);
    static void GetAll(std::map<Symbol, Ptr<ResourcePatchSet>>& out);
    // Appends the pending sets in their order.
    static void GetPending(std::vector<Ptr<ResourcePatchSet>>& out);
    static bool IsPending(const ResourcePatchSet* set);
    // Engine shutdown: off the pending list, then every set destroyed.
    static void DestroyAll();


    int32_t ModifyRefCount(int32_t delta) { return mRefCount.fetch_add(delta, std::memory_order_acq_rel); }

private:
    std::atomic<int32_t> mRefCount{0};
    Symbol mName;
    int32_t mPriority = 0;
    uint32_t mFlags = 0;
    DCArray<SetData> mPairs;
};

ENGINE_STRUCT_TYPE_NAME(ResourcePatchSet::SetData);
ENGINE_CLASS_TYPE_NAME(ResourcePatchSet);

// Counted, never freed by the count: DestroyAll ends every set.
inline void PtrModifyRefCount(ResourcePatchSet* set, int32_t delta) { set->ModifyRefCount(delta); }
