/*
 * Keeps a two-way table of localisation tags and bit indices, and uses it to set bits in
 * LocalizeInfo words and to carry a word from one registry's numbering to another's. Add, Remove
 * and Clear change both maps together, so an entry made in one has its mirror in the other.
 * AddName and Remap look a tag up first and turn to Add only when the caller allows new tags.
 */
#include "GameEngine/containers/LocalizationRegistry.h"

#include "GameEngine/containers/ContainerMeta.h"

#include <cstddef>
#include <iterator>

int32_t LocalizationRegistry::IndexOf(const Symbol& tag) const {
    const auto found = mFlagIndexMap.find(tag);
    return found == mFlagIndexMap.end() ? -1 : found->second;
}

Symbol LocalizationRegistry::TagAt(int32_t index) const {
    const auto found = mFlagIndexMapReverse.find(index);
    return found == mFlagIndexMapReverse.end() ? Symbol() : found->second;
}

int32_t LocalizationRegistry::Add(const Symbol& tag) {
    if (tag.IsEmpty())
        return -1;
    const int32_t existing = IndexOf(tag);
    if (existing >= 0)
        return existing;
    // The index map is ordered, so the first gap is the lowest free index.
    int32_t index = 0;
    // With indices 0, 1 and 3 in use, the third entry holds 3 while index is 2, so 2 is handed
    // out.
    for (const auto& entry : mFlagIndexMapReverse) {
        if (entry.first != index)
            break;
        ++index;
    }
    if (index >= kTagCount)
        return -1;
    mFlagIndexMap[tag] = index;
    mFlagIndexMapReverse[index] = tag;
    return index;
}

void LocalizationRegistry::Remove(int32_t index) {
    const auto found = mFlagIndexMapReverse.find(index);
    if (found == mFlagIndexMapReverse.end())
        return;
    // The tag is read out of the reverse entry, so that entry must be erased last.
    mFlagIndexMap.erase(found->second);
    mFlagIndexMapReverse.erase(found);
}

void LocalizationRegistry::Clear() {
    mFlagIndexMap.clear();
    mFlagIndexMapReverse.clear();
}

bool LocalizationRegistry::AddName(LocalizeInfo& info, const Symbol& name, bool addMissing) {
    // Languages are tried first, so a name that is a language takes no tag index here.
    const uint32_t language = LanguageIdFromName(name);
    if (language != 0) {
        info.SetLanguage(language);
        return true;
    }
    int32_t index = IndexOf(name);
    if (index < 0 && addMissing)
        index = Add(name);
    if (index < 0)
        return false;
    info.SetTag(index, true);
    return true;
}

bool LocalizationRegistry::AddNames(LocalizeInfo& info, std::span<const Symbol> names, bool addMissing) {
    bool all = true;
    for (const Symbol& name : names)
        all = AddName(info, name, addMissing) && all;
    return all;
}

bool LocalizationRegistry::Remap(LocalizeInfo& info, const LocalizationRegistry& from, bool addMissing) {
    // Built in a separate word because the two numberings overlap: if tag 2 became 5 in place, the
    // loop would later take that bit for the source's own 5.
    LocalizeInfo remapped;
    remapped.SetLanguage(info.GetLanguage());
    bool all = true;
    for (int32_t index = 0; index < kTagCount; ++index) {
        if (!info.HasTag(index))
            continue;
        // An index unknown to the source yields the empty Symbol, which Add refuses.
        const Symbol tag = from.TagAt(index);
        int32_t target = IndexOf(tag);
        if (target < 0 && addMissing)
            target = Add(tag);
        if (target < 0) {
            all = false;
            continue;
        }
        remapped.SetTag(target, true);
    }
    info = remapped;
    return all;
}

// The maps make the class not standard layout; its members still sit at
// fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<LocalizationRegistry>::Build(MetaClassDescription& description) {
    using R = LocalizationRegistry;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mFlagIndexMap", uint32_t(offsetof(R, mFlagIndexMap)), 0, GetMetaClassDescription<Map<Symbol, int32_t>>()},
        {"mFlagIndexMapReverse", uint32_t(offsetof(R, mFlagIndexMapReverse)), 0,
         GetMetaClassDescription<Map<int32_t, Symbol>>()},
    };
    // One count is passed for both arrays, so their lengths must agree.
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = R::kExtension;
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
