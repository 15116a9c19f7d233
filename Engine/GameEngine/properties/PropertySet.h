#pragma once

// The engine's typed key-value set. Each key is a Symbol holding one
// PropertyValue. A set inherits every key it does not hold from its parents
// (searched in list order, depth first) and sends the keys it writes to the
// end of its redirect chain. Callbacks registered on key names are told when
// the value a set sees for the key changes: the change marks the set and
// every descendant that sees the changed value, and the flush
// (ProcessPendingCallbacks) delivers, unless a set asks for immediate calls.
//
// Sets are resources ("*.prop", reached through Handle<PropertySet>),
// anonymous in-memory objects, or values of keys of other sets (embedded).
// Everything here belongs to the main thread.

#include "GameEngine/containers/IntrusiveSet.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/properties/PropertyValue.h"

#include <cstdint>
#include <list>

class ContainerInterface;
class DataStream;
class FunctionBase;
class MetaStream;
class PropertySet;
template <class T, class Less>
class Set;
template <class K, class V, class Less>
class Map;

struct TagPropertyKeyInfoSet {};
ENGINE_STRUCT_TYPE_NAME(TagPropertyKeyInfoSet);

// What property sets ask of the script layer, which sits above them.
class PropertyScriptService {
public:
    static constexpr const char* kServiceName = "PropertyScriptService";

    // Detaches the script layer's key callbacks from a set.
    virtual void DetachScriptCallbacks(PropertySet* set) = 0;
    // Releases the script object that wraps a dying set's anonymous handle.
    virtual void ReleaseScriptObject(HandleObjectInfo* record) = 0;

protected:
    ~PropertyScriptService() = default;
};

class PropertyKeyIndex;

class PropertySet {
public:
    // ---- Flag bits (mPropertyFlags) ----------------------------------------------
    enum PropertyFlag : uint32_t {
        eFlag_TrackModifications = 0x10,       // container values report modification; no parents stored
        eFlag_SaveGameUser = 0x80,
        eFlag_ScriptValues = 0x100,            // holds script-written values kept in saved games
        eFlag_NeverSaved = 0x200,              // never kept in saved games
        eFlag_StreamNestedSet = 0x400,         // an older stream carries a nested set after the keys
        eFlag_NotStored1000 = 0x1000,          // written as 0, never read
        eFlag_NotStored2000 = 0x2000,
        eFlag_KeptOnRead = 0x8000,             // reading a stream never changes it
        eFlag_NotPropagated = 0x10000,         // not copied, merged, stored as a parent or called back
        eFlag_ScriptKeyCallbacks = 0x200000,   // script key callbacks refer to the set
        eFlag_ChangedSinceSave = 0x400000,
        eFlag_Embedded = 0x800000,             // value of a key, registered under a derived name
        eFlag_ImmediateCallbacks = 0x1000000,
        eFlag_AnonymousHandle = 0x2000000,     // own handle made by GetHandle
        eFlag_MaterialRuntimeProperties = 0x4000000,   // a material that builds a runtime property set
        eFlag_NotWrittenAsParent = 0x8000000,
    };

    // ---- Change-state bits (transient) --------------------------------------------
    enum ChangeState : uint32_t {
        eChange_Queued = 0x1,
        eChange_CallbacksPending = 0x40,
        eChange_Modified = 0x80,
        eChange_CycleReported = 0x100,   // a cycle of parents through the set was reported
    };

    // ---- GetKeyInfo modes (bits) ----------------------------------------------------
    enum KeyLookup : int32_t {
        eLookup_Local = 1,
        eLookup_FindOrCreate = 2,
        eLookup_WithParents = 4,
    };

    // ---- Change notification reasons ----------------------------------------------
    enum NotifyReason : int32_t {
        eNotify_KeyAdded = 0x2,
        eNotify_KeyRemoved = 0x4,
        eNotify_ValueSet = 0x8,
        eNotify_ParentAdded = 0x10,
        eNotify_ParentRemoved = 0x20,
        eNotify_NoImmediate = 0x100,           // never delivered inside the notification
    };

    // Delivery limits.
    static constexpr int32_t kMaxDeliveryPasses = 10;
    static constexpr int32_t kFlushStepsPerQueuedSet = 150;
    static constexpr const char* kEmbeddedNameSuffix = " Embedded Properties";
    static constexpr const char* kInvalidatedNameMarker = "_INVALID_";

    // One key of a set: a node of the set's key tree.
    class KeyInfo : public IntrusiveSetHook<TagPropertyKeyInfoSet> {
    public:
        enum KeyFlag : uint32_t {
            eKey_ScriptContainer = 0x8,        // the container value was handed to a script object
            eKey_CallbacksRunning = 0x10,
            eKey_RemoveRequested = 0x20,
        };

        KeyInfo() = default;
        explicit KeyInfo(Symbol name) : mKeyName(name) {}
        KeyInfo(const KeyInfo&) = delete;
        KeyInfo& operator=(const KeyInfo&) = delete;

        // Stores a copy of `value` (the type's default when null) and posts
        // the value-set notification with `owner` as origin. An equal value
        // of a type with an equivalence operation changes and notifies
        // nothing unless unchanged writes are enabled. False, with nothing
        // changed and the refusal reported, for a type that is not a value
        // type (ValueType.h); true otherwise.
        bool SetValue(PropertySet* owner, const void* value, MetaClassDescription* type);
        // SetValue of a key that `owner` holds itself: an immediate delivery
        // of the key takes this record without a look-up.
        bool SetOwnValue(PropertySet* owner, const void* value, MetaClassDescription* type);
        // SetOwnValue of a value of the key's own type, a plain-bytes type
        // (PlainBytesType.h), by a caller that checked both and holds the
        // owner.
        void SetOwnPlainValue(PropertySet* owner, const void* value, MetaClassDescription* type);

        // Blocks of the "KeyInfo" pool.
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;

        Flags mFlags;
        Symbol mKeyName;
        PropertyValue mValue;

    private:
        friend class PropertySet;
        bool StoreOwn(PropertySet* owner, const void* value, MetaClassDescription* type);
        bool Store(PropertySet* owner, const void* value, MetaClassDescription* type, bool bOwned);
    };

    struct KeyName {
        using type = Symbol;
        const Symbol& operator()(const KeyInfo& key) const { return key.mKeyName; }
    };
    using KeyMap = IntrusiveSet<Symbol, KeyInfo, TagPropertyKeyInfoSet, std::less<Symbol>, KeyName>;

    using ChildList = std::list<PropertySet*, StdAllocator<PropertySet*>>;

    // One parent, in search order.
    struct ParentInfo {
        Handle<PropertySet> mhParent;
        bool mbLinked = false;            // this set is in the parent's child list
        ChildList::iterator mLink{};      // its entry there, while linked
    };
    using ParentList = std::list<ParentInfo, StdAllocator<ParentInfo>>;

    // The set's key callback records (defined with the callbacks).
    struct KeyCallbackIndex;
    // A call in progress on this set (PropertySetInternal.h).
    struct DeliveryGuard;

    PropertySet();
    // ConstructCopy: an empty set, then the source's embedded and immediate
    // bits, keys (overwriting) and parents.
    PropertySet(const PropertySet& source);
    // Assign: the source's keys overwrite equal names and its parents are
    // added; the set's other keys stay.
    PropertySet& operator=(const PropertySet& source);
    ~PropertySet();

    // Blocks of the "PropertySet" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // ---- Keys and values ------------------------------------------------------------
    // The key record and the set that holds it; both null when not found.
    KeyInfo* GetKeyInfo(Symbol key, PropertySet** outOwner, int32_t mode);
    bool ExistKey(Symbol key, bool bSearchParents);
    void* GetKeyValueAddress(Symbol key, bool bSearchParents);
    MetaClassDescription* GetKeyType(Symbol key);
    PropertySet* GetKeyPropertySet(Symbol key, bool bSearchParents);
    // Adds (or finds) the key at the end of the redirect chain and resets it
    // to the type's default; the value's address. Null, with no key made,
    // for a type that is not a value type.
    void* CreateKey(Symbol key, MetaClassDescription* type);
    void CreateKeyIfMissing(Symbol key, MetaClassDescription* type);
    bool RemoveKey(Symbol key);
    KeyInfo* MakeKeyLocal(Symbol key);
    // Without overwrite a key present here or in a parent is left alone.
    // False for a type that is not a value type.
    bool SetKeyValue(Symbol key, const void* value, MetaClassDescription* type, bool bOverwrite);

    template <class T>
    bool SetKeyValue(Symbol key, const T& value, bool bOverwrite = true) {
        return SetKeyValue(key, &value, GetMetaClassDescription<T>(), bOverwrite);
    }
    // Mode 1 searches the parents too, any other mode this set only. False,
    // with `out` untouched, for a missing key, no value or another type.
    template <class T>
    bool GetKeyValue(Symbol key, T& out, int32_t mode = 1) {
        const T* value = FindKeyValueAs<T>(key, mode);
        if (!value)
            return false;
        out = *value;
        return true;
    }
    bool SetKeyBool(Symbol key, bool value, bool bOverwrite = true) { return SetKeyValue<bool>(key, value, bOverwrite); }
    bool GetKeyBool(Symbol key, bool& out, int32_t mode = 1) { return GetKeyValue<bool>(key, out, mode); }
    // The bool of the nearest key of that name (this set, then its parents in
    // order when asked); null when none or when the nearest holds another
    // type: a key of another type hides the parents' keys.
    const bool* FindBoolValue(Symbol key, bool bSearchParents) {
        return FindKeyValueAs<bool>(key, bSearchParents ? 1 : 0);
    }
    // The held T of the key found as GetKeyValue finds it; null otherwise.
    template <class T>
    T* FindKeyValueAs(Symbol key, int32_t mode = 1) {
        return static_cast<T*>(FindKeyValueAs(key, GetMetaClassDescription<T>(), mode));
    }
    void* FindKeyValueAs(Symbol key, const MetaClassDescription* type, int32_t mode);
    // The name map of the nearest key of that name, as FindBoolValue finds
    // it; null when none or another type.
    const Map<String, String, std::less<String>>* GetMapValue(Symbol key, bool bWithParents);

    // ---- Enumeration and comparison -------------------------------------------------
    void GetKeys(Set<Symbol, std::less<Symbol>>& out, bool bIncludeParents);
    int32_t GetNumKeys(bool bIncludeParents);
    bool ContainsKeysOf(const PropertySet& other);
    int32_t RemoveKeysMatchingParents();
    KeyMap& GetKeyMap() { return mKeyMap; }
    const KeyMap& GetKeyMap() const { return mKeyMap; }
    // The set's own record of the key, or null. A filter of the names ever
    // added since the set was last empty answers most misses without a search.
    // A set with many keys answers from a hash index kept beside the tree.
    // Inlined: the search through parents runs it once per level.
    [[gnu::always_inline]] KeyInfo* FindOwnKey(Symbol key) const {
        if (!MayHoldKey(key))
            return nullptr;
        return mpKeyIndex ? FindIndexedKey(key) : const_cast<KeyMap&>(mKeyMap).Find(key);
    }

    // ---- Copying and clearing ----------------------------------------------------------
    // How CopyKeysAndParentsFrom copies; the flags combine with |.
    enum CopyFlag : uint32_t {
        eCopy_MissingKeysOnly = 0,    // only the source's own keys that this set lacks
        eCopy_RecurseParents = 0x1,   // the keys of the source's ancestors too, never overwriting
        eCopy_Parents = 0x2,          // the source's parents become parents of this set
        eCopy_Overwrite = 0x4,        // the source's own keys replace keys this set has
    };
    // With a filter, only keys the filter set has and only the parent that
    // is the filter set are copied.
    void CopyKeysAndParentsFrom(const PropertySet& source, uint32_t flags,
                                const Handle<PropertySet>& filter = Handle<PropertySet>());
    bool MergeKeysConverting(const PropertySet& source);
    void ClearKeys(bool bClearCallbacks);
    void Clear(int32_t mode);

    // ---- Parents and children ---------------------------------------------------------
    // False when the parent is this set, already an ancestor, or has this set
    // among its own ancestors; true without effect for an empty or
    // unloadable handle.
    // How AddParent links a parent; the flags combine with |.
    enum AddParentFlag : uint32_t {
        eAddParent_NotifyKeys = 0x1,            // each key the parent brings is reported as set
        eAddParent_CheckDuplicateChild = 0x2,   // no second child link when this set is already one
        eAddParent_Front = 0x4,                 // first in the list: looked up before the others
        eAddParent_Embedded = 0x8,              // nested sets inherit from the parent's under the same key
    };
    bool AddParent(const Handle<PropertySet>& parent, uint32_t flags = 0);
    void RemoveParent(const Handle<PropertySet>& parent, int32_t mode, bool bEmbedded);
    void ClearParents(int32_t mode);
    bool MoveParentToFront(const Handle<PropertySet>& parent);
    bool IsMyParent(const Handle<PropertySet>& handle, bool bRecursive);
    void GetParents(Set<Handle<PropertySet>, std::less<Handle<PropertySet>>>& out, bool bRecursive);
    bool ExistKeyInParents(Symbol key);
    bool IsKeyNotInParents(Symbol key) { return !ExistKeyInParents(key); }
    Handle<PropertySet> FindKeyOwner(Symbol key, bool bIncludeSelf);
    Handle<PropertySet> FindKeyOrigin(Symbol key);
    void LinkToParents();
    void DetachChildren();
    Handle<PropertySet> GetHandle();
    void RegisterEmbeddedSets(HandleObjectInfo* owner);
    void DetachEmbeddedSets();
    const ParentList& GetParentList() const { return mParentList; }
    ParentList& GetParentList() { return mParentList; }
    const ChildList& GetChildList() const { return mChildList; }
    // The set's handle record, or null.
    HandleObjectInfo* GetOwnHandleInfo() const { return mpOwnHandle; }
    // True when the own handle exists and its name is not generated.
    bool HasNamedOwnHandle() const;
    // Sets the redirect, moving the lock from the old target to the new one.
    void SetRedirect(const Handle<PropertySet>& target);
    const Handle<PropertySet>& GetRedirect() const { return mhRedirect; }

    // ---- Key callbacks ------------------------------------------------------------------
    // The set takes ownership of the callback.
    void AddKeyCallback(Symbol key, FunctionBase* callback);
    bool RemoveKeyCallback(Symbol key, const FunctionBase* pattern);
    bool HasKeyCallback(Symbol key, const FunctionBase* pattern);
    bool RemoveCallbacksOf(void* target, Symbol key);
    void CallAllCallbacks(void* target);
    void CallCallbacksOfTargets(const Set<void*, std::less<void*>>& targets);
    int32_t CallCallbacksOfKey(Symbol key);
    void MarkKeyModified(Symbol key);
    void NotifyKeyChanged(int32_t reason, PropertySet* origin, KeyInfo* key);
    int32_t CallModifiedKeyCallbacks(bool bChildren);
    FunctionBase* CreateKeyFunction(Symbol key);
    void DetachScriptKeyCallbacks();
    // Drops every callback record (their callbacks are destroyed).
    void ClearKeyCallbacks();

    // The flush: delivers the queued sets' changes within the step budget.
    static void ProcessPendingCallbacks();
    static uint32_t GetFlushCount();
    static uint32_t GetPendingQueueLength();
    // The process-wide switch that "Enable Callbacks For Unchanged Key Sets"
    // feeds: with it on, writing an equal value still notifies.
    static void SetUnchangedWritesNotify(bool on);
    static bool GetUnchangedWritesNotify() { return sUnchangedWritesNotify; }
    // Start-up and shutdown: a key callback on the preferences that copies
    // each delivered value of that key into the switch.
    static void AttachUnchangedWritesSwitch(PropertySet& preferences);
    static void DetachUnchangedWritesSwitch(PropertySet& preferences);

    // ---- Flags and state ----------------------------------------------------------------
    uint32_t GetFlags() const { return mPropertyFlags.mFlags; }
    bool HasFlags(uint32_t flags) const { return (mPropertyFlags.mFlags & flags) != 0; }
    void SetFlags(uint32_t flags) { mPropertyFlags.mFlags |= flags; }
    void ClearFlags(uint32_t flags) { mPropertyFlags.mFlags &= ~flags; }
    uint32_t GetChangeState() const { return mChangeState; }
    void ClearModified() { mChangeState &= ~eChange_Modified; }
    // Moves on whenever one of the set's own keys is added or removed or
    // takes a value of another type. Stamps come from one process-wide
    // count, so no two sets, nor a set and one built later at its address,
    // take the same stamp; 0 is a set whose keys never changed. Users that
    // list keys keep the stamp they listed at.
    uint32_t GetKeyStamp() const { return mKeyStamp; }

    // ---- Stream and JSON ------------------------------------------------------------------
    // Reads a JSON document into the set; takes over the caller's reference
    // to the stream. True when the whole document was accepted.
    bool LoadFromJSON(Ptr<DataStream> stream);
    // Waits for the pending asynchronous save, if any.
    void WaitForPendingSave();

    // Internal to the properties folder: adds a key record without a value
    // (or answers the existing one) and posts the key-added notification.
    KeyInfo* AddKeyInfo(Symbol key);

    int32_t mPropVersion = 0;
    Flags mPropertyFlags;

private:
    friend struct PropertySetAccess;

    // Modification callback of the container values of a tracking set.
    void OnContainerModified(ContainerInterface* container);

    // The switch's value, read inline by every write.
    static inline bool sUnchangedWritesNotify = false;

    uint32_t mChangeState = 0;
    uint32_t mKeyStamp = 0;   // beside the change state: no growth of the set
    void StampKeys();
    KeyCallbackIndex* mpKeyCallbacks = nullptr;   // made with the first callback
    ParentList mParentList;
    ChildList mChildList;
    KeyMap mKeyMap;
    HandleObjectInfo* mpOwnHandle = nullptr;
    AsyncOperationPtr mpPendingSave;
    Handle<PropertySet> mhRedirect;
    DeliveryGuard* mpDeliveryGuard = nullptr;     // innermost delivery running on the set
    ChildList::iterator mQueuePosition{};         // entry in the pending queue while queued

    // Two bits per key name, taken from separate parts of its hash; bits are
    // only cleared when the key tree is empty, so a clear bit proves absence.
    // Seven words leave room for the key index without growing the set (an
    // agent holds one within its pool block); a word of the hash is scaled
    // onto the 448 bits.
    static constexpr uint32_t kKeyFilterWords = 7;
    static uint32_t KeyFilterBit(uint64_t crc, uint32_t shift) {
        return uint32_t((uint64_t(uint32_t(crc >> shift)) * (kKeyFilterWords * 64)) >> 32);
    }
    // Both bits tested with one branch.
    bool MayHoldKey(Symbol key) const {
        const uint32_t a = KeyFilterBit(key.GetCRC(), 0);
        const uint32_t b = KeyFilterBit(key.GetCRC(), 32);
        return (mKeyFilter[a >> 6] >> (a & 63)) & (mKeyFilter[b >> 6] >> (b & 63)) & 1;
    }
    void NoteKeyName(Symbol key) {
        const uint32_t a = KeyFilterBit(key.GetCRC(), 0);
        const uint32_t b = KeyFilterBit(key.GetCRC(), 32);
        mKeyFilter[a >> 6] |= uint64_t(1) << (a & 63);
        mKeyFilter[b >> 6] |= uint64_t(1) << (b & 63);
    }
    void ResetKeyFilterIfEmpty() {
        if (mKeyMap.empty())
            for (uint64_t& word : mKeyFilter)
                word = 0;
    }
    uint64_t mKeyFilter[kKeyFilterWords] = {};

    KeyInfo* FindIndexedKey(Symbol key) const;
    // Keep the index in step with the key tree; called right after a record
    // enters the tree and right before one leaves it.
    void OnKeyLinked(KeyInfo* info);
    void OnKeyUnlinking(KeyInfo* info);
    PropertyKeyIndex* mpKeyIndex = nullptr;       // made when the set reaches enough keys
};

ENGINE_CLASS_TYPE_NAME(PropertySet);
ENGINE_TYPE_NAME(PropertySet::KeyInfo, "class PropertySet::KeyInfo");
ENGINE_TYPE_NAME(PropertySet::ParentInfo, "struct PropertySet::ParentInfo");

template <>
struct MetaClassBuilder<PropertySet::KeyInfo> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<PropertySet::KeyMap> {
    static constexpr uint32_t kPresetFlags = MetaFlag_NotSerialized;
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<PropertySet> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<PropertySet::ParentInfo> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription&) {}
};
