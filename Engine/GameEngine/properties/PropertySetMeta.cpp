/*
 * Gives the meta system its create, copy, destroy and checksum functions for property sets and the
 * records inside them. Plain types go through the templates, while keys, key maps and parent
 * entries have their own copy functions, because a record linked into one set cannot simply be
 * duplicated. GetObjectOperations hands out a constant table for each type, and the two Build
 * methods add members and checksum operations to the class description. A checksum of a key map
 * visits its keys in order, and each key passes the same record on to its value.
 */
#include "GameEngine/properties/PropertySet.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"

#include <new>

namespace {

using KeyInfo = PropertySet::KeyInfo;
using KeyMap = PropertySet::KeyMap;
using ParentInfo = PropertySet::ParentInfo;

// An object of T in its own 16-byte aligned engine-heap block.
template <class T>
void* NewOnHeap() {
    // The constructor runs only on a block that was really allocated, so a full heap gives the
    // caller null. The global placement form bypasses any operator new of the class.
    void* const block = EngineHeap::Alloc(uint32_t(sizeof(T)), 16);
    return block ? ::new (block) T() : nullptr;
}

template <class T>
void DeleteOnHeap(void* object) {
    if (!object)
        return;
    // The destructor has to finish before the block is returned. Only objects from NewOnHeap
    // belong here, since the block goes back to the engine heap.
    static_cast<T*>(object)->~T();
    EngineHeap::Free(object);
}

template <class T>
void* ConstructEmpty(void* address) {
    return address ? ::new (address) T() : nullptr;
}

// A null address makes this a no-op, but the source is dereferenced unchecked and must be a live
// T.
template <class T>
void CopyConstruct(void* address, const void* source) {
    if (address)
        ::new (address) T(*static_cast<const T*>(source));
}

template <class T>
void Destroy(void* object) {
    if (object)
        static_cast<T*>(object)->~T();
}

// ---- Values ------------------------------------------------------------------------------

constexpr MetaObjectOperations kValueOperations = {&NewOnHeap<PropertyValue>,     &DeleteOnHeap<PropertyValue>,
                                                   &ConstructEmpty<PropertyValue>, &CopyConstruct<PropertyValue>,
                                                   &Destroy<PropertyValue>,        nullptr};

// ---- Keys ------------------------------------------------------------------------------

void* NewKey() { return new KeyInfo(); }
// NewKey uses a new expression, so the record must end in delete and not in DeleteOnHeap.
void DeleteKey(void* object) { delete static_cast<KeyInfo*>(object); }
// A key belongs to one set: a copy is a new, unlinked record with no name or value.
void CopyConstructKey(void* address, const void*) { ConstructEmpty<KeyInfo>(address); }

constexpr MetaObjectOperations kKeyOperations = {&NewKey, &DeleteKey, &ConstructEmpty<KeyInfo>, &CopyConstructKey,
                                                 &Destroy<KeyInfo>, nullptr};

// The value's checksum; 2 for a key without a value. Name and flags do not count.
int32_t KeyChecksum(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    const PropertyValue& value = static_cast<KeyInfo*>(object)->mValue;
    void* const address = value.GetValueAddress();
    // KeyMapChecksum counts only eMetaOp_Fail as a failure, so a key without a value adds nothing
    // to the record and does not spoil the result for the map.
    if (!address)
        return eMetaOp_Invalid;
    return PerformMetaOperation(address, value.GetType(), nullptr, eMetaOpComputeChecksum,
                                &MetaOperation_ComputeChecksum, record);
}

// Build hands out the addresses of these descriptions, so they have static storage and stay valid
// after it returns.
MetaMemberDescription gKeyName;
MetaMemberDescription gKeyFlags;
MetaMemberDescription gKeyValue;
MetaOperationDescription gKeyChecksum;

// ---- The key set -------------------------------------------------------------------------

// Records are not copied: the copy starts empty.
void CopyConstructKeyMap(void* address, const void*) { ConstructEmpty<KeyMap>(address); }

// The records are unlinked while the map is still whole, a step the Destroy template would leave
// out.
void DestroyKeyMap(void* object) {
    if (!object)
        return;
    KeyMap* const keys = static_cast<KeyMap*>(object);
    keys->UnlinkAll();
    keys->~KeyMap();
}

// Goes through DestroyKeyMap so that the unlinking also happens here, then frees the block that
// NewOnHeap allocated.
void DeleteKeyMap(void* object) {
    DestroyKeyMap(object);
    EngineHeap::Free(object);
}

constexpr MetaObjectOperations kKeyMapOperations = {&NewOnHeap<KeyMap>,     &DeleteKeyMap, &ConstructEmpty<KeyMap>,
                                                    &CopyConstructKeyMap, &DestroyKeyMap, nullptr};

// Every key's checksum in key order; 0 when one of them failed (the walk
// goes on), 1 otherwise.
int32_t KeyMapChecksum(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    MetaClassDescription* const keyType = GetMetaClassDescription<KeyInfo>();
    bool ok = true;
    // With three keys of which the second fails, the third still enters the record and the result
    // is eMetaOp_Fail.
    for (KeyInfo& key : *static_cast<KeyMap*>(object)) {
        if (PerformMetaOperation(&key, keyType, nullptr, eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum,
                                 record) == eMetaOp_Fail)
            ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

MetaOperationDescription gKeyMapChecksum;

// ---- Parent entries -------------------------------------------------------------------------

// A copy names the same parent but is not linked into its child list.
void CopyConstructParent(void* address, const void* source) {
    // Only the handle is taken over. A copied mLink would point at the child-list node of the
    // source entry, and unlinking both entries would erase that node twice.
    if (ParentInfo* const entry = static_cast<ParentInfo*>(ConstructEmpty<ParentInfo>(address)))
        entry->mhParent = static_cast<const ParentInfo*>(source)->mhParent;
}

constexpr MetaObjectOperations kParentOperations = {&NewOnHeap<ParentInfo>,  &DeleteOnHeap<ParentInfo>,
                                                    &ConstructEmpty<ParentInfo>, &CopyConstructParent,
                                                    &Destroy<ParentInfo>,    nullptr};

// ---- Sets ------------------------------------------------------------------------------------

void* NewSet() { return new PropertySet(); }
void DeleteSet(void* object) { delete static_cast<PropertySet*>(object); }

// Unlike keys and key maps, a set is copied by its own copy constructor.
constexpr MetaObjectOperations kSetOperations = {&NewSet,
                                                 &DeleteSet,
                                                 &ConstructEmpty<PropertySet>,
                                                 &CopyConstruct<PropertySet>,
                                                 &Destroy<PropertySet>,
                                                 nullptr};

} // namespace

const MetaObjectOperations* MetaClassBuilder<PropertyValue>::GetObjectOperations() { return &kValueOperations; }

const MetaObjectOperations* MetaClassBuilder<PropertySet::KeyInfo>::GetObjectOperations() { return &kKeyOperations; }

void MetaClassBuilder<PropertySet::KeyInfo>::Build(MetaClassDescription& description) {
    // A default key serves only to measure member offsets between real addresses; none of its
    // values reach the description.
    const KeyInfo probe;
    ContainerMeta::SetMember(gKeyName, "mKeyName", ContainerMeta::OffsetWithin(&probe, &probe.mKeyName), 0,
                             GetMetaClassDescription<Symbol>());
    ContainerMeta::SetMember(gKeyFlags, "mFlags", ContainerMeta::OffsetWithin(&probe, &probe.mFlags),
                             MemberFlag_NotSerialized, GetMetaClassDescription<Flags>());
    ContainerMeta::SetMember(gKeyValue, "mValue", ContainerMeta::OffsetWithin(&probe, &probe.mValue), 0,
                             GetMetaClassDescription<PropertyValue>());
    description.AddMember(&gKeyName);
    description.AddMember(&gKeyFlags);
    description.AddMember(&gKeyValue);
    ContainerMeta::Install(description, gKeyChecksum, eMetaOpComputeChecksum, &KeyChecksum);
}

const MetaObjectOperations* MetaClassBuilder<PropertySet::KeyMap>::GetObjectOperations() { return &kKeyMapOperations; }

void MetaClassBuilder<PropertySet::KeyMap>::Build(MetaClassDescription& description) {
    ContainerMeta::Install(description, gKeyMapChecksum, eMetaOpComputeChecksum, &KeyMapChecksum);
}

const MetaObjectOperations* MetaClassBuilder<PropertySet::ParentInfo>::GetObjectOperations() {
    return &kParentOperations;
}

const MetaObjectOperations* MetaClassBuilder<PropertySet>::GetObjectOperations() { return &kSetOperations; }
