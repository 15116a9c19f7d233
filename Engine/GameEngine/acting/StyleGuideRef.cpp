/*
 * Keeps a palette class id in step with the guide it belongs to. The setters store a value first
 * and then look it up, so an id is dropped only when something loaded proves it absent. Serialize
 * turns a stored index into an id after the members are read, and GetStyleGuide moves guide and id
 * together through ApplyStyleGuideOverride before handing the guide out. An id means something
 * only against mhStyleGuide, so wherever both change the handle is assigned first.
 */
#include "GameEngine/acting/StyleGuideRef.h"

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/StyleGuideMapper.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstddef>
#include <iterator>

StyleGuideRef::StyleGuideRef(const StyleGuideRef& other) { Set(other); }

StyleGuideRef& StyleGuideRef::operator=(const StyleGuideRef& other) {
    Set(other);
    return *this;
}

void StyleGuideRef::Set(const StyleGuideRef& other) {
    if (&other == this)
        return;
    // The fields are copied raw, not through the setters: the id is not looked up again, and an
    // index still pending travels with the copy.
    mhStyleGuide = other.mhStyleGuide;
    mOverridden = other.mOverridden;
    mPaletteClassUID = other.mPaletteClassUID;
    mPaletteClassIndex = other.mPaletteClassIndex;
    mPalettesUsed = other.mPalettesUsed;
}

void StyleGuideRef::SetStyleGuide(const Handle<StyleGuide>& guide) {
    mhStyleGuide = guide;
    if (const StyleGuide* const loaded = mhStyleGuide.Get()) {
        const ActingPaletteClass* const defaultClass = loaded->GetDefaultPaletteClass();
        SetPaletteClassUID(defaultClass ? defaultClass->miUniqueID : UID::InvalidID);
    }
}

void StyleGuideRef::SetPaletteClassUID(int32_t id) {
    mPaletteClassUID = id;
    if (id == UID::InvalidID)
        return;
    // A guide that is not loaded cannot disprove the id, so it is kept as given.
    const StyleGuide* const loaded = mhStyleGuide.Get();
    if (loaded && !loaded->FindPaletteClassByID(id))
        mPaletteClassUID = UID::InvalidID;
}

// Guide and class have to be set first, because the group is looked up in the class that is
// current now. While no class is found, the id stays unchecked.
void StyleGuideRef::SetPaletteClassGroupUID(int32_t id) {
    mPaletteClassGroupUID = id;
    if (id == UID::InvalidID)
        return;
    const ActingPaletteClass* const paletteClass = GetPaletteClass();
    if (paletteClass && !paletteClass->FindPaletteGroup(id))
        mPaletteClassGroupUID = UID::InvalidID;
}

ActingPaletteClass* StyleGuideRef::GetPaletteClass() const {
    const StyleGuide* const loaded = mhStyleGuide.Get();
    return loaded ? loaded->FindPaletteClassByID(mPaletteClassUID) : nullptr;
}

namespace {

// Where a class of one guide lands in its replacement: the default follows
// the default, any other the first class of its name ignoring case.
const ActingPaletteClass* FindReplacementClass(const StyleGuide& current, const ActingPaletteClass& paletteClass,
                                               const StyleGuide& replacement) {
    // Compared by address, so the class must come from the current guide itself. A default class
    // named "Calm" goes to the replacement's default even if another class there is called "calm",
    // and there is no search by name when the replacement has no default.
    if (&paletteClass == current.GetDefaultPaletteClass())
        return replacement.GetDefaultPaletteClass();
    for (const auto& candidate : replacement.GetPaletteClasses()) {
        if (candidate->mName.EqualsNoCase(paletteClass.mName))
            return candidate.get();
    }
    return nullptr;
}

} // namespace

void StyleGuideRef::ApplyStyleGuideOverride() {
    if (mOverridden)
        return;
    const StyleGuide* const current = mhStyleGuide.Get();
    if (!current)
        return;
    const Handle<StyleGuide> replacement = GetStyleGuideOverride(*this);
    const StyleGuide* const replacementGuide = replacement.Get();
    if (!replacementGuide)
        return;
    const ActingPaletteClass* const paletteClass = GetPaletteClass();
    if (!paletteClass)
        return;
    // Everything that can fail comes before the first write, so an early return leaves guide, id
    // and flag as they were.
    const ActingPaletteClass* const target = FindReplacementClass(*current, *paletteClass, *replacementGuide);
    if (!target)
        return;
    const int32_t targetID = target->miUniqueID;
    mhStyleGuide = replacement;
    // Checks the id against mhStyleGuide, so the handle must already be the replacement; in the
    // old guide the new id could be missing and would be reset to -1.
    SetPaletteClassUID(targetID);
    // From here on later calls return at once, so the replacement is not itself replaced.
    mOverridden = true;
}

Handle<StyleGuide>& StyleGuideRef::GetStyleGuide() {
    ApplyStyleGuideOverride();
    return mhStyleGuide;
}

void StyleGuideRef::ResolvePaletteClassIndex() {
    if (mPaletteClassIndex == -1)
        return;
    if (const StyleGuide* const guide = mhStyleGuide.Get()) {
        // With three classes, index 2 picks the last one, while 3 or -5 falls back to the default
        // class. Either result overwrites an id that was read alongside the index.
        if (mPaletteClassIndex >= 0 && mPaletteClassIndex < guide->GetPaletteClassCount())
            mPaletteClassUID = guide->GetPaletteClassUID(mPaletteClassIndex);
        else if (const ActingPaletteClass* const defaultClass = guide->GetDefaultPaletteClass())
            mPaletteClassUID = defaultClass->miUniqueID;
    }
    // Cleared even when the guide does not load; the id then stays as it was read.
    mPaletteClassIndex = -1;
}

int32_t StyleGuideRef::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                 void* userData) {
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    auto* const ref = static_cast<StyleGuideRef*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    // A read cut short resolves too: no index is left waiting in a value
    // that may be kept and written again.
    if (ref->mPaletteClassIndex != -1 && (result == eMetaOp_Succeed || stream->IsReading())) {
        ref->ResolvePaletteClassIndex();
        if (result == eMetaOp_Succeed)
            stream->SetFlags(MetaStream::eStreamFlag_Converted);
    }
    return result;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<StyleGuideRef>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaOperationDescription serialize{};
    static MetaMemberDescription members[6];
    const ContainerMeta::MemberLayout layout[] = {
        {"mhStyleGuide", uint32_t(offsetof(StyleGuideRef, mhStyleGuide)), 0,
         GetMetaClassDescription<Handle<StyleGuide>>()},
        {"mPaletteClassUID", uint32_t(offsetof(StyleGuideRef, mPaletteClassUID)), 0,
         GetMetaClassDescription<int32_t>()},
        {"mPaletteClassGroupUID", uint32_t(offsetof(StyleGuideRef, mPaletteClassGroupUID)), 0,
         GetMetaClassDescription<int32_t>()},
        {"mOverridden", uint32_t(offsetof(StyleGuideRef, mOverridden)), MemberFlag_Tagged,
         GetMetaClassDescription<bool>()},
        {"mPaletteClassIndex", uint32_t(offsetof(StyleGuideRef, mPaletteClassIndex)), MemberFlag_Tagged,
         GetMetaClassDescription<int32_t>()},
        {"mPalettesUsed", uint32_t(offsetof(StyleGuideRef, mPalettesUsed)), MemberFlag_Tagged,
         GetMetaClassDescription<DArray<bool>>()},
    };
    // A new field needs both a layout entry and a larger members array; this stops the build when
    // only one of them changes.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &StyleGuideRef::Serialize);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
