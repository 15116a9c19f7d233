#include "GameEngine/meta/LocalizeInfo.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <bit>
#include <cstddef>

namespace {

// Index i holds the name of language id i + 1.
const String kLanguageNames[kLanguageCount] = {
    "english", "german", "french", "italian", "japanese", "korean", "polish", "russian",
    "czech", "spanish", "portuguese", "dutch", "hungarian", "chinese", "traditional_chinese",
};

bool IsTagIndex(int32_t index) { return index >= 0 && index < LocalizationRegistry::kTagCount; }

uint32_t TagBit(int32_t index) { return 1u << (uint32_t(index) + LocalizeInfo::kTagShift); }

// A Symbol becomes the language of its name, English when it names none.
int32_t LocalizeInfoConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    const auto* record = static_cast<const MetaConvertFromRecord*>(userData);
    if (record && record->mpFromObject && record->mpFromObjDescription == GetMetaClassDescription<Symbol>()) {
        const uint32_t id = LanguageIdFromName(*static_cast<const Symbol*>(record->mpFromObject));
        static_cast<LocalizeInfo*>(object)->SetFlags(id ? id : LocalizeInfo::kEnglish);
        return eMetaOp_Succeed;
    }
    return MetaOperation_ConvertFrom(object, description, member, userData);
}

MetaMemberDescription gFlagsMember = {};
MetaOperationDescription gConvertFrom = {eMetaOpConvertFrom, &LocalizeInfoConvertFrom, nullptr};

} // namespace

int32_t LocalizationRegistry::IndexOf(const Symbol& tag) const {
    const auto found = mIndexByTag.find(tag);
    return found == mIndexByTag.end() ? -1 : found->second;
}

Symbol LocalizationRegistry::TagAt(int32_t index) const {
    const auto found = mTagByIndex.find(index);
    return found == mTagByIndex.end() ? Symbol() : found->second;
}

int32_t LocalizationRegistry::Add(const Symbol& tag) {
    if (tag.IsEmpty())
        return -1;
    const int32_t existing = IndexOf(tag);
    if (existing >= 0)
        return existing;
    // The index map is ordered, so the first gap is the lowest free index.
    int32_t index = 0;
    for (const auto& entry : mTagByIndex) {
        if (entry.first != index)
            break;
        ++index;
    }
    if (index >= kTagCount)
        return -1;
    mIndexByTag[tag] = index;
    mTagByIndex[index] = tag;
    return index;
}

void LocalizationRegistry::Remove(int32_t index) {
    const auto found = mTagByIndex.find(index);
    if (found == mTagByIndex.end())
        return;
    mIndexByTag.erase(found->second);
    mTagByIndex.erase(found);
}

void LocalizationRegistry::Clear() {
    mIndexByTag.clear();
    mTagByIndex.clear();
}

bool LocalizeInfo::HasTag(int32_t index) const { return IsTagIndex(index) && (mFlags.mFlags & TagBit(index)) != 0; }

void LocalizeInfo::SetTag(int32_t index, bool on) {
    if (!IsTagIndex(index))
        return;
    if (on)
        mFlags.mFlags |= TagBit(index);
    else
        mFlags.mFlags &= ~TagBit(index);
}

int32_t LocalizeInfo::MatchScore(uint32_t wanted) const {
    const uint32_t mine = mFlags.mFlags;
    int32_t score = (mine & kLanguageMask) == (wanted & kLanguageMask) ? kLanguageScore : 0;
    const uint32_t myTags = mine & ~kLanguageMask;
    if ((myTags & wanted & ~kLanguageMask) != 0)
        score += std::popcount(myTags);
    return score;
}

bool LocalizeInfo::AddName(LocalizationRegistry& registry, const Symbol& name, bool addMissing) {
    const uint32_t language = LanguageIdFromName(name);
    if (language != 0) {
        SetLanguage(language);
        return true;
    }
    int32_t index = registry.IndexOf(name);
    if (index < 0 && addMissing)
        index = registry.Add(name);
    if (index < 0)
        return false;
    SetTag(index, true);
    return true;
}

bool LocalizeInfo::AddNames(LocalizationRegistry& registry, std::span<const Symbol> names, bool addMissing) {
    bool all = true;
    for (const Symbol& name : names)
        all = AddName(registry, name, addMissing) && all;
    return all;
}

bool LocalizeInfo::Remap(const LocalizationRegistry& from, LocalizationRegistry& to, bool addMissing) {
    uint32_t remapped = GetLanguage();
    bool all = true;
    for (int32_t index = 0; index < LocalizationRegistry::kTagCount; ++index) {
        if (!HasTag(index))
            continue;
        const Symbol tag = from.TagAt(index);
        int32_t target = to.IndexOf(tag);
        if (target < 0 && addMissing)
            target = to.Add(tag);
        if (target < 0) {
            all = false;
            continue;
        }
        remapped |= TagBit(target);
    }
    mFlags.mFlags = remapped;
    return all;
}

void MetaClassBuilder<LocalizeInfo>::Build(MetaClassDescription& d) {
    gFlagsMember = {};
    gFlagsMember.mpName = "mFlags";
    gFlagsMember.mOffset = uint32_t(offsetof(LocalizeInfo, mFlags));
    gFlagsMember.mpMemberDesc = GetMetaClassDescription<Flags>();
    d.AddMember(&gFlagsMember);
    d.InstallOperation(&gConvertFrom);
}

uint32_t LanguageIdFromName(const Symbol& name) {
    for (uint32_t i = 0; i < kLanguageCount; ++i) {
        if (Symbol(kLanguageNames[i]) == name)
            return i + 1;
    }
    return 0;
}

const String& LanguageNameFromId(uint32_t id) {
    return id >= 1 && id <= kLanguageCount ? kLanguageNames[id - 1] : String::EmptyString;
}

void LanguageNames(std::set<String, String::LessThan>& names) {
    for (const String& name : kLanguageNames)
        names.insert(name);
}
