/*
 * Holds an object's tuning values in a PropertySet that is created on first need and can have one
 * override parent, whose handle is kept beside it. Accessors first make sure the set exists, then
 * look a key up by name and use a fallback constant or a newly created key when the lookup fails.
 * Copying moves the values but leaves the destination under its own parent unless a new one is
 * named. Streaming writes the set's own keys without the parent link, so a load takes two steps:
 * Serialize fills the set, then SerializeFinish links it. The end of the file registers these
 * operations with the meta system.
 */
#include "GameEngine/acting/ActingOverridablePropOwner.h"

#include "GameEngine/acting/ResourceGroups.h"
#include "GameEngine/animation/values/TangentModes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>
#include <vector>

namespace ActingKeys {
// The exact text matters: each name becomes the Symbol a value is stored under, so another
// spelling, even a moved space or hyphen, names a different key and values stored under the old
// one are not found.
const char* const kPriority = "Priority";
const char* const kFadeTime = "Fade Time";
const char* const kPreDelay = "Pre-Delay";
const char* const kPostDelay = "Post-Delay";
const char* const kScaleRange = "Scale Range";
const char* const kBlending = "Blending";
const char* const kContributionRange = "Contribution Range";
const char* const kResourceGroups = "Resource Groups";
const char* const kTimeBetweenActionsMultiplierRange =
    "Act Tuning Play Anim Or Chore- Intensity- Time Between Actions Multiplier Range";
const char* const kContributionMultiplierRange =
    "Act Tuning Play Anim Or Chore- Intensity- Contribution Multiplier Range";
const char* const kScaleMultiplierRange = "Act Tuning Play Anim Or Chore- Intensity- Scale Multiplier Range";
const char* const kValidityRange = "Act Tuning Play Anim Or Chore- Intensity- Validity Range";
} // namespace ActingKeys

namespace {

// The fallback is returned without being stored, so a failed lookup creates no key here.
template <class T>
T GetOr(PropertySet& set, const char* key, T fallback) {
    T value{};
    return set.GetKeyValue<T>(Symbol(key), value, 1) ? value : fallback;
}

} // namespace

// Unlike Assign, a copy made this way takes over the source's override parent. The handle is set
// before the body runs because EnsureOverridableValues links the new set to it. A source without a
// set gives a copy without one.
ActingOverridablePropOwner::ActingOverridablePropOwner(const ActingOverridablePropOwner& other)
    : mhOverrideParent(other.mhOverrideParent) {
    if (!other.mOverridableValues)
        return;
    EnsureOverridableValues(true);
    mOverridableValues->CopyKeysAndParentsFrom(*other.mOverridableValues, PropertySet::eCopy_Overwrite);
}

ActingOverridablePropOwner::~ActingOverridablePropOwner() { ReleaseOverridableValues(); }

MetaClassDescription* ActingOverridablePropOwner::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ActingOverridablePropOwner>();
}

// Goes through CopyOverridesTo without naming a new parent, so the destination takes the source's
// values and not its parent.
void ActingOverridablePropOwner::Assign(const ActingOverridablePropOwner& other) {
    if (&other != this)
        other.CopyOverridesTo(*this);
}

// The owner alone deletes its set. Resetting the pointer makes a second release harmless and lets
// EnsureOverridableValues build a new set later.
void ActingOverridablePropOwner::ReleaseOverridableValues() {
    delete mOverridableValues;
    mOverridableValues = nullptr;
}

// Does nothing without a set or with an empty handle. The IsMyParent test makes repeated calls
// harmless, which SerializeFinish relies on when the set it just ensured is already linked.
void ActingOverridablePropOwner::LinkOverrideParent() {
    if (mOverridableValues && !mhOverrideParent.IsEmpty() && !mOverridableValues->IsMyParent(mhOverrideParent, true))
        mOverridableValues->AddParent(mhOverrideParent);
}

// bLinkParent counts only when the set is created here; an existing set is left as it is, linked
// or not. Code that needs the link on an existing set must call LinkOverrideParent itself.
void ActingOverridablePropOwner::EnsureOverridableValues(bool bLinkParent) {
    if (mOverridableValues)
        return;
    mOverridableValues = new PropertySet();
    if (bLinkParent)
        LinkOverrideParent();
}

// Replaces the set's parents instead of adding to them. Without a set only the handle is stored,
// and the link is made when EnsureOverridableValues(true) later creates one. An empty handle
// leaves the set unlinked.
void ActingOverridablePropOwner::SetOverrideParent(const Handle<PropertySet>& parent) {
    const Handle<PropertySet> kept(parent);   // the argument may be this owner's own member
    if (mOverridableValues)
        mOverridableValues->ClearParents(0);
    mhOverrideParent = kept;
    LinkOverrideParent();
}

// Creates the set if needed, so that there is one to refer to. This owner still owns it and
// deletes it on release.
Handle<PropertySet> ActingOverridablePropOwner::GetOverridableValuesHandle() {
    EnsureOverridableValues(true);
    return mOverridableValues->GetHandle();
}

// Compares only the direct override parent, by identity of the set; a grandparent does not count.
// False when the other owner has no set yet.
bool ActingOverridablePropOwner::InheritsFrom(const ActingOverridablePropOwner& above) const {
    return above.mOverridableValues && mhOverrideParent.Get() == above.mOverridableValues;
}

// Example: the source holds Fade Time 0.5 under parent Q and the destination is under P. Without a
// new parent, the destination ends with its own Fade Time 0.5, under P and no longer connected to
// Q.
void ActingOverridablePropOwner::CopyOverridesTo(ActingOverridablePropOwner& destination,
                                                 const Handle<PropertySet>* newParent) const {
    // Parents are collected before anything changes, because the steps below release or clear the
    // set they are read from. A new parent that resolves wins, then the parents of the
    // destination's set, then its stored handle.
    std::vector<Handle<PropertySet>> parents;
    if (newParent && !newParent->IsEmpty() && newParent->Get()) {
        parents.push_back(*newParent);
    } else if (destination.mOverridableValues) {
        for (const PropertySet::ParentInfo& parent : destination.mOverridableValues->GetParentList())
            parents.push_back(parent.mhParent);
    } else if (!destination.mhOverrideParent.IsEmpty()) {
        parents.push_back(destination.mhOverrideParent);
    }

    // A source without a set means no overrides, so the destination loses its set too. When both
    // are the same owner, neither branch may clear the set, which is what the pointer comparison
    // ensures.
    if (!mOverridableValues) {
        destination.ReleaseOverridableValues();
    } else if (destination.mOverridableValues != mOverridableValues) {
        destination.EnsureOverridableValues(true);
        destination.mOverridableValues->Clear(0);
        destination.mOverridableValues->CopyKeysAndParentsFrom(*mOverridableValues, PropertySet::eCopy_Overwrite);
        // The copy above also brought the source's parents; they are removed so that only the
        // parent chosen earlier is linked.
        destination.mOverridableValues->ClearParents(0);
    }

    destination.mhOverrideParent.Clear();
    // Only a single collected parent is linked again. With none, or with two or more, the
    // destination ends without an override parent.
    if (parents.size() == 1)
        destination.SetOverrideParent(parents.front());
}

// Gives the set a key for every name in ActingKeys, each with the type its accessor asks for. A
// type changed here must change in the accessor too, or typed lookups will not match.
void ActingOverridablePropOwner::InitializeDefaultOverrides() {
    EnsureOverridableValues(true);
    PropertySet& set = *mOverridableValues;
    MetaClassDescription* const range = ::GetMetaClassDescription<TRange<float>>();
    set.CreateKey(Symbol(ActingKeys::kPriority), ::GetMetaClassDescription<int32_t>());
    set.CreateKey(Symbol(ActingKeys::kFadeTime), ::GetMetaClassDescription<float>());
    set.CreateKey(Symbol(ActingKeys::kPreDelay), ::GetMetaClassDescription<float>());
    set.CreateKey(Symbol(ActingKeys::kPostDelay), ::GetMetaClassDescription<float>());
    set.CreateKey(Symbol(ActingKeys::kScaleRange), range);
    set.CreateKey(Symbol(ActingKeys::kBlending), ::GetMetaClassDescription<EnumeTangentModes>());
    set.CreateKey(Symbol(ActingKeys::kContributionRange), range);
    set.CreateKey(Symbol(ActingKeys::kResourceGroups), ::GetMetaClassDescription<ResourceGroups>());
    set.CreateKey(Symbol(ActingKeys::kTimeBetweenActionsMultiplierRange), range);
    set.CreateKey(Symbol(ActingKeys::kContributionMultiplierRange), range);
    set.CreateKey(Symbol(ActingKeys::kScaleMultiplierRange), range);
    set.CreateKey(Symbol(ActingKeys::kValidityRange), range);
    // The validity range is the one key given an explicit value here; the others keep what
    // CreateKey gives them.
    SetValidityRange(kDefaultValidityRange);
}

// ---- Values -----------------------------------------------------------------------------------

int32_t ActingOverridablePropOwner::GetPriority() {
    // Even a read creates the set, since the parent's values are reached through the set's link to
    // it.
    EnsureOverridableValues(true);
    return GetOr<int32_t>(*mOverridableValues, ActingKeys::kPriority, kUnsetPriority);
}

void ActingOverridablePropOwner::SetPriority(int32_t priority) {
    EnsureOverridableValues(true);
    mOverridableValues->SetKeyValue<int32_t>(Symbol(ActingKeys::kPriority), priority);
}

float ActingOverridablePropOwner::GetFadeTime() {
    EnsureOverridableValues(true);
    return GetOr<float>(*mOverridableValues, ActingKeys::kFadeTime, kDefaultFadeTime);
}

void ActingOverridablePropOwner::SetFadeTime(float seconds) {
    EnsureOverridableValues(true);
    mOverridableValues->SetKeyValue<float>(Symbol(ActingKeys::kFadeTime), seconds);
}

float ActingOverridablePropOwner::GetPreDelay() {
    EnsureOverridableValues(true);
    return GetOr<float>(*mOverridableValues, ActingKeys::kPreDelay, kUnsetDelay);
}

void ActingOverridablePropOwner::SetPreDelay(float seconds) {
    EnsureOverridableValues(true);
    mOverridableValues->SetKeyValue<float>(Symbol(ActingKeys::kPreDelay), seconds);
}

float ActingOverridablePropOwner::GetPostDelay() {
    EnsureOverridableValues(true);
    return GetOr<float>(*mOverridableValues, ActingKeys::kPostDelay, kUnsetDelay);
}

void ActingOverridablePropOwner::SetPostDelay(float seconds) {
    EnsureOverridableValues(true);
    mOverridableValues->SetKeyValue<float>(Symbol(ActingKeys::kPostDelay), seconds);
}

int32_t ActingOverridablePropOwner::GetBlending() {
    EnsureOverridableValues(true);
    // The fallback is wrapped in the enum type because the key is stored as EnumeTangentModes, not
    // as a plain integer.
    EnumeTangentModes fallback;
    fallback.mVal = kDefaultBlending;
    return GetOr<EnumeTangentModes>(*mOverridableValues, ActingKeys::kBlending, fallback).mVal;
}

void ActingOverridablePropOwner::SetBlending(int32_t mode) {
    EnsureOverridableValues(true);
    EnumeTangentModes value;
    value.mVal = mode;
    mOverridableValues->SetKeyValue<EnumeTangentModes>(Symbol(ActingKeys::kBlending), value);
}

// A key that some level holds with another type is shadowed by a new key of
// the right type here, so the caller never gets an address of another type.
template <class T>
T* ActingOverridablePropOwner::FindOrCreateValue(Symbol key) {
    // The result points at a stored value, so callers can edit it in place. Do not keep it across
    // calls that clear or release the set, such as CopyOverridesTo into this owner.
    EnsureOverridableValues(true);
    if (T* const found = mOverridableValues->FindKeyValueAs<T>(key, 1))
        return found;
    // The cast holds because the key has just been created with T's own description.
    return static_cast<T*>(mOverridableValues->CreateKey(key, ::GetMetaClassDescription<T>()));
}

TRange<float>* ActingOverridablePropOwner::GetScaleRange() {
    return FindOrCreateValue<TRange<float>>(Symbol(ActingKeys::kScaleRange));
}

TRange<float>* ActingOverridablePropOwner::GetContributionRange() {
    return FindOrCreateValue<TRange<float>>(Symbol(ActingKeys::kContributionRange));
}

ResourceGroups* ActingOverridablePropOwner::GetResourceGroups() {
    return FindOrCreateValue<ResourceGroups>(Symbol(ActingKeys::kResourceGroups));
}

TRange<float>* ActingOverridablePropOwner::GetTimeBetweenActionsMultiplierRange() {
    return FindOrCreateValue<TRange<float>>(Symbol(ActingKeys::kTimeBetweenActionsMultiplierRange));
}

TRange<float>* ActingOverridablePropOwner::GetContributionMultiplierRange() {
    return FindOrCreateValue<TRange<float>>(Symbol(ActingKeys::kContributionMultiplierRange));
}

TRange<float>* ActingOverridablePropOwner::GetScaleMultiplierRange() {
    return FindOrCreateValue<TRange<float>>(Symbol(ActingKeys::kScaleMultiplierRange));
}

// Differs from FindOrCreateValue in one point: a newly created key starts as
// kDefaultValidityRange, written into the set and not merely returned. Null when the key cannot be
// created.
TRange<float>* ActingOverridablePropOwner::GetValidityRange() {
    const Symbol key(ActingKeys::kValidityRange);
    EnsureOverridableValues(true);
    if (TRange<float>* const found = mOverridableValues->FindKeyValueAs<TRange<float>>(key, 1))
        return found;
    auto* const made = static_cast<TRange<float>*>(mOverridableValues->CreateKey(key, ::GetMetaClassDescription<TRange<float>>()));
    if (made)
        *made = kDefaultValidityRange;
    return made;
}

void ActingOverridablePropOwner::SetValidityRange(const TRange<float>& range) {
    EnsureOverridableValues(true);
    const Symbol key(ActingKeys::kValidityRange);
    // GetValidityRange is called for its side effect and its result is ignored: it creates the key
    // with the default range when its own lookup finds none.
    if (!mOverridableValues->FindKeyValueAs<TRange<float>>(key, 0))
        GetValidityRange();
    mOverridableValues->SetKeyValue<TRange<float>>(key, range);
}

// ---- Stream -----------------------------------------------------------------------------------

int32_t ActingOverridablePropOwner::Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto& owner = *static_cast<ActingOverridablePropOwner*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    MetaClassDescription* const ownType = ::GetMetaClassDescription<ActingOverridablePropOwner>();
    const uint64_t start = stream.GetPos();

    // Computed afresh from the set on each call. When reading, the member serialization below
    // replaces it with the flags held in the stream.
    owner.mSerializationFlags.mFlags = 0;
    if (!owner.mOverridableValues || owner.mOverridableValues->GetNumKeys(false) == 0)
        owner.mSerializationFlags.mFlags |= kNoOwnValues;

    // Writing puts the marker out and leaves the variable equal to it, so a write always takes the
    // marked path. Reading replaces it with the stream's value, and any other value selects the
    // unmarked layout.
    uint32_t marker = kStreamMarker;
    stream.serialize_uint32(&marker);
    // Remembered now so that an error at the marker still makes the final result a failure, even
    // if the later steps succeed.
    const bool markerRead = !stream.HasError();
    const bool marked = marker == kStreamMarker;
    if (marked) {
        // Called directly because this function is the type's registered serialize operation;
        // going through that registration would lead back here.
        const int32_t result = MetaOperation_Serialize(object, ownType, nullptr, userData);
        if (result != eMetaOp_Succeed)
            return result;
    } else {
        // An older stream: the set starts where the marker was looked for.
        stream.SetPos(start);
    }
    // With no own values the stream ends after the marker and flags. A write that gets past this
    // point therefore has a set, which the unguarded ClearParents below depends on.
    if (marked && (owner.mSerializationFlags.mFlags & kNoOwnValues))
        return markerRead ? eMetaOp_Succeed : eMetaOp_Fail;

    // The set is read unlinked; SerializeFinish adds the parent afterwards.
    if (stream.IsReading())
        owner.EnsureOverridableValues(false);
    else
        owner.mOverridableValues->ClearParents(0);   // only the own keys are written
    const int32_t setResult = PerformMetaOperation(owner.mOverridableValues, ::GetMetaClassDescription<PropertySet>(),
                                                   nullptr, eMetaOpSerialize, &MetaOperation_Serialize, userData);
    // Restores the link removed for writing, before the result is checked, so a failed write also
    // leaves the owner with its parent.
    if (stream.IsWriting())
        owner.SetOverrideParent(owner.mhOverrideParent);
    return markerRead && setResult == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Both calls are needed: the first creates a linked set if the stream held no values, the second
// links a set that Serialize created without a parent. Writing, or a null stream, changes nothing.
int32_t ActingOverridablePropOwner::SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                    void* userData) {
    auto& owner = *static_cast<ActingOverridablePropOwner*>(object);
    const auto* const stream = static_cast<const MetaStream*>(userData);
    if (stream && stream->IsReading()) {
        owner.EnsureOverridableValues(true);
        owner.LinkOverrideParent();
    }
    return eMetaOp_Succeed;
}

namespace {

// Swaps a pointer to this base for the concrete object and its description, so the two always
// change together. A null object leaves both untouched.
void CastOwnerToConcrete(void** object, MetaClassDescription** description) {
    auto* const owner = static_cast<ActingOverridablePropOwner*>(*object);
    if (!owner)
        return;
    *description = owner->GetMetaClassDescription();
    *object = owner->GetConcreteObject();
}

constexpr MetaObjectOperations kOwnerOperations = {nullptr, nullptr, nullptr, nullptr, nullptr, &CastOwnerToConcrete};

int32_t SucceedWithoutEffect(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

} // namespace

const MetaObjectOperations* MetaClassBuilder<ActingOverridablePropOwner>::GetObjectOperations() {
    return &kOwnerOperations;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<ActingOverridablePropOwner>::Build(MetaClassDescription& description) {
    using O = ActingOverridablePropOwner;
    static MetaOperationDescription operations[2]{};
    static MetaMemberDescription members[1];
    // Only the flags are listed as a member. Serialize streams the set itself, and the parent
    // handle is not written, so it must be set by other means after a load.
    const ContainerMeta::MemberLayout layout[] = {
        {"mSerializationFlags", META_MEMBER_OFFSET(O, mSerializationFlags), 0, GetMetaClassDescription<Flags>()},
    };
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &O::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &O::SerializeFinish);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<ResourceGroups>::Build(MetaClassDescription& description) {
    description.mFlags |= MetaFlag_EnumBase;   // 0x20, carried
    MarkValueType(description);
    static MetaOperationDescription four{};
    static MetaMemberDescription members[1];
    const ContainerMeta::MemberLayout layout[] = {
        {"mGroups", META_MEMBER_OFFSET(ResourceGroups, mGroups), 0, GetMetaClassDescription<Map<String, float>>()},
    };
    // This operation reports success for ResourceGroups and leaves the object unchanged.
    ContainerMeta::Install(description, four, eMetaOpFour, &SucceedWithoutEffect);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
