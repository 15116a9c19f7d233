// The look-ups and edits of a style guide's palette classes, and the merge
// of another guide's classes.

#include "GameEngine/acting/MergeInGuideInfo.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/containers/ContainerMeta.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

// The default is kept as an id and searched for on each call, so it is null when the guide is
// empty or the id matches no class.
ActingPaletteClass* StyleGuide::GetDefaultPaletteClass() const { return FindPaletteClassByID(mDefPaletteClassID); }

ActingPaletteClass* StyleGuide::FindPaletteClassByID(int32_t id) const {
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        if (paletteClass->miUniqueID == id)
            return paletteClass.get();
    return nullptr;
}

// Names are tried across the whole list before any alternate name. If the first class has the
// alternate name "happy" and the second is named "Happy", a search for "HAPPY" returns the second.
ActingPaletteClass* StyleGuide::FindPaletteClass(const String& name) const {
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        if (paletteClass->mName.EqualsNoCase(name))
            return paletteClass.get();
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        for (const String& alternate : paletteClass->mAlternateNames)
            if (alternate.EqualsNoCase(name))
                return paletteClass.get();
    return nullptr;
}

// The guide owns the result. Each class has its own allocation, so the pointer survives growth of
// the list, but not the removal of the class or a clearing of the list.
ActingPaletteClass* StyleGuide::CreatePaletteClass(bool bSetDefaultIfOnly) {
    mPaletteClassPtrs.push_back(std::make_unique<ActingPaletteClass>());
    ActingPaletteClass* const created = mPaletteClassPtrs.back().get();
    created->miUniqueID = NextID(true);
    created->SetOverrideParent(GetOverridableValuesHandle());
    // The new class is already in the list, so a size of 1 means that the guide was empty before
    // the call.
    if (bSetDefaultIfOnly && mPaletteClassPtrs.size() == 1)
        mDefPaletteClassID = created->miUniqueID;
    return created;
}

// An unknown id leaves the current default in place.
bool StyleGuide::SetDefaultPaletteClass(int32_t id) {
    if (!FindPaletteClassByID(id))
        return false;
    mDefPaletteClassID = id;
    return true;
}

// The search also accepts a class that carries the name as an alternate one. A class made here
// does not become the default, even when it is the only one.
ActingPaletteClass* StyleGuide::GetUserPaletteClass() {
    const String name(kUserPaletteClassName);
    if (ActingPaletteClass* const found = FindPaletteClass(name))
        return found;
    ActingPaletteClass* const created = CreatePaletteClass(false);
    created->mName = name;
    return created;
}

void StyleGuide::RemovePaletteClass(int32_t id) {
    // Keeps the remaining classes in order, which matters because look-ups and the fallback
    // default go by position.
    const auto removed = std::remove_if(mPaletteClassPtrs.begin(), mPaletteClassPtrs.end(),
                                        [id](const auto& paletteClass) { return paletteClass->miUniqueID == id; });
    if (removed == mPaletteClassPtrs.end())
        return;
    mPaletteClassPtrs.erase(removed, mPaletteClassPtrs.end());
    // With ids 1, 2 and 3 and default 2, removing 2 makes 1 the default; removing the last class
    // leaves UID::InvalidID.
    if (id == mDefPaletteClassID)
        mDefPaletteClassID = mPaletteClassPtrs.empty() ? UID::InvalidID : mPaletteClassPtrs.front()->miUniqueID;
}

void StyleGuide::ClearPalettes() {
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        paletteClass->DeleteAllPalettes();
}

int32_t StyleGuide::ResetTransientValues() {
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        paletteClass->mTransientValue = -1;
    return GetPaletteClassCount();
}

StyleGuide& StyleGuide::CopyTo(StyleGuide& destination) const {
    // Needed because the destination's classes are destroyed below, which would destroy the
    // source's own when both are the same guide.
    if (&destination == this)
        return destination;
    CopyOverridesTo(destination);
    destination.DeletePaletteClasses();
    // The destination's values, not the source's, so the copies do not depend on the guide they
    // came from.
    const Handle<PropertySet> values = destination.GetOverridableValuesHandle();
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        ActingPaletteClass* const copy = destination.CreatePaletteClass(false);
        paletteClass->CopyInto(*copy, destination, values);
        // The copies keep the source's ids in place of those just drawn, which is what makes the
        // default id copied below valid in the destination.
        copy->miUniqueID = paletteClass->miUniqueID;
    }
    // Set after the loop, since each CreatePaletteClass call draws from the destination's counter.
    // Ids handed out later then continue from the source's count.
    destination.miNextUniqueID = miNextUniqueID;
    destination.mDefPaletteClassID = mDefPaletteClassID;
    destination.mbGeneratesLookAts = mbGeneratesLookAts;
    return destination;
}

void StyleGuide::MergeIn(const MergeInGuideInfo& info) {
    const StyleGuide* const source = info.mhSrcGuide.Get();
    // Merging a guide into itself would append to the very list the loop below walks, invalidating
    // its iterators.
    if (!source || source == this)
        return;
    // Tests for the exact type through the virtual call: a MergeInMoodInfo reports its own
    // description, so a mood merge leaves the guide-wide values and the look-at setting alone.
    const bool wholeGuide = info.GetMetaClassDescription() == ::GetMetaClassDescription<MergeInGuideInfo>();
    if (wholeGuide) {
        source->CopyOverridesTo(*this);
        mDefPaletteClassID = source->mDefPaletteClassID;
        mbGeneratesLookAts = source->mbGeneratesLookAts;
    }
    // Null means no filter, and each class of the source is merged.
    const auto* const moods = wholeGuide ? nullptr : dynamic_cast<const MergeInMoodInfo*>(&info);
    const Handle<PropertySet> values = GetOverridableValuesHandle();
    const ActingPaletteClass* const sourceDefault = source->GetDefaultPaletteClass();
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : source->mPaletteClassPtrs) {
        // Only a class's main name is compared, not its alternates; an empty set of moods merges
        // nothing. Classes already in this guide are not compared either, so a merged class of the
        // same name is added after them and a look-up by name still finds the earlier one.
        if (moods && moods->mMoodNames.find(paletteClass->mName) == moods->mMoodNames.end())
            continue;
        // The argument takes effect only if this guide had no classes yet; a filled guide keeps
        // its default here.
        ActingPaletteClass* const merged = CreatePaletteClass(paletteClass.get() == sourceDefault);
        const int32_t id = merged->miUniqueID;
        paletteClass->CopyInto(*merged, *this, values);
        // Restores the id drawn from this guide, whatever CopyInto left there, since both guides
        // may use the same numbers. A class with id 3 in the source that draws 7 here stays 7.
        merged->miUniqueID = id;
        // The source's default id names a class of the source: here the
        // default is the class made from it.
        if (wholeGuide && paletteClass.get() == sourceDefault)
            mDefPaletteClassID = id;
    }
}

// Appends to the text without clearing it. Classes Happy and Sad with Sad as the default give
// "Happy Sad Default: Sad "; without a default, the label is followed by just one more space.
void StyleGuide::WriteSummary(String& out) const {
    for (const std::unique_ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs) {
        out += paletteClass->mName;
        out += " ";
    }
    out += "Default: ";
    if (const ActingPaletteClass* const defaultClass = GetDefaultPaletteClass())
        out += defaultClass->mName;
    out += " ";
}

// ---- Merge requests ---------------------------------------------------------------------------

MetaClassDescription* MergeInGuideInfo::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<MergeInGuideInfo>();
}

// MergeIn relies on this differing from the base's description to tell a mood merge from a merge
// of the whole guide.
MetaClassDescription* MergeInMoodInfo::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<MergeInMoodInfo>();
}

const MetaObjectOperations* MetaClassBuilder<MergeInGuideInfo>::GetObjectOperations() {
    using I = MergeInGuideInfo;
    return &MetaDetail::ConcreteCastOps<I, &I::GetMetaClassDescription, &I::GetConcreteObject>::kTable;
}

const MetaObjectOperations* MetaClassBuilder<MergeInMoodInfo>::GetObjectOperations() {
    using I = MergeInMoodInfo;
    return &MetaDetail::ConcreteCastOps<I, &I::GetMetaClassDescription, &I::GetConcreteObject>::kTable;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<MergeInGuideInfo>::Build(MetaClassDescription& description) {
    using I = MergeInGuideInfo;
    // One entry for each row of the layout below; the assertion stops the build when the two
    // counts differ.
    static MetaMemberDescription members[7];
    MetaClassDescription* const text = GetMetaClassDescription<String>();
    MetaClassDescription* const remap = GetMetaClassDescription<Map<String, String>>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mhSrcGuide", META_MEMBER_OFFSET(I, mhSrcGuide), 0, GetMetaClassDescription<Handle<StyleGuide>>()},
        {"mbRenameChoresAndAgents", META_MEMBER_OFFSET(I, mbRenameChoresAndAgents), 0,
         GetMetaClassDescription<bool>()},
        {"mbRenameJoints", META_MEMBER_OFFSET(I, mbRenameJoints), 0, GetMetaClassDescription<bool>()},
        {"mCurrentAgentName", META_MEMBER_OFFSET(I, mCurrentAgentName), 0, text},
        {"mNewAgentName", META_MEMBER_OFFSET(I, mNewAgentName), 0, text},
        {"mRemapInChoreName", META_MEMBER_OFFSET(I, mRemapInChoreName), 0, remap},
        {"mRemapInJointName", META_MEMBER_OFFSET(I, mRemapInJointName), 0, remap},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// The base is entered at offset 0, which holds only while MergeInGuideInfo sits at the very start
// of MergeInMoodInfo. Another base placed ahead of it would call for a measured offset, as in
// StyleGuide's Build.
void MetaClassBuilder<MergeInMoodInfo>::Build(MetaClassDescription& description) {
    using I = MergeInMoodInfo;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_MergeInGuideInfo", 0, MemberFlag_BaseClass, GetMetaClassDescription<MergeInGuideInfo>()},
        {"mMoodNames", META_MEMBER_OFFSET(I, mMoodNames), 0, GetMetaClassDescription<Set<String>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
