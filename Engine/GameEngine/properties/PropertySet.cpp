#include "GameEngine/properties/PropertySetInternal.h"
#include "GameEngine/properties/PropertyKeyIndex.h"
#include "GameEngine/properties/PropertySetAncestry.h"

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/PlainBytesType.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/meta/ValueType.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>


static_assert(sizeof(PropertySet) <= kPropertySetBlockSize, "the \"PropertySet\" pool's blocks must hold a set");
static_assert(sizeof(PropertySet::KeyInfo) <= kPropertyKeyInfoBlockSize,
              "the \"KeyInfo\" pool's blocks must hold a key");

// A container's modification callbacks get the container as a pointer value.
template <>
struct FunctionArgDescription<ContainerInterface*> {
    static MetaClassDescription* Get() { return GetSharedPtrDescription(); }
};

namespace {

using KeyInfo = PropertySet::KeyInfo;

// Bits a copy takes from its source.
constexpr uint32_t kCopiedFlags = PropertySet::eFlag_Embedded | PropertySet::eFlag_ImmediateCallbacks;

BlockPool* SetPool() {
    static BlockPool* const pool = BlockPool::FindByName("PropertySet");
    return pool;
}

BlockPool* KeyPool() {
    static BlockPool* const pool = BlockPool::FindByName("KeyInfo");
    return pool;
}

MetaClassDescription* SetDescription() { return GetMetaClassDescription<PropertySet>(); }

PropertySet* RedirectTarget(const PropertySet* set) { return set->GetRedirect().Get(); }

// The last set of the redirect chain that starts at `set`.
PropertySet* EndOfRedirectChain(PropertySet* set) {
    while (PropertySet* next = RedirectTarget(set))
        set = next;
    return set;
}

// Whether a write without overwrite leaves the key alone: the key exists in
// the set or its parents, or at the end of its redirect chain, where the
// set's own keys live.
bool ExistsForWriting(PropertySet* set, Symbol key) {
    if (set->ExistKey(key, true))
        return true;
    PropertySet* const end = EndOfRedirectChain(set);
    return end != set && end->ExistKey(key, true);
}

// The container inside a value, or null when the value is not one.
ContainerInterface* ContainerOf(const PropertyValue& value) {
    MetaClassDescription* const type = value.GetType();
    if (!type || !type->HasFlags(MetaFlag_Container))
        return nullptr;
    return static_cast<ContainerInterface*>(
        type->CastToBase(value.GetValueAddress(), GetMetaClassDescription<ContainerInterface>()));
}

void DropModificationCallbacks(PropertySet* owner, const PropertyValue& value) {
    if (ContainerInterface* const container = ContainerOf(value))
        container->mModifiedCallbacks.RemoveAllForTarget(owner);
}

// The nearest record of the key: the set's own, else the parents' in list
// order, depth first; `owner` gets the set that holds it. Inlined into each
// look-up: a set that holds the key itself or has no parents answers
// without a walk.
[[gnu::always_inline]] inline KeyInfo* FindNearestKey(PropertySet* set, Symbol key, PropertySet*& owner) {
    if (KeyInfo* const own = set->FindOwnKey(key)) {
        owner = set;
        return own;
    }
    if (set->GetParentList().empty())
        return nullptr;
    PropertySetAncestry walk(set);
    walk.Next();
    while (PropertySet* const ancestor = walk.Next()) {
        if (KeyInfo* const found = ancestor->FindOwnKey(key)) {
            owner = ancestor;
            return found;
        }
    }
    return nullptr;
}

// The answer `answer` gives for the key: a set's own key decides alone for
// that set and its ancestors; without one, with bSearchParents, the parents
// in list order, depth first, the first non-null answer winning. `cameFrom`
// is where the walk was reached from.
template <class Answer>
void* FindInherited(PropertySet* set, Symbol key, bool bSearchParents, const Answer& answer,
                    std::span<PropertySet* const> cameFrom = {}) {
    if (const KeyInfo* own = set->FindOwnKey(key))
        return answer(own->mValue);
    if (!bSearchParents)
        return nullptr;
    PropertySetAncestry walk(set, cameFrom);
    walk.Next();
    while (PropertySet* const ancestor = walk.Next()) {
        if (const KeyInfo* own = ancestor->FindOwnKey(key)) {
            if (void* const found = answer(own->mValue))
                return found;
            walk.SkipParents();
        }
    }
    return nullptr;
}

void* AnswerAddress(const PropertyValue& value) { return value.GetValueAddress(); }
void* AnswerSet(const PropertyValue& value) { return value.GetValueAs(SetDescription()); }
// The holder itself when it holds a value.
void* AnswerHolder(const PropertyValue& value) {
    return value.IsEmpty() ? nullptr : const_cast<PropertyValue*>(&value);
}

// The key after `name` in name order; walking by name keeps going when a
// callback removes keys on the way.
const KeyInfo* NextKeyAfter(const PropertySet::KeyMap& map, Symbol name) {
    const auto it = map.upper_bound(name);
    return it == map.end() ? nullptr : &*it;
}

const KeyInfo* FirstKey(const PropertySet::KeyMap& map) { return map.empty() ? nullptr : &*map.begin(); }

// Visits the keys in name order, by name, so that the visit may add or remove keys.
template <class Visit>
void ForEachKeyByName(const PropertySet::KeyMap& keys, const Visit& visit) {
    for (const KeyInfo* info = FirstKey(keys); info;) {
        const Symbol name = info->mKeyName;
        visit(*info);
        info = NextKeyAfter(keys, name);
    }
}

bool AreEquivalent(MetaClassDescription* type, const void* value, const void* other, MetaOperation fallback) {
    MetaOperation equivalence = type->GetEquivalenceOperation();
    if (!equivalence)
        equivalence = fallback;
    if (!equivalence)
        return false;
    MetaEquivalenceRecord record = {false, other};
    equivalence(const_cast<void*>(value), type, nullptr, &record);
    return record.mbEqual;
}

// Drops the runtime registration of the set the key holds, when the owner
// has a named own handle and the registration still names that set, so that
// a registration is never dropped twice.
void DropEmbeddedRegistration(PropertySet* owner, KeyInfo* key) {
    PropertySet* const embedded = static_cast<PropertySet*>(key->mValue.GetValueAs(SetDescription()));
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!embedded || !registry || !owner->HasNamedOwnHandle())
        return;
    const Symbol name = PropertySetEmbedded::MakeName(owner->GetOwnHandleInfo()->GetName(), key->mKeyName);
    HandleBase registered;
    registry->Find(registered, ResourceAddress(eResourceAddress_QbCache, name));
    const HandleObjectInfo* const info = registered.GetHandleObjectInfo();
    if (info && info->GetObject() == embedded)
        PropertySetEmbedded::Drop(owner, key);
}

// Whether the value's bytes lie inside the holder's value.
bool Aliases(const PropertyValue& holder, const void* value) {
    const auto* const start = static_cast<const unsigned char*>(holder.GetValueAddress());
    if (!start || !value)
        return false;
    const auto* const probe = static_cast<const unsigned char*>(value);
    return probe >= start && probe < start + holder.GetType()->mClassSize;
}

// Whether a parent yields a value of the key's type equal to the key's
// value. Each parent answers on its own; none answers for the set itself.
bool MatchesAParent(PropertySet* set, const KeyInfo& info) {
    MetaClassDescription* const type = info.mValue.GetType();
    PropertySet* const cameFrom[] = {set};
    for (const PropertySet::ParentInfo& parent : set->GetParentList()) {
        PropertySet* const parentSet = PropertySetAncestry::SetOf(parent);
        if (!parentSet || parentSet == set)
            continue;
        const auto* const inherited = static_cast<const PropertyValue*>(
            FindInherited(parentSet, info.mKeyName, true, &AnswerHolder, cameFrom));
        if (inherited && inherited->GetType() == type &&
            AreEquivalent(type, info.mValue.GetValueAddress(), inherited->GetValueAddress(), &MetaOpEquivalenceDefault))
            return true;
    }
    return false;
}

// A number of one of the 32-bit kinds (int32, uint32, float) as a double;
// false for any other type.
bool ReadNumber(const void* value, const MetaClassDescription* type, double& out) {
    if (type == GetMetaClassDescription<int32_t>())
        out = *static_cast<const int32_t*>(value);
    else if (type == GetMetaClassDescription<uint32_t>())
        out = *static_cast<const uint32_t*>(value);
    else if (type == GetMetaClassDescription<float>())
        out = *static_cast<const float*>(value);
    else
        return false;
    return true;
}

// The number stored as the type, truncated toward zero and clamped for the
// integers; false when either type is not one of the three.
bool ConvertNumber(const void* from, const MetaClassDescription* fromType, void* to, MetaClassDescription* toType) {
    double number = 0.0;
    if (!ReadNumber(from, fromType, number))
        return false;
    if (number != number)
        number = 0.0;
    if (toType == GetMetaClassDescription<float>())
        *static_cast<float*>(to) = float(number);
    else if (toType == GetMetaClassDescription<int32_t>())
        *static_cast<int32_t*>(to) = int32_t(std::clamp(number, double(INT32_MIN), double(INT32_MAX)));
    else if (toType == GetMetaClassDescription<uint32_t>())
        *static_cast<uint32_t*>(to) = uint32_t(std::clamp(number, 0.0, double(UINT32_MAX)));
    else
        return false;
    return true;
}

// Stores the source key's value in the set when the set (with its parents)
// has no such key, or the current value converted to the source's type when
// the types differ (the source's own value when it does not convert). A
// number changes between int32, uint32 and float keeping its value, which
// the types' own conversions refuse. Equal types leave the set's value
// alone. Whether anything was stored.
bool MergeKey(PropertySet* set, const KeyInfo& source) {
    const Symbol name = source.mKeyName;
    MetaClassDescription* const sourceType = source.mValue.GetType();
    const void* const sourceValue = source.mValue.GetValueAddress();
    const KeyInfo* const current = set->GetKeyInfo(name, nullptr, PropertySet::eLookup_WithParents);
    if (!current) {
        set->SetKeyValue(name, sourceValue, sourceType, true);
        return true;
    }
    if (current->mValue.GetType() == sourceType)
        return false;
    void* const converted = sourceType->New();
    bool ok = false;
    if (converted && !current->mValue.IsEmpty()) {
        MetaConvertFromRecord record = {current->mValue.GetValueAddress(), current->mValue.GetType()};
        ok = PerformMetaOperation(converted, sourceType, nullptr, eMetaOpConvertFrom, &MetaOperation_ConvertFrom,
                                  &record) == eMetaOp_Succeed ||
             ConvertNumber(current->mValue.GetValueAddress(), current->mValue.GetType(), converted, sourceType);
    }
    set->SetKeyValue(name, ok ? converted : sourceValue, sourceType, true);
    if (converted)
        sourceType->Delete(converted);
    return true;
}

} // namespace

// ---- Construction and pools ---------------------------------------------------------

PropertySet::PropertySet() = default;

PropertySet::PropertySet(const PropertySet& source) {
    mPropertyFlags.mFlags |= source.GetFlags() & kCopiedFlags;
    CopyKeysAndParentsFrom(source, eCopy_Parents | eCopy_Overwrite);
}

PropertySet& PropertySet::operator=(const PropertySet& source) {
    if (this == &source)
        return *this;
    mPropertyFlags.mFlags |= source.GetFlags() & kCopiedFlags;
    CopyKeysAndParentsFrom(source, eCopy_Parents | eCopy_Overwrite);
    return *this;
}

void* PropertySet::operator new(size_t size) noexcept { return SetPool()->Alloc(uint32_t(size), "PropertySet"); }

void PropertySet::operator delete(void* block) noexcept {
    if (block)
        SetPool()->Free(block);
}

void* PropertySet::KeyInfo::operator new(size_t size) noexcept { return KeyPool()->Alloc(uint32_t(size), "KeyInfo"); }

void PropertySet::KeyInfo::operator delete(void* block) noexcept {
    if (block)
        KeyPool()->Free(block);
}

// ---- Storing a value --------------------------------------------------------------------

void PropertySet::OnContainerModified(ContainerInterface*) {
    if (HasFlags(eFlag_TrackModifications))
        mChangeState |= eChange_Modified;
}

// Reports that a key refused a type; false.
[[gnu::noinline]] static bool ReportNotValueType(Symbol key, MetaClassDescription* type) {
    String typeName;
    type->GetTypeName(typeName);
    ConsolePrintf("ERROR: property set: %s is not a value type, key %s is left as it was\n", typeName.c_str(),
                  SymbolTexts::Describe(key).c_str());
    return false;
}

// Whether a key may take values of the type (none, or a value type); a
// refusal is reported.
static inline bool MayHoldType(Symbol key, MetaClassDescription* type) {
    return !type || IsValueType(type) || ReportNotValueType(key, type);
}

// A plain value's bytes (at most a word), zero-extended.
static uint64_t LoadPlainWord(const void* value, uint32_t size) {
    uint64_t word = 0;
    switch (size) {
    case 1: std::memcpy(&word, value, 1); break;
    case 2: std::memcpy(&word, value, 2); break;
    case 4: std::memcpy(&word, value, 4); break;
    default: std::memcpy(&word, value, 8); break;
    }
    return word;
}

// Marks a named owner's handle dirty and the owner changed since its save.
[[gnu::always_inline]] static inline void MarkOwnerChanged(PropertySet* owner) {
    HandleObjectInfo* const info = owner->GetOwnHandleInfo();
    if (!info->HasFlags(eHandleFlag_Dirty))
        info->SetDirty(true);
    owner->SetFlags(PropertySet::eFlag_ChangedSinceSave);
}

// Notifies the value-set change, with the record when the owner holds it.
[[gnu::always_inline]] static inline void NotifyValueSet(PropertySet* owner, PropertySet::KeyInfo* key,
                                                        bool bOwned) {
    if (bOwned)
        PropertySetCallbackState::NotifyOwnKeySet(owner, key);
    else
        owner->NotifyKeyChanged(PropertySet::eNotify_ValueSet, owner, key);
}

// Whether the write is plain bytes over plain bytes of the same type.
[[gnu::always_inline]] static inline bool IsPlainWrite(const PropertyValue& held, const void* value,
                                                       MetaClassDescription* type) {
    return value && type && type == held.GetType() && type->IsPlainBytes();
}

// A plain write compared and stored in place, as the general store would (its
// clear zeroes the first word of the storage before the copy). The value's
// bytes are read before anything is written, so a value inside the key's own
// storage stores what the general store's copy would. Whether it changed
// anything to notify.
[[gnu::always_inline]] static inline bool StorePlainBytes(PropertyValue& held, const void* value,
                                                          MetaClassDescription* type) {
    static_assert(sizeof(double) <= sizeof(uint64_t), "plain values fit a word");
    void* const stored = held.GetValueAddress();
    const uint64_t word = LoadPlainWord(value, type->mClassSize);
    if (!PropertySet::GetUnchangedWritesNotify() && LoadPlainWord(stored, type->mClassSize) == word)
        return false;
    std::memcpy(stored, &word, sizeof(word));
    return true;
}

// A write known to be plain (IsPlainWrite, with an owner) stored, its named
// owner marked changed; whether it changed anything to notify.
[[gnu::always_inline]] static inline bool StoreMarkedPlain(PropertySet::KeyInfo* key, PropertySet* owner,
                                                           const void* value, MetaClassDescription* type) {
    if (!StorePlainBytes(key->mValue, value, type))
        return false;
    if (owner->GetOwnHandleInfo() && owner->HasNamedOwnHandle())
        MarkOwnerChanged(owner);
    return true;
}

// The plain write stored and notified; false, with nothing done, for any
// other write.
[[gnu::always_inline]] static inline bool StorePlain(PropertySet::KeyInfo* key, PropertySet* owner, const void* value,
                                                     MetaClassDescription* type, bool bOwned) {
    if (!owner || !IsPlainWrite(key->mValue, value, type))
        return false;
    if (StoreMarkedPlain(key, owner, value, type))
        NotifyValueSet(owner, key, bOwned);
    return true;
}

bool PropertySet::KeyInfo::SetValue(PropertySet* owner, const void* value, MetaClassDescription* type) {
    return StorePlain(this, owner, value, type, false) || Store(owner, value, type, false);
}

// SetOwnValue, inline in the set's own writes.
[[gnu::always_inline]] inline bool PropertySet::KeyInfo::StoreOwn(PropertySet* owner, const void* value,
                                                                  MetaClassDescription* type) {
    return StorePlain(this, owner, value, type, true) || Store(owner, value, type, true);
}

bool PropertySet::KeyInfo::SetOwnValue(PropertySet* owner, const void* value, MetaClassDescription* type) {
    return StoreOwn(owner, value, type);
}

// The owned value-set notification, out of the plain store's way.
[[gnu::noinline]] static void NotifyOwnValueSet(PropertySet* owner, PropertySet::KeyInfo* key) {
    PropertySetCallbackState::NotifyOwnKeySet(owner, key);
}

void PropertySet::KeyInfo::SetOwnPlainValue(PropertySet* owner, const void* value, MetaClassDescription* type) {
    if (!StoreMarkedPlain(this, owner, value, type))
        return;
    // NotifyOwnKeySet's usual case first, with nothing delivered meanwhile.
    if (!PropertySetCallbackState::gDeliveredValues && PropertySetCallbackState::NotifiesNobody(*owner, mKeyName)) {
        PropertySetCallbackState::MarkModifiedOnly(*owner);
        return;
    }
    NotifyOwnValueSet(owner, this);
}

// Out of line: the plain writes in front of it skip its prologue.
[[gnu::noinline]] bool PropertySet::KeyInfo::Store(PropertySet* owner, const void* value, MetaClassDescription* type,
                                                    bool bOwned) {
    MetaClassDescription* const oldType = mValue.GetType();
    // Only a value type may become the key's type; the key keeps what it held.
    if (type != oldType && !MayHoldType(mKeyName, type))
        return false;
    if (value && oldType && oldType == type && !PropertySet::GetUnchangedWritesNotify() &&
        AreEquivalent(type, mValue.GetValueAddress(), value, nullptr))
        return true;

    // A value taken from this key's own value is copied out before the old one goes.
    if (type && Aliases(mValue, value)) {
        PropertyValue copy;
        copy.SetData(value, type);
        return bOwned ? SetOwnValue(owner, copy.GetValueAddress(), type) : SetValue(owner, copy.GetValueAddress(), type);
    }

    const bool namedOwner = owner && owner->HasNamedOwnHandle();
    if (owner) {
        DropEmbeddedRegistration(owner, this);
        DropModificationCallbacks(owner, mValue);
    }

    // No type stores no value.
    if (type)
        mValue.SetData(value, type);
    else
        mValue.Clear();
    if (!owner)
        return true;
    if (mValue.GetType() != oldType)
        owner->StampKeys();

    if (namedOwner && mValue.GetValueAs(SetDescription())) {
        PropertySetEmbedded::Register(owner, this);
    } else if (owner->HasFlags(eFlag_TrackModifications)) {
        if (ContainerInterface* const container = ContainerOf(mValue))
            container->mModifiedCallbacks.Add(CreateMethodCallback(owner, owner, &PropertySet::OnContainerModified));
    }

    if (namedOwner)
        MarkOwnerChanged(owner);
    NotifyValueSet(owner, this, bOwned);
    return true;
}

// ---- Lookup ------------------------------------------------------------------------------

PropertySet::KeyInfo* PropertySet::FindIndexedKey(Symbol key) const { return mpKeyIndex->Find(key); }

PropertySet::KeyInfo* PropertySet::GetKeyInfo(Symbol key, PropertySet** outOwner, int32_t mode) {
    PropertySet* owner = nullptr;
    KeyInfo* found = nullptr;
    if (mode & eLookup_FindOrCreate) {
        PropertySet* set = this;
        while (!(found = set->FindOwnKey(key))) {
            PropertySet* const next = RedirectTarget(set);
            if (!next) {
                found = set->AddKeyInfo(key);
                break;
            }
            set = next;
        }
        owner = found ? set : nullptr;
    } else if (mode & eLookup_WithParents) {
        found = FindNearestKey(this, key, owner);
    } else if ((found = FindOwnKey(key))) {
        owner = this;
    }
    if (outOwner)
        *outOwner = owner;
    return found;
}

bool PropertySet::ExistKey(Symbol key, bool bSearchParents) {
    PropertySet* owner = nullptr;
    return (bSearchParents ? FindNearestKey(this, key, owner) : FindOwnKey(key)) != nullptr;
}

void* PropertySet::GetKeyValueAddress(Symbol key, bool bSearchParents) {
    return FindInherited(this, key, bSearchParents, &AnswerAddress);
}

MetaClassDescription* PropertySet::GetKeyType(Symbol key) {
    const KeyInfo* const info = GetKeyInfo(key, nullptr, eLookup_WithParents);
    return info ? info->mValue.GetType() : nullptr;
}

PropertySet* PropertySet::GetKeyPropertySet(Symbol key, bool bSearchParents) {
    return static_cast<PropertySet*>(FindInherited(this, key, bSearchParents, &AnswerSet));
}

void* PropertySet::FindKeyValueAs(Symbol key, const MetaClassDescription* type, int32_t mode) {
    PropertySet* owner = nullptr;
    const KeyInfo* const info = mode == 1 ? FindNearestKey(this, key, owner) : FindOwnKey(key);
    return info ? info->mValue.GetValueAs(type) : nullptr;
}

// ---- Creating, setting and removing keys ---------------------------------------------------

PropertySet::KeyInfo* PropertySet::AddKeyInfo(Symbol key) {
    if (KeyInfo* const existing = mKeyMap.Find(key))
        return existing;
    KeyInfo* const info = new KeyInfo(key);
    if (!info)
        return nullptr;
    NoteKeyName(key);
    mKeyMap.insert(*info);
    OnKeyLinked(info);
    NotifyKeyChanged(eNotify_KeyAdded, this, info);
    return info;
}

void* PropertySet::CreateKey(Symbol key, MetaClassDescription* type) {
    if (!MayHoldType(key, type))
        return nullptr;
    PropertySet* const owner = EndOfRedirectChain(this);
    KeyInfo* const info = owner->AddKeyInfo(key);
    if (!info)
        return nullptr;
    if (!info->SetValue(owner, nullptr, type))
        return nullptr;
    return info->mValue.GetValueAddress();
}

void PropertySet::CreateKeyIfMissing(Symbol key, MetaClassDescription* type) {
    if (!ExistsForWriting(this, key))
        CreateKey(key, type);
}

bool PropertySet::SetKeyValue(Symbol key, const void* value, MetaClassDescription* type, bool bOverwrite) {
    if (!bOverwrite && ExistsForWriting(this, key))
        return true;
    if (!MayHoldType(key, type))
        return false;
    // The set's own key is where the find-or-create search stops first.
    PropertySet* owner = this;
    KeyInfo* info = nullptr;
    if (PropertySetCallbackState::Record* const lone = PropertySetCallbackState::LoneRecordOf(*this, key)) {
        info = PropertySetCallbackState::FindLoneKey(*this, key);
        // A plain write delivered at once to the lone record: StorePlain and
        // NotifyOwnKeySet in one, the delivery asked about before the store
        // (which changes nothing it asks about).
        if (info && !mpOwnHandle && !PropertySetCallbackState::gDeliveredValues &&
            IsPlainWrite(info->mValue, value, type) && PropertySetCallbackState::DeliversAtOnce(*this, *lone)) {
            if (StorePlainBytes(info->mValue, value, type))
                PropertySetCallbackState::DeliverLone(*this, *lone, info);
            return true;
        }
    } else {
        info = FindOwnKey(key);
    }
    if (!info)
        info = GetKeyInfo(key, &owner, eLookup_FindOrCreate);
    if (!info)
        return true;
    return info->StoreOwn(owner, value, type);
}

bool PropertySet::RemoveKey(Symbol key) {
    PropertySet* const owner = EndOfRedirectChain(this);
    KeyInfo* const info = owner->FindOwnKey(key);
    return info && PropertySetKeys::RemoveOwnKey(owner, info);
}

bool PropertySetKeys::RemoveOwnKey(PropertySet* owner, PropertySet::KeyInfo* info) {
    if (info->mFlags.mFlags & KeyInfo::eKey_CallbacksRunning) {
        info->mFlags.mFlags |= KeyInfo::eKey_RemoveRequested;
        return true;
    }
    if (info->mValue.GetValueAs(SetDescription()))
        PropertySetEmbedded::DetachForRemoval(owner, info);
    else
        DropModificationCallbacks(owner, info->mValue);

    const Symbol name = info->mKeyName;
    PropertySet::DeliveryGuard alive;
    alive.Push(owner, false);
    owner->NotifyKeyChanged(PropertySet::eNotify_KeyRemoved, owner, info);
    const bool survived = alive.mpSet != nullptr;
    alive.Pop();
    // A callback told at once may have destroyed the set or taken the key already.
    if (!survived || owner->GetKeyMap().Find(name) != info)
        return true;
    PropertySetAccess::UnlinkKey(*owner, info);
    delete info;
    PropertySetAccess::ResetKeyFilterIfEmpty(*owner);
    return true;
}

PropertySet::KeyInfo* PropertySet::MakeKeyLocal(Symbol key) {
    if (PropertySet* const target = RedirectTarget(this))
        return target->MakeKeyLocal(key);

    PropertySet* holder = nullptr;
    const KeyInfo* const inherited = GetKeyInfo(key, &holder, eLookup_WithParents);
    if (!inherited)
        return nullptr;
    if (holder == this)
        return const_cast<KeyInfo*>(inherited);

    KeyInfo* const local = AddKeyInfo(key);
    if (!local)
        return nullptr;
    PropertySet* const inheritedSet = static_cast<PropertySet*>(inherited->mValue.GetValueAs(SetDescription()));
    if (!inheritedSet) {
        if (!inherited->mValue.IsEmpty())
            local->SetValue(this, inherited->mValue.GetValueAddress(), inherited->mValue.GetType());
        return local;
    }

    // A local set that inherits every key of the inherited one.
    local->SetValue(this, nullptr, SetDescription());
    PropertySet* const localSet = static_cast<PropertySet*>(local->mValue.GetValueAs(SetDescription()));
    if (!localSet)
        return local;
    localSet->GetHandle();
    localSet->SetFlags(inheritedSet->GetFlags() & kCopiedFlags);
    const Handle<PropertySet> inheritedHandle = inheritedSet->GetHandle();
    if (inheritedHandle.Get())
        localSet->AddParent(inheritedHandle, eAddParent_CheckDuplicateChild);
    return local;
}

// ---- Enumeration and comparison ----------------------------------------------------------

void PropertySet::GetKeys(Set<Symbol, std::less<Symbol>>& out, bool bIncludeParents) {
    if (!bIncludeParents) {
        for (const KeyInfo& info : mKeyMap)
            out.insert(info.mKeyName);
        return;
    }
    PropertySetAncestry walk(this);
    while (PropertySet* const set = walk.Next())
        for (const KeyInfo& info : set->mKeyMap)
            out.insert(info.mKeyName);
}

int32_t PropertySet::GetNumKeys(bool bIncludeParents) {
    int32_t count = 0;
    for (auto it = mKeyMap.begin(); it != mKeyMap.end(); ++it)
        ++count;
    if (!bIncludeParents)
        return count;
    Set<Handle<PropertySet>, std::less<Handle<PropertySet>>> ancestors;
    GetParents(ancestors, true);
    for (const Handle<PropertySet>& ancestor : ancestors) {
        if (PropertySet* const ancestorSet = ancestor.Get())
            count += ancestorSet->GetNumKeys(false);
    }
    return count;
}

bool PropertySet::ContainsKeysOf(const PropertySet& other) {
    for (const KeyInfo& info : other.mKeyMap) {
        if (!GetKeyValueAddress(info.mKeyName, true))
            return false;
    }
    return true;
}

int32_t PropertySet::RemoveKeysMatchingParents() {
    int32_t removed = 0;
    ForEachKeyByName(mKeyMap, [&](const KeyInfo& info) {
        if (info.mValue.IsEmpty() || (info.mFlags.mFlags & KeyInfo::eKey_ScriptContainer))
            return;
        if (MatchesAParent(this, info) && PropertySetKeys::RemoveOwnKey(this, const_cast<KeyInfo*>(&info)))
            ++removed;
    });
    return removed;
}

// ---- Copying and clearing -------------------------------------------------------------------

void PropertySet::CopyKeysAndParentsFrom(const PropertySet& source, uint32_t flags,
                                         const Handle<PropertySet>& filter) {
    PropertySet* const filterSet = filter.Get();
    const auto copyOwnKeys = [&](const PropertySet& from, bool bOverwrite) {
        if (from.HasFlags(eFlag_NotPropagated))
            return;
        ForEachKeyByName(from.mKeyMap, [&](const KeyInfo& info) {
            if (info.mValue.IsEmpty() || (filterSet && !filterSet->ExistKey(info.mKeyName, true)))
                return;
            if (bOverwrite || !ExistsForWriting(this, info.mKeyName))
                SetKeyValue(info.mKeyName, info.mValue.GetValueAddress(), info.mValue.GetType(), true);
        });
    };
    const bool bCopyParents = flags & eCopy_Parents;
    const auto copyParent = [&](const Handle<PropertySet>& parent, const PropertySet* parentSet) {
        if (!bCopyParents || IsMyParent(parent, false))
            return;
        if ((filterSet && parentSet != filterSet) || (parentSet && parentSet->HasFlags(eFlag_NotPropagated)))
            return;
        AddParent(parent);
    };

    copyOwnKeys(source, flags & eCopy_Overwrite);
    if (!(flags & eCopy_RecurseParents)) {
        if (bCopyParents)
            for (const ParentInfo& parent : source.mParentList)
                copyParent(parent.mhParent, PropertySetAncestry::SetOf(parent));
        return;
    }
    // The ancestors' keys never overwrite, so that nearer values keep
    // precedence; an ancestor becomes a parent once the walk leaves it.
    PropertySetAncestry walk(const_cast<PropertySet*>(&source), true);
    walk.Next();
    while (PropertySet* const ancestor = walk.Next()) {
        if (walk.GetDepth() == 0)
            break;
        if (!walk.IsLeaving())
            copyOwnKeys(*ancestor, false);
        else
            copyParent(*walk.ReachedThrough(), ancestor);
    }
}

bool PropertySet::MergeKeysConverting(const PropertySet& source) {
    if (source.HasFlags(eFlag_NotPropagated))
        return false;
    // The stored values of a set with a redirect live at the chain's end.
    PropertySet* const target = EndOfRedirectChain(this);
    bool changed = false;
    ForEachKeyByName(source.mKeyMap, [&](const KeyInfo& info) {
        if (!info.mValue.IsEmpty() && MergeKey(target, info))
            changed = true;
    });
    return changed;
}

void PropertySet::ClearKeys(bool bClearCallbacks) {
    if (bClearCallbacks)
        ClearKeyCallbacks();
    PropertySet* set = this;
    for (;;) {
        if (set->HasFlags(eFlag_TrackModifications)) {
            for (const KeyInfo& info : set->mKeyMap)
                DropModificationCallbacks(set, info.mValue);
        }
        PropertySet* const next = RedirectTarget(set);
        if (!next)
            break;
        set = next;
    }
    PropertySetKeys::FreeKeys(set);
}

void PropertySetKeys::FreeKeys(PropertySet* set) {
    PropertySet::KeyMap& keys = set->GetKeyMap();
    // Keys whose callbacks are being delivered go when their callbacks return.
    const bool deliveryRunning = PropertySetAccess::Delivery(*set) != nullptr;
    for (auto it = keys.begin(); it != keys.end();) {
        KeyInfo& info = *it;
        if (deliveryRunning && (info.mFlags.mFlags & KeyInfo::eKey_CallbacksRunning)) {
            info.mFlags.mFlags |= KeyInfo::eKey_RemoveRequested;
            ++it;
            continue;
        }
        ++it;
        PropertySetAccess::UnlinkKey(*set, &info);
        DropEmbeddedRegistration(set, &info);
        delete &info;
    }
    PropertySetAccess::ResetKeyFilterIfEmpty(*set);
}

void PropertySet::Clear(int32_t mode) {
    ClearParents(mode);
    DetachChildren();
    if (HasFlags(eFlag_ScriptKeyCallbacks))
        DetachScriptKeyCallbacks();
    ClearKeys(true);
}

// ---- Handle and redirect -----------------------------------------------------------------------

void PropertySet::SetRedirect(const Handle<PropertySet>& target) {
    if (target.GetHandleObjectInfo() == mhRedirect.GetHandleObjectInfo())
        return;
    // A chain that would come back to this set is refused.
    for (PropertySet* set = target.Get(); set; set = RedirectTarget(set)) {
        if (set == this)
            return;
    }
    if (HandleObjectInfo* const info = target.GetHandleObjectInfo())
        info->ModifyLockCount(1);
    if (HandleObjectInfo* const old = mhRedirect.GetHandleObjectInfo())
        old->ModifyLockCount(-1);
    mhRedirect = target;
}

bool PropertySet::HasNamedOwnHandle() const { return mpOwnHandle && !mpOwnHandle->HasGeneratedName(); }

const Map<String, String>* PropertySet::GetMapValue(Symbol key, bool bWithParents) {
    return FindKeyValueAs<Map<String, String>>(key, bWithParents ? 1 : 0);
}
