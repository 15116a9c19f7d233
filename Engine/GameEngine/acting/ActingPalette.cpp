/*
 * Builds, copies, draws from and streams a list of acting resources together with the timing rules
 * for playing them. Adding, copying and finishing a read link the resources to the property set of
 * the palette that now owns them. Drawing rests on two pieces of state, a used bit on each
 * resource and the index last marked: ChooseResource reads them and MarkResourceUsed sets them, so
 * a caller uses the two in turn. Reading takes two steps, Serialize for the data and
 * SerializeFinish for the inheritance links. The builders at the end describe the palette and its
 * enums to the meta system.
 */
#include "GameEngine/acting/ActingPalette.h"

#include "GameEngine/acting/ActingResource.h"
#include "GameEngine/acting/IdleManager.h"
#include "GameEngine/acting/PaletteClassMonitor.h"
#include "GameEngine/acting/PaletteClassStatus.h"
#include "GameEngine/acting/StoredCount.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <iterator>

namespace {

// A stored resource: its base block (size, marker and flags) and the block
// of its animation-or-chore reference, at the least.
constexpr uint64_t kMinStoredResourceBytes = 16;

// The generator of palettes chosen without one of their caller's.
Random& PaletteRandom() {
    // Constructed on first use and then shared, so draws for different palettes advance one common
    // sequence.
    static Random random;
    return random;
}

// The two preference keys that hold the ends of one delay range. The active-during values start at
// 1, so entry 0 of the table below has null names and must not be turned into symbols.
struct DelayKeys {
    const char* min;
    const char* max;
};

// Indexed by the active-during value.
constexpr DelayKeys kFirstGestureDelayKeys[] = {
    {nullptr, nullptr},
    {"Default min delay for first always gesture", "Default max delay for first always gesture"},
    {"Default min delay for first talking gesture", "Default max delay for first talking gesture"},
    {"Default min delay for first listening gesture", "Default max delay for first listening gesture"},
};

} // namespace

ActingPalette::ActingPalette() { SetDefaults(); }

// The defaults come first; SetDefaults leaves the group alone, so the order of the two steps is
// free.
ActingPalette::ActingPalette(int32_t groupID) {
    SetDefaults();
    mGroupMembershipUID = groupID;
}

// The copy keeps the other palette's unique id, unlike CopyTo, which draws a fresh one. The
// resources are held by unique_ptr and cannot be copied in the initializer list, so the body
// clones them one by one in the same order, which keeps mLastChosenIndex pointing at the matching
// resource.
ActingPalette::ActingPalette(const ActingPalette& other)
    : ActingOverridablePropOwner(other), UID::Owner(other), mName(other.mName), mActiveDuring(other.mActiveDuring),
      mTimeBetweenActions(other.mTimeBetweenActions), mFirstActionDelayRange(other.mFirstActionDelayRange),
      mSpilloutBufPreRange(other.mSpilloutBufPreRange), mSpilloutBufPostRange(other.mSpilloutBufPostRange),
      mLatestStartOffsetRange(other.mLatestStartOffsetRange), mGroupMembershipUID(other.mGroupMembershipUID),
      mFlags(other.mFlags), mFirstActionEndRel(other.mFirstActionEndRel), mEndOffsetRel(other.mEndOffsetRel),
      mLatestStartOffsetRel(other.mLatestStartOffsetRel), mOverrunAllowed(other.mOverrunAllowed),
      mMoodOverrunAllowed(other.mMoodOverrunAllowed), mDisableAct(other.mDisableAct), mJunket(other.mJunket),
      mLastChosenIndex(other.mLastChosenIndex) {
    mResourcePtrs.reserve(other.mResourcePtrs.size());
    for (const std::unique_ptr<ActingResource>& resource : other.mResourcePtrs) {
        mResourcePtrs.push_back(std::make_unique<ActingResource>(*resource));
        // A resource that inherited from the other palette inherits from this one.
        if (resource->InheritsFrom(other))
            mResourcePtrs.back()->SetOverrideParent(GetOverridableValuesHandle());
    }
}

// Defined here because deleting the resources needs the complete ActingResource type, which the
// header only declares. The resources go while the base still holds the property set that theirs
// inherit from.
ActingPalette::~ActingPalette() { mResourcePtrs.clear(); }

MetaClassDescription* ActingPalette::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ActingPalette>();
}

// Resets the timing, naming and overrun settings. The resources, the group, mFlags and the acting
// values in the property set are left as they are, so it can run on a palette that is already in
// use.
void ActingPalette::SetDefaults() {
    mOverrunAllowed.mVal = EnumOverrun::eDisallowed;
    mMoodOverrunAllowed.mVal = EnumOverrun::eDisallowed;
    mDisableAct = false;
    mName = kDefaultName;
    mActiveDuring.mVal = EnumActiveDuring::eTalking;
    mLastChosenIndex = -1;
    mTimeBetweenActions = {2.0f, 10.0f};
    mJunket = 1;
    // The delays are read for the same kind that mActiveDuring was just given: eTalking is 2,
    // which selects the "first talking gesture" pair. Without preferences the delay range is not
    // touched.
    if (PropertySet* const preferences = GetPreferences()) {
        const DelayKeys& keys = kFirstGestureDelayKeys[EnumActiveDuring::eTalking];
        preferences->GetKeyValue<float>(Symbol(keys.min), mFirstActionDelayRange.min);
        preferences->GetKeyValue<float>(Symbol(keys.max), mFirstActionDelayRange.max);
    }
    mSpilloutBufPreRange = {};
    mSpilloutBufPostRange = {};
    mLatestStartOffsetRange = {};
    mFirstActionEndRel.mVal = EnumEndRelativeTo::eBeginning;
    mEndOffsetRel.mVal = EnumEndOffsetRelativeTo::eLangRes;
    mLatestStartOffsetRel.mVal = EnumEndOffsetRelativeTo::eLangRes;
}

// Changes the delay range but not mActiveDuring, which the caller sets itself. Without preferences
// it returns before the range is cleared, so the earlier delays survive.
void ActingPalette::SetFirstActionDelayDefaults(int32_t activeDuring) {
    PropertySet* const preferences = GetPreferences();
    if (!preferences)
        return;
    mFirstActionDelayRange = {};
    // Keeps the table index within 1 to 3. A value such as 0 or 4 leaves the range cleared by the
    // line above; a value of 3 goes on to read the listening pair.
    if (activeDuring < EnumActiveDuring::eAlways || activeDuring > EnumActiveDuring::eListening)
        return;
    const DelayKeys& keys = kFirstGestureDelayKeys[activeDuring];
    preferences->GetKeyValue<float>(Symbol(keys.min), mFirstActionDelayRange.min);
    preferences->GetKeyValue<float>(Symbol(keys.max), mFirstActionDelayRange.max);
}

// ---- Resources ----------------------------------------------------------------------------

ActingResource* ActingPalette::AddResource(Symbol name, MetaClassDescription* type) {
    // Asking for the handle makes one for the palette's set if there is none yet, so the new
    // resource can inherit from the first moment. The palette owns the resource; the returned
    // pointer survives later additions, because growing the list moves the unique_ptrs and not the
    // objects, and ends when the resource is removed.
    mResourcePtrs.push_back(std::make_unique<ActingResource>(GetOverridableValuesHandle()));
    ActingResource* const resource = mResourcePtrs.back().get();
    if (!name.IsEmpty() && type)
        resource->mResource.SetFromAddress(ResourceAddress::ConstructFromSymbol(name), type);
    return resource;
}

void ActingPalette::RemoveResource(Symbol name) {
    // Takes out every resource of that name, while FindResource returns just the first. Pointers
    // to the removed resources dangle afterwards.
    std::erase_if(mResourcePtrs, [name](const std::unique_ptr<ActingResource>& resource) {
        return resource->mResource.GetName() == name;
    });
}

ActingResource* ActingPalette::FindResource(Symbol name) const {
    for (const std::unique_ptr<ActingResource>& resource : mResourcePtrs)
        if (resource->mResource.GetName() == name)
            return resource.get();
    return nullptr;
}

// Any index outside the list, including the -1 that ChooseResource returns for an empty palette,
// gives null.
ActingResource* ActingPalette::GetResource(int32_t index) const {
    return index >= 0 && index < GetResourceCount() ? mResourcePtrs[size_t(index)].get() : nullptr;
}

// Goes through EnsureLoaded on each reference in list order and stops at the first that answers
// true, so the later ones are not asked. An empty palette gives false.
bool ActingPalette::IsAnyResourceLoaded() const {
    for (const std::unique_ptr<ActingResource>& resource : mResourcePtrs)
        if (resource->mResource.EnsureLoaded())
            return true;
    return false;
}

// Clears the one bit and keeps the other usage flags. mLastChosenIndex also stays, since
// ChooseResource needs it to keep the next cycle from opening with the resource that closed this
// one.
void ActingPalette::ClearResourceUsage() {
    for (const std::unique_ptr<ActingResource>& resource : mResourcePtrs)
        resource->mUsageFlags &= ~ActingResource::kUsedInCycle;
}

// To be called with the index that ChooseResource returned: choosing does not mark anything, so
// without this call the same resource stays a candidate. An index outside the list sets no bit but
// is still remembered as the last one; -1 thus means that no resource is held back.
void ActingPalette::MarkResourceUsed(int32_t index) {
    if (ActingResource* const resource = GetResource(index))
        resource->mUsageFlags |= ActingResource::kUsedInCycle;
    mLastChosenIndex = index;
}

// Collects the indices not yet used in this cycle and draws one. With three resources of which 0
// and 2 are used, the candidates are {1}. Once 1 is marked as well, the first pass finds none and
// clears the bits, and the second starts from {0, 1, 2}, drops 1 as the last chosen and draws from
// {0, 2}.
int32_t ActingPalette::ChooseResource(Random& random) {
    const int32_t count = GetResourceCount();
    if (count == 0)
        return -1;
    for (int32_t pass = 0; pass < 2; ++pass) {
        std::vector<int32_t> candidates;
        for (int32_t i = 0; i < count; ++i)
            if (!(mResourcePtrs[size_t(i)]->mUsageFlags & ActingResource::kUsedInCycle))
                candidates.push_back(i);
        // A full candidate list means that a cycle is just starting. The count > 1 test lets a
        // palette with a single resource repeat it; without the test its only candidate would be
        // dropped.
        if (int32_t(candidates.size()) == count && count > 1)
            std::erase(candidates, mLastChosenIndex);
        // The list holds resource indices, so the drawn position is translated back: with
        // candidates {0, 2} a random value of 7 gives position 1 and returns 2. The test for an
        // empty list also prevents a modulo by zero.
        if (!candidates.empty())
            return candidates[random.NextUInt32() % uint32_t(candidates.size())];
        ClearResourceUsage();
    }
    return -1;
}

int32_t ActingPalette::ChooseResource() { return ChooseResource(PaletteRandom()); }

void ActingPalette::CopyTo(ActingPalette& destination, UID::Generator& generator,
                           const Handle<PropertySet>& parent) const {
    // The destination's acting values are replaced before its handle is handed to the copied
    // resources below.
    CopyOverridesTo(destination, &parent);
    // A caller that needs the source's id restores it afterwards, as ActingPaletteClass::CopyInto
    // does.
    destination.miUniqueID = generator.NextID(true);
    destination.mName = mName;
    destination.mTimeBetweenActions = mTimeBetweenActions;
    destination.mFirstActionDelayRange = mFirstActionDelayRange;
    destination.mLastChosenIndex = mLastChosenIndex;
    destination.mActiveDuring = mActiveDuring;
    destination.mGroupMembershipUID = mGroupMembershipUID;
    destination.mSpilloutBufPreRange = mSpilloutBufPreRange;
    destination.mSpilloutBufPostRange = mSpilloutBufPostRange;
    destination.mLatestStartOffsetRange = mLatestStartOffsetRange;
    destination.mFirstActionEndRel = mFirstActionEndRel;
    destination.mEndOffsetRel = mEndOffsetRel;
    destination.mLatestStartOffsetRel = mLatestStartOffsetRel;
    destination.mMoodOverrunAllowed = mMoodOverrunAllowed;
    destination.mOverrunAllowed = mOverrunAllowed;
    // Copying onto itself must stop here, because clearing the destination's list would delete the
    // very resources about to be copied.
    if (&destination == this)
        return;
    destination.mResourcePtrs.clear();
    const Handle<PropertySet> destinationValues = destination.GetOverridableValuesHandle();
    for (const std::unique_ptr<ActingResource>& source : mResourcePtrs) {
        // Made without a name or type, since the reference is assigned whole two lines down.
        // Passing the destination's values as parent keeps the copy from inheriting from the
        // source palette. The order of the list is kept, so the copied mLastChosenIndex still
        // fits.
        ActingResource* const copy = destination.AddResource(Symbol(), nullptr);
        source->CopyOverridesTo(*copy, &destinationValues);
        copy->mResource = source->mResource;
    }
}

// ---- Stream -------------------------------------------------------------------------------

int32_t ActingPalette::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                 void* userData) {
    auto& palette = *static_cast<ActingPalette*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    // Set before the members are written, so that the stored mFlags already contain the bit.
    if (stream.IsWriting())
        palette.mFlags.mFlags |= kStreamed;
    int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;
    // Set again because reading the members replaces mFlags with the stored value, which may lack
    // the bit.
    palette.mFlags.mFlags |= kStreamed;

    MetaClassDescription* const resourceType = ::GetMetaClassDescription<ActingResource>();
    int32_t count = palette.GetResourceCount();
    // One call serves both directions: when writing, count goes out as given, and when reading it
    // comes back as the number of resources to make.
    result = SerializeStoredCount(stream, count, kMinStoredResourceBytes, "acting palette", "resources");
    if (result != eMetaOp_Succeed)
        return result;
    if (stream.IsWriting()) {
        for (const std::unique_ptr<ActingResource>& resource : palette.mResourcePtrs) {
            result = PerformMetaOperation(resource.get(), resourceType, nullptr, eMetaOpSerialize,
                                          &MetaOperation_Serialize, userData);
            if (result != eMetaOp_Succeed)
                return result;
        }
        return eMetaOp_Succeed;
    }
    for (int32_t i = 0; i < count; ++i) {
        // An empty resource is made first and then filled from the stream, reference included. A
        // failure returns at once and leaves the resources made so far in the palette.
        ActingResource* const resource = palette.AddResource(Symbol(), nullptr);
        result = PerformMetaOperation(resource, resourceType, nullptr, eMetaOpSerialize, &MetaOperation_Serialize,
                                      userData);
        if (result != eMetaOp_Succeed)
            return result;
    }
    // Reached only when reading. Any stored value other than 0 becomes 1, so later comparisons
    // with eAllowed hold; a stored 5, for instance, is turned into 1.
    if (palette.mOverrunAllowed.mVal != 0)
        palette.mOverrunAllowed.mVal = EnumOverrun::eAllowed;
    return eMetaOp_Succeed;
}

int32_t ActingPalette::SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& palette = *static_cast<ActingPalette*>(object);
    // The base comes first, so that the palette has its own values before its resources are linked
    // to them. The cast to the base is spelled out because the parameter is a void pointer, which
    // carries no type to adjust the address by.
    const int32_t result = ActingOverridablePropOwner::SerializeFinish(
        static_cast<ActingOverridablePropOwner*>(&palette), nullptr, nullptr, userData);
    MetaClassDescription* const resourceType = ::GetMetaClassDescription<ActingResource>();
    const Handle<PropertySet> values = palette.GetOverridableValuesHandle();
    for (const std::unique_ptr<ActingResource>& resource : palette.mResourcePtrs) {
        PerformMetaOperation(resource.get(), resourceType, nullptr, eMetaOpSerializeFinish,
                             &MetaOperation_SerializeFinish, userData);
        // Linked after the resource's own finish step, so that the palette's values are the parent
        // that remains. The results of the resources are not passed on; the caller sees the base's
        // result alone.
        resource->SetOverrideParent(values);
    }
    return result;
}

int32_t ActingPalette::LoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    const auto& palette = *static_cast<const ActingPalette*>(object);
    MetaClassDescription* const referenceType = ::GetMetaClassDescription<AnimOrChore>();
    // The &= below does not short-circuit, so one failed reference does not keep the others from
    // being loaded, but it does make the whole operation fail. A palette without resources
    // succeeds.
    bool allLoaded = true;
    for (const std::unique_ptr<ActingResource>& resource : palette.mResourcePtrs)
        allLoaded &= PerformMetaOperationDefault(&resource->mResource, referenceType, nullptr,
                                                 eMetaOpLoadDependentResources, userData) == eMetaOp_Succeed;
    return allLoaded ? eMetaOp_Succeed : eMetaOp_Fail;
}

void ActingPalette::DestroyAllInstances() { ActingPaletteClass::PaletteClassStatus::DestroyAll(); }

void ActingPalette::ShutdownMonitors() {
    IdleManager::Destroy();
    ActingPaletteClass::PaletteClassMonitor::Destroy();
    DestroyAllInstances();
}

// ---- Descriptions ---------------------------------------------------------------------------

void MetaClassBuilder<ActingPalette::EnumActiveDuring>::Build(MetaClassDescription& description) {
    // The numbers repeat those of the enum in the header and have to change together with it.
    static const MetaNamedValue kNames[] = {{"always", 1}, {"talking", 2}, {"listening", 3}};
    BuildEnumWrapperOf<ActingPalette::EnumActiveDuring>(description, kNames);
}

void MetaClassBuilder<ActingPalette::EnumEndRelativeTo>::Build(MetaClassDescription& description) {
    static const MetaNamedValue kNames[] = {{"beginning", 1}, {"end", 2}, {"transition", 3}};
    BuildEnumWrapperOf<ActingPalette::EnumEndRelativeTo>(description, kNames);
}

void MetaClassBuilder<ActingPalette::EnumEndOffsetRelativeTo>::Build(MetaClassDescription& description) {
    static const MetaNamedValue kNames[] = {{"langres", 1}, {"mood", 2}, {"both", 3}};
    BuildEnumWrapperOf<ActingPalette::EnumEndOffsetRelativeTo>(description, kNames);
}

void MetaClassBuilder<ActingPalette::EnumOverrun>::Build(MetaClassDescription& description) {
    // Starts at 0, unlike the three enums above, which is why Serialize can treat every non-zero
    // value as allowed.
    static const MetaNamedValue kNames[] = {{"disallowed", 0}, {"allowed", 1}};
    BuildEnumWrapperOf<ActingPalette::EnumOverrun>(description, kNames);
}

const MetaObjectOperations* MetaClassBuilder<ActingPalette>::GetObjectOperations() {
    using P = ActingPalette;
    return &MetaDetail::ConcreteCastOps<P, &P::GetMetaClassDescription, &P::GetConcreteObject>::kTable;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<ActingPalette>::Build(MetaClassDescription& description) {
    using P = ActingPalette;
    static MetaOperationDescription operations[3]{};
    static MetaMemberDescription members[18];
    // A real object to measure on: the position of each base is the distance between the probe and
    // the same pointer converted to that base. Constructing it runs SetDefaults, preferences
    // lookup included.
    const P probe;
    MetaClassDescription* const range = GetMetaClassDescription<TRange<float>>();
    MetaClassDescription* const endOffset = GetMetaClassDescription<P::EnumEndOffsetRelativeTo>();
    MetaClassDescription* const overrun = GetMetaClassDescription<P::EnumOverrun>();
    // The entries stand in stream order, so moving one changes the stored format. The resource
    // list is absent because Serialize writes it after these members, and mLastChosenIndex because
    // it is not stored.
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_ActingOverridablePropOwner",
         ContainerMeta::OffsetWithin(&probe, static_cast<const ActingOverridablePropOwner*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<ActingOverridablePropOwner>()},
        {"Baseclass_UID::Owner", ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Owner*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
        {"mName", META_MEMBER_OFFSET(P, mName), MemberFlag_Tagged, GetMetaClassDescription<String>()},
        {"mActiveDuring", META_MEMBER_OFFSET(P, mActiveDuring), 0, GetMetaClassDescription<P::EnumActiveDuring>()},
        {"mTimeBetweenActions", META_MEMBER_OFFSET(P, mTimeBetweenActions), 0, range},
        {"mFirstActionDelayRange", META_MEMBER_OFFSET(P, mFirstActionDelayRange), 0, range},
        {"mSpilloutBufPreRange", META_MEMBER_OFFSET(P, mSpilloutBufPreRange), 0, range},
        {"mSpilloutBufPostRange", META_MEMBER_OFFSET(P, mSpilloutBufPostRange), 0, range},
        {"mLatestStartOffsetRange", META_MEMBER_OFFSET(P, mLatestStartOffsetRange), 0, range},
        {"mGroupMembershipUID", META_MEMBER_OFFSET(P, mGroupMembershipUID), MemberFlag_Tagged,
         GetMetaClassDescription<int32_t>()},
        {"mFlags", META_MEMBER_OFFSET(P, mFlags), MemberFlag_Tagged, GetMetaClassDescription<Flags>()},
        {"mFirstActionEndRel", META_MEMBER_OFFSET(P, mFirstActionEndRel), 0,
         GetMetaClassDescription<P::EnumEndRelativeTo>()},
        {"mEndOffsetRel", META_MEMBER_OFFSET(P, mEndOffsetRel), 0, endOffset},
        {"mLatestStartOffsetRel", META_MEMBER_OFFSET(P, mLatestStartOffsetRel), 0, endOffset},
        {"mOverrunAllowed", META_MEMBER_OFFSET(P, mOverrunAllowed), MemberFlag_Tagged, overrun},
        {"mMoodOverrunAllowed", META_MEMBER_OFFSET(P, mMoodOverrunAllowed), 0, overrun},
        {"mDisableAct", META_MEMBER_OFFSET(P, mDisableAct), 0, GetMetaClassDescription<bool>()},
        {"mJunket", META_MEMBER_OFFSET(P, mJunket), MemberFlag_Tagged, GetMetaClassDescription<int32_t>()},
    };
    // The member array is sized by hand; a new entry in the layout needs its size of 18 raised as
    // well.
    static_assert(std::size(layout) == std::size(members));
    // Each handler takes its own slot of the static array, so a further operation needs a larger
    // array too.
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &P::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &P::SerializeFinish);
    ContainerMeta::Install(description, operations[2], eMetaOpLoadDependentResources, &P::LoadDependentResources);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
