/*
 * Manages the palettes and palette groups of one class: it creates, finds, regroups, copies,
 * deletes and streams them. Palettes name their group by id, and both kinds draw ids from the
 * class's own generator, so copying and reading carry the ids over and then take care of the
 * counter. The default group receives new palettes and those of removed groups. Palettes inherit
 * their acting values from the class's property set, and each path that makes or copies them sets
 * that link. Reading runs Serialize, which ends with Repair, and then SerializeFinish, which
 * connects the inheritance.
 */
#include "GameEngine/acting/ActingPaletteClass.h"

#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/PaletteClassStatus.h"
#include "GameEngine/acting/StoredCount.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>

// Explicit instantiations: the members of both templates for this element type are generated in
// this translation unit.
template class DCArray<ActingPaletteClass>;
template struct DCArrayMeta<ActingPaletteClass>;

namespace {

// Smallest stored palette and group: the blocks of their bases and name.
constexpr uint64_t kMinStoredPaletteBytes = 24;
constexpr uint64_t kMinStoredGroupBytes = 16;

// Shared by palettes and groups, for writing as well as reading; the state of the stream decides
// the direction.
int32_t SerializeWith(void* object, MetaClassDescription* type, void* stream) {
    return PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, &MetaOperation_Serialize, stream);
}

} // namespace

// A class starts with one group, which is also its default, so AddPalette has a group to put its
// palettes in from the start. The default is remembered by id and not by position.
ActingPaletteClass::ActingPaletteClass() { mDefaultPaletteGroupID = AddPaletteGroup(String(kDefaultGroupName))->miUniqueID; }

// Does not make a default group of its own; the groups, their ids and the default id all come from
// the other class. Copying the generator base along with them lets later ids continue from the
// other's counter.
ActingPaletteClass::ActingPaletteClass(const ActingPaletteClass& other)
    : UID::Generator(other), UID::Owner(other), ActingOverridablePropOwner(other) {
    CopyContentsFrom(other);
}

ActingPaletteClass& ActingPaletteClass::operator=(const ActingPaletteClass& other) {
    // Without this test CopyContentsFrom would clear the lists it is about to read.
    if (&other == this)
        return *this;
    UID::Generator::operator=(other);
    UID::Owner::operator=(other);
    // Takes over the other's own acting values but keeps this class's parent, whereas the copy
    // constructor also takes the parent.
    ActingOverridablePropOwner::operator=(other);
    CopyContentsFrom(other);
    return *this;
}

// Runs after the bases have been copied, since the palettes are linked to this class's property
// set. Earlier palettes and groups are deleted, so pointers to them end here.
void ActingPaletteClass::CopyContentsFrom(const ActingPaletteClass& other) {
    mName = other.mName;
    mAlternateNames = other.mAlternateNames;
    mDefaultPaletteGroupID = other.mDefaultPaletteGroupID;
    mTransientValue = other.mTransientValue;
    mFlags = other.mFlags;
    mInstantChange = other.mInstantChange;
    mPalettePtrs.clear();
    mPaletteGroupPtrs.clear();
    // Groups and palettes are cloned in order, and the palettes keep their mGroupMembershipUID,
    // which must therefore match the ids carried by the cloned groups.
    for (const std::unique_ptr<ActingPaletteGroup>& group : other.mPaletteGroupPtrs)
        mPaletteGroupPtrs.push_back(std::make_unique<ActingPaletteGroup>(*group));
    for (const std::unique_ptr<ActingPalette>& palette : other.mPalettePtrs) {
        // The palette's copy constructor has already linked the cloned resources to the cloned
        // palette; what remains is the link from that palette to this class. A palette that
        // inherits from somewhere else keeps its parent.
        mPalettePtrs.push_back(std::make_unique<ActingPalette>(*palette));
        // A palette that inherited from the other class inherits from this one.
        if (palette->InheritsFrom(other))
            mPalettePtrs.back()->SetOverrideParent(GetOverridableValuesHandle());
    }
}

// Palettes first: their values inherit from the class's.
ActingPaletteClass::~ActingPaletteClass() {
    // Comes before the lists are cleared, so no status of this class is left while its palettes
    // and groups are deleted.
    PaletteClassStatus::DeleteStatusesOfClass(this);
    mPalettePtrs.clear();
    mPaletteGroupPtrs.clear();
}

MetaClassDescription* ActingPaletteClass::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ActingPaletteClass>();
}

// ---- Groups -----------------------------------------------------------------------------------

ActingPaletteGroup* ActingPaletteClass::AppendGroup(const String& name) {
    // Takes the name as it is, even when it is empty or already used. Reading relies on this,
    // because it makes each group unnamed and fills it from the stream.
    mPaletteGroupPtrs.push_back(std::make_unique<ActingPaletteGroup>());
    ActingPaletteGroup* const group = mPaletteGroupPtrs.back().get();
    group->miUniqueID = NextID(true);
    group->mWeight = 1.0f;
    group->mName = name;
    return group;
}

// A given name is used without a check for duplicates. An empty one asks for a generated name: the
// prefix followed by the lowest free number from 1 up. If the names with 1 and 3 exist, the new
// group gets 2.
ActingPaletteGroup* ActingPaletteClass::AddPaletteGroup(const String& name) {
    if (!name.empty())
        return AppendGroup(name);
    for (uint32_t n = 1;; ++n) {
        char text[32];
        // At most 31 characters fit. The prefix has to leave room for the number, because a text
        // cut off before it would be the same candidate on each turn of the loop.
        std::snprintf(text, sizeof text, "%s%u", kNewGroupPrefix, n);
        const String candidate(text);
        // The lookup ignores case, so a generated name also avoids groups that differ from it in
        // case alone.
        if (!FindPaletteGroupByName(candidate))
            return AppendGroup(candidate);
    }
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroup(int32_t groupID) const {
    for (const std::unique_ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
        if (group->miUniqueID == groupID)
            return group.get();
    return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroupByName(const String& name) const {
    for (const std::unique_ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
        if (group->mName.EqualsNoCase(name))
            return group.get();
    return nullptr;
}

// An id that names no group is refused and the earlier default stays.
bool ActingPaletteClass::SetDefaultPaletteGroup(int32_t groupID) {
    const ActingPaletteGroup* const group = FindPaletteGroup(groupID);
    if (!group)
        return false;
    mDefaultPaletteGroupID = group->miUniqueID;
    return true;
}

// Falls back to the first group when the stored id matches none, so the result is null only when
// the class has no groups at all.
ActingPaletteGroup* ActingPaletteClass::GetDefaultPaletteGroup() const {
    if (ActingPaletteGroup* const group = FindPaletteGroup(mDefaultPaletteGroupID))
        return group;
    return mPaletteGroupPtrs.empty() ? nullptr : mPaletteGroupPtrs.front().get();
}

void ActingPaletteClass::RemovePaletteGroup(int32_t groupID, bool bDeletePalettes) {
    // The default group cannot be removed, as it takes in the palettes of the groups that are.
    // Another group has to be made the default first.
    if (groupID == mDefaultPaletteGroupID)
        return;
    // The ids are collected before anything changes, because RemovePalette erases from the list
    // this loop walks through, which would invalidate its iterators.
    std::vector<int32_t> members;
    for (const std::unique_ptr<ActingPalette>& palette : mPalettePtrs)
        if (palette->mGroupMembershipUID == groupID)
            members.push_back(palette->miUniqueID);
    const ActingPaletteGroup* const receiver = GetDefaultPaletteGroup();
    const int32_t receiverID = receiver ? receiver->miUniqueID : UID::InvalidID;
    for (const int32_t paletteID : members) {
        // Either deletes the members or moves them. With default group 1, removing group 2 that
        // holds palettes 5 and 6 leaves both palettes in group 1 when bDeletePalettes is false,
        // and deletes both when it is true.
        if (bDeletePalettes) {
            RemovePalette(paletteID);
        } else if (ActingPalette* const palette = FindPalette(paletteID)) {
            palette->mGroupMembershipUID = receiverID;
        }
    }
    const auto found = std::find_if(mPaletteGroupPtrs.begin(), mPaletteGroupPtrs.end(),
                                    [groupID](const auto& group) { return group->miUniqueID == groupID; });
    if (found != mPaletteGroupPtrs.end())
        mPaletteGroupPtrs.erase(found);
}

// ---- Palettes ---------------------------------------------------------------------------------

ActingPalette* ActingPaletteClass::AddPalette() {
    // The palette joins the default group, draws its id from the same generator as the groups and
    // inherits from the class's values. The class owns it; the returned pointer ends with
    // RemovePalette or DeleteAllPalettes.
    mPalettePtrs.push_back(std::make_unique<ActingPalette>(mDefaultPaletteGroupID));
    ActingPalette* const palette = mPalettePtrs.back().get();
    palette->miUniqueID = NextID(true);
    palette->SetOverrideParent(GetOverridableValuesHandle());
    return palette;
}

// An unknown id does nothing. Otherwise the palette is deleted together with its resources.
void ActingPaletteClass::RemovePalette(int32_t paletteID) {
    const auto found = std::find_if(mPalettePtrs.begin(), mPalettePtrs.end(),
                                    [paletteID](const auto& palette) { return palette->miUniqueID == paletteID; });
    if (found != mPalettePtrs.end())
        mPalettePtrs.erase(found);
}

// The groups, the default id and the id counter stay as they are, so later palettes do not start
// over with old ids.
void ActingPaletteClass::DeleteAllPalettes() { mPalettePtrs.clear(); }

// Replaces whatever the vector held. The pointers are in list order and still belong to the class,
// so they must not be deleted or kept past a removal.
void ActingPaletteClass::GetPalettesOfGroup(std::vector<ActingPalette*>& out, int32_t groupID) const {
    out.clear();
    for (const std::unique_ptr<ActingPalette>& palette : mPalettePtrs)
        if (palette->mGroupMembershipUID == groupID)
            out.push_back(palette.get());
}

bool ActingPaletteClass::IsAnyResourceLoaded() const {
    for (const std::unique_ptr<ActingPalette>& palette : mPalettePtrs)
        if (palette->IsAnyResourceLoaded())
            return true;
    return false;
}

ActingPalette* ActingPaletteClass::FindPalette(int32_t paletteID) const {
    for (const std::unique_ptr<ActingPalette>& palette : mPalettePtrs)
        if (palette->miUniqueID == paletteID)
            return palette.get();
    return nullptr;
}

// Replaces the destination's contents while keeping the source's ids for groups and palettes, so
// group memberships and the default id stay correct. Only the class itself gets a fresh id, drawn
// from the given generator at the end.
void ActingPaletteClass::CopyInto(ActingPaletteClass& destination, UID::Generator& generator,
                                  const Handle<PropertySet>& guideValues) const {
    if (&destination == this)
        return;
    CopyOverridesTo(destination, &guideValues);
    destination.mPaletteGroupPtrs.clear();
    // AddPaletteGroup supplies an object with a provisional name and id, and the assignment then
    // overwrites it with the source group.
    for (const std::unique_ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
        *destination.AddPaletteGroup(group->mName) = *group;
    // Set after the groups and before the palettes, so the ids drawn while the palettes are made
    // start from the source's counter and not from the destination's old one.
    destination.miNextUniqueID = miNextUniqueID;
    destination.mDefaultPaletteGroupID = mDefaultPaletteGroupID;
    destination.mAlternateNames = mAlternateNames;
    destination.mName = mName;
    destination.DeleteAllPalettes();
    const Handle<PropertySet> classValues = destination.GetOverridableValuesHandle();
    for (const std::unique_ptr<ActingPalette>& palette : mPalettePtrs) {
        ActingPalette* const copy = destination.AddPalette();
        palette->CopyTo(*copy, destination, classValues);
        // Both AddPalette and CopyTo have drawn an id for the copy by now; the source's id
        // replaces it.
        copy->miUniqueID = palette->miUniqueID;
    }
    destination.miUniqueID = generator.NextID(true);
}

// ---- Stream -----------------------------------------------------------------------------------

bool ActingPaletteClass::Repair() {
    // The order of the steps matters: a group must exist before a default can be picked, ids must
    // be valid before they are looked up, and memberships come last because they fall back to the
    // default. With groups 3 and 4 and a default of 7, the default becomes 3, and a palette in
    // group 7 moves to 3.
    bool repaired = false;
    if (mPaletteGroupPtrs.empty()) {
        mDefaultPaletteGroupID = AppendGroup(String(kDefaultGroupName))->miUniqueID;
        repaired = true;
    }
    for (const std::unique_ptr<ActingPalette>& palette : mPalettePtrs) {
        // Ids below 1 count as not assigned.
        if (palette->miUniqueID < 1) {
            palette->miUniqueID = NextID(true);
            repaired = true;
        }
    }
    for (const std::unique_ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
        if (group->miUniqueID < 1) {
            // Palettes that named this group by its old id no longer find it, so the last loop
            // below moves them to the default group.
            group->miUniqueID = NextID(true);
            repaired = true;
        }
    }
    if (!FindPaletteGroup(mDefaultPaletteGroupID)) {
        // The list cannot be empty here, because the first step adds a group when there is none.
        mDefaultPaletteGroupID = mPaletteGroupPtrs.front()->miUniqueID;
        repaired = true;
    }
    for (const std::unique_ptr<ActingPalette>& palette : mPalettePtrs) {
        if (!FindPaletteGroup(palette->mGroupMembershipUID)) {
            palette->mGroupMembershipUID = mDefaultPaletteGroupID;
            repaired = true;
        }
    }
    return repaired;
}

int32_t ActingPaletteClass::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                      void* userData) {
    auto& paletteClass = *static_cast<ActingPaletteClass*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    const bool reading = stream.IsReading();
    if (reading) {
        // The constructor has already made a group, which would otherwise remain beside the stored
        // ones. Its id is dropped from the default as well; if the stream supplies none, Repair
        // chooses one.
        paletteClass.mPaletteGroupPtrs.clear();
        paletteClass.mDefaultPaletteGroupID = UID::InvalidID;
    } else {
        paletteClass.mFlags.mFlags |= kStreamed;
    }
    int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;
    // Repeated for reading, where the stored flags have just replaced the ones in memory.
    paletteClass.mFlags.mFlags |= kStreamed;

    MetaClassDescription* const paletteType = ::GetMetaClassDescription<ActingPalette>();
    MetaClassDescription* const groupType = ::GetMetaClassDescription<ActingPaletteGroup>();
    constexpr const char* kWhat = "acting palette class";
    int32_t paletteCount = int32_t(paletteClass.mPalettePtrs.size());
    // The stored order is the palette count, the palettes, the group count and the groups; the
    // reading branch below has to follow the same order.
    if ((result = SerializeStoredCount(stream, paletteCount, kMinStoredPaletteBytes, kWhat, "palettes")) !=
        eMetaOp_Succeed)
        return result;
    if (!reading) {
        for (const std::unique_ptr<ActingPalette>& palette : paletteClass.mPalettePtrs)
            if ((result = SerializeWith(palette.get(), paletteType, userData)) != eMetaOp_Succeed)
                return result;
        int32_t groupCount = int32_t(paletteClass.mPaletteGroupPtrs.size());
        if ((result = SerializeStoredCount(stream, groupCount, kMinStoredGroupBytes, kWhat, "palette groups")) !=
            eMetaOp_Succeed)
            return result;
        for (const std::unique_ptr<ActingPaletteGroup>& group : paletteClass.mPaletteGroupPtrs)
            if ((result = SerializeWith(group.get(), groupType, userData)) != eMetaOp_Succeed)
                return result;
        return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    // The ids drawn while making the palettes and groups are given back:
    // theirs come from the stream.
    const int32_t nextID = paletteClass.miNextUniqueID;
    for (int32_t i = 0; i < paletteCount; ++i) {
        if ((result = SerializeWith(paletteClass.AddPalette(), paletteType, userData)) != eMetaOp_Succeed) {
            // The counter is restored on failure too, so an incomplete read does not use up ids.
            paletteClass.miNextUniqueID = nextID;
            return result;
        }
    }
    paletteClass.miNextUniqueID = nextID;

    int32_t groupCount = 0;
    if ((result = SerializeStoredCount(stream, groupCount, kMinStoredGroupBytes, kWhat, "palette groups")) !=
        eMetaOp_Succeed)
        return result;
    for (int32_t i = 0; i < groupCount; ++i) {
        // The stored name replaces the one the group is made with.
        if ((result = SerializeWith(paletteClass.AppendGroup(String()), groupType, userData)) != eMetaOp_Succeed) {
            paletteClass.miNextUniqueID = nextID;
            return result;
        }
    }
    // Must come before Repair, which draws new ids and has to continue from the stored counter.
    paletteClass.miNextUniqueID = nextID;

    // A repaired class differs from what the stream holds, and the flag tells the stream's user
    // so.
    if (paletteClass.Repair())
        stream.SetFlags(MetaStream::eStreamFlag_Converted);
    return eMetaOp_Succeed;
}

int32_t ActingPaletteClass::SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    auto& paletteClass = *static_cast<ActingPaletteClass*>(object);
    // The class gets its values before the palettes are finished. The explicit cast moves the
    // address to that base, which a void pointer could not do by itself.
    const int32_t result = ActingOverridablePropOwner::SerializeFinish(
        static_cast<ActingOverridablePropOwner*>(&paletteClass), nullptr, nullptr, userData);
    MetaClassDescription* const paletteType = ::GetMetaClassDescription<ActingPalette>();
    for (const std::unique_ptr<ActingPalette>& palette : paletteClass.mPalettePtrs)
        PerformMetaOperation(palette.get(), paletteType, nullptr, eMetaOpSerializeFinish,
                             &MetaOperation_SerializeFinish, userData);
    const Handle<PropertySet> values = paletteClass.GetOverridableValuesHandle();
    // Done after each palette's own finish step, so that the class's values are the parent that
    // remains. Failures of single palettes are not passed on; the base's result is returned.
    for (const std::unique_ptr<ActingPalette>& palette : paletteClass.mPalettePtrs)
        palette->SetOverrideParent(values);
    return result;
}

int32_t ActingPaletteClass::LoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
    const auto& paletteClass = *static_cast<const ActingPaletteClass*>(object);
    MetaClassDescription* const referenceType = ::GetMetaClassDescription<AnimOrChore>();
    // Loads one reference. The const_cast is needed because the operation takes a non-const object
    // pointer while the class is viewed as const here.
    const auto load = [&](const AnimOrChore& reference) {
        return PerformMetaOperationDefault(const_cast<AnimOrChore*>(&reference), referenceType, nullptr,
                                           eMetaOpLoadDependentResources, userData);
    };
    // The idles and transitions of the groups are requested first, and their results are not
    // counted: only the palettes decide whether the operation succeeds.
    for (const std::unique_ptr<ActingPaletteGroup>& group : paletteClass.mPaletteGroupPtrs) {
        load(group->mIdle);
        load(group->mTransitionIn);
        load(group->mTransitionOut);
        for (const ActingPaletteGroup::ActingPaletteTransition& transition : group->mTransitions)
            load(transition.mTransitionIn);
    }
    MetaClassDescription* const paletteType = ::GetMetaClassDescription<ActingPalette>();
    bool allLoaded = true;
    // The &= evaluates the call for each palette even after a failure, so as much as possible gets
    // loaded.
    for (const std::unique_ptr<ActingPalette>& palette : paletteClass.mPalettePtrs)
        allLoaded &= PerformMetaOperationDefault(palette.get(), paletteType, nullptr, eMetaOpLoadDependentResources,
                                                 userData) == eMetaOp_Succeed;
    return allLoaded ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Description ------------------------------------------------------------------------------

const MetaObjectOperations* MetaClassBuilder<ActingPaletteClass>::GetObjectOperations() {
    using C = ActingPaletteClass;
    return &MetaDetail::ConcreteCastOps<C, &C::GetMetaClassDescription, &C::GetConcreteObject>::kTable;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<ActingPaletteClass>::Build(MetaClassDescription& description) {
    using C = ActingPaletteClass;
    static MetaOperationDescription operations[3]{};
    static MetaMemberDescription members[8];
    // Used to measure where each base lies inside a complete object. It is a full class with its
    // default group, so its destructor also runs through DeleteStatusesOfClass.
    const C probe;
    // Three bases and five members in stream order. The palette and group lists are left out
    // because Serialize stores them itself, after these; mTransientValue is not described either,
    // so it is not stored with the members.
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Generator", ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Generator*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Generator>()},
        {"Baseclass_UID::Owner", ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Owner*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
        {"Baseclass_ActingOverridablePropOwner",
         ContainerMeta::OffsetWithin(&probe, static_cast<const ActingOverridablePropOwner*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<ActingOverridablePropOwner>()},
        {"mName", META_MEMBER_OFFSET(C, mName), MemberFlag_Tagged, GetMetaClassDescription<String>()},
        {"mAlternateNames", META_MEMBER_OFFSET(C, mAlternateNames), 0, GetMetaClassDescription<DCArray<String>>()},
        {"mDefaultPaletteGroupID", META_MEMBER_OFFSET(C, mDefaultPaletteGroupID), MemberFlag_Tagged,
         GetMetaClassDescription<int32_t>()},
        {"mFlags", META_MEMBER_OFFSET(C, mFlags), MemberFlag_Tagged, GetMetaClassDescription<Flags>()},
        {"mInstantChange", META_MEMBER_OFFSET(C, mInstantChange), MemberFlag_Tagged, GetMetaClassDescription<bool>()},
    };
    // A new layout entry also needs the member array above enlarged from 8.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &C::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &C::SerializeFinish);
    ContainerMeta::Install(description, operations[2], eMetaOpLoadDependentResources, &C::LoadDependentResources);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
