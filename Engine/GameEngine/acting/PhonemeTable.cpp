/*
 * Maps phoneme symbols to an animation or chore with two scalars, and describes that map to the
 * meta system. The constructor seeds the map with a fixed set of names; lookups go through
 * FindEntry and leave the map as it is, while the setters add a missing key. Two meta operations
 * walk the same map, one to load what the entries refer to, the other to hand them a float. The
 * table's BuildMetaClassDescription hooks both operations to the type.
 */
#include "GameEngine/acting/PhonemeTable.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <iterator>

ENGINE_MAP_CLASSES(, Symbol, PhonemeTable::PhonemeEntry, std::less<Symbol>)
template struct MapMeta<Symbol, PhonemeTable::PhonemeEntry, std::less<Symbol>>;

// The bound is repeated in the header. With fewer than 12 names the rest would be null pointers,
// which the constructor would hand to Symbol.
const char* const PhonemeTable::kPhonemeNames[12] = {"AA", "EE", "I",  "O",  "U",  "MM",
                                                     "FV", "TH", "LL", "NN", "SH", "Default"};

PhonemeTable::PhonemeTable() {
    // operator[] is used for its side effect: it inserts an entry whose scalars are both 1.0.
    for (const char* name : kPhonemeNames)
        mAnimations[Symbol(name)];
}

// Uses find, not operator[], so asking for an unknown phoneme adds nothing. There is no fallback
// to the "Default" entry.
const PhonemeTable::PhonemeEntry* PhonemeTable::FindEntry(Symbol phoneme) const {
    const auto found = mAnimations.find(phoneme);
    return found == mAnimations.end() ? nullptr : &found->second;
}

// The scalars are not applied: an entry with mTimeScalar 2.0 reports the same length as with 1.0.
float PhonemeTable::GetAnimationLength(Symbol phoneme) const {
    const PhonemeEntry* const entry = FindEntry(phoneme);
    return entry ? entry->mAnimation.GetLength() : 0.0f;
}

Symbol PhonemeTable::GetAnimationName(Symbol phoneme) const {
    const PhonemeEntry* const entry = FindEntry(phoneme);
    return entry ? entry->mAnimation.GetName() : Symbol();
}

// The caller's set is not cleared, so phonemes of several tables can be merged.
void PhonemeTable::CollectPhonemes(std::set<Symbol>& phonemes) const {
    for (const auto& [phoneme, entry] : mAnimations) {
        if (!entry.mAnimation.mhAnim.IsEmpty() || !entry.mAnimation.mhChore.IsEmpty())
            phonemes.insert(phoneme);
    }
}

// Both setters leave the scalars of an existing entry alone.
void PhonemeTable::SetPhonemeAnimation(Symbol phoneme, const Handle<Animation>& animation) {
    mAnimations[phoneme].mAnimation.SetAnim(animation);
}

void PhonemeTable::SetPhonemeAnimation(Symbol phoneme, const Handle<Chore>& chore) {
    mAnimations[phoneme].mAnimation.SetChore(chore);
}

int32_t PhonemeTable::LoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    // GetObject is called for its loading; the result is dropped, so a missing resource does not
    // change the return value.
    for (const auto& [phoneme, entry] : static_cast<const PhonemeTable*>(object)->mAnimations)
        entry.mAnimation.GetObject();
    return eMetaOp_Succeed;
}

int32_t PhonemeTable::FloatPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* value) {
    // The caller must pass a pointer to a float; it is read before the walk, even for an empty
    // map.
    const float given = *static_cast<const float*>(value);
    for (const auto& [phoneme, entry] : static_cast<const PhonemeTable*>(object)->mAnimations)
        entry.mAnimation.PassFloat(given);
    return eMetaOp_Succeed;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void PhonemeTable::PhonemeEntry::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mAnimation", META_MEMBER_OFFSET(PhonemeEntry, mAnimation), 0, GetMetaClassDescription<AnimOrChore>()},
        {"mContributionScalar", META_MEMBER_OFFSET(PhonemeEntry, mContributionScalar), 0,
         GetMetaClassDescription<float>()},
        {"mTimeScalar", META_MEMBER_OFFSET(PhonemeEntry, mTimeScalar), 0, GetMetaClassDescription<float>()},
    };
    // A row added to layout without enlarging members stops the build here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void PhonemeTable::BuildMetaClassDescription(MetaClassDescription& description) {
    // Static, so the records outlive this call; layout does not.
    static MetaOperationDescription loadDependents{}, floatPass{};
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", META_MEMBER_OFFSET(PhonemeTable, mName), 0x20, GetMetaClassDescription<String>()},
        {"mContributionScaler", META_MEMBER_OFFSET(PhonemeTable, mContributionScaler), 0,
         GetMetaClassDescription<float>()},
        {"mAnimations", META_MEMBER_OFFSET(PhonemeTable, mAnimations), 0, GetMetaClassDescription<PhonemeMap>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = kExtension;
    ContainerMeta::Install(description, loadDependents, eMetaOpLoadDependentResources, &LoadDependentResources);
    ContainerMeta::Install(description, floatPass, eMetaOpFloatPass, &FloatPass);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
