/*
 * Implements the language-and-tags word: tag access, scoring against a wanted mask, the type's
 * reflection set-up and the mapping between language names and ids. The name table is the single
 * source for that mapping: an id is a position in it plus one, and the look-up by name is built
 * from it. Conversion from a Symbol uses the same look-up, and Build installs it beside the one
 * described member.
 */
#include "GameEngine/meta/LocalizeInfo.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <bit>
#include <cstddef>
#include <map>

namespace {

// Index i holds the name of language id i + 1.
const String kLanguageNames[kLanguageCount] = {
    "english", "german", "french", "italian", "japanese", "korean", "polish", "russian",
    "czech", "spanish", "portuguese", "dutch", "hungarian", "chinese", "traditional_chinese",
};

bool IsTagIndex(int32_t index) { return index >= 0 && index < LocalizeInfo::kTagCount; }

// The index must have passed IsTagIndex, or the shift could leave the word. Index 0 gives 0x100,
// index 23 gives 0x80000000.
uint32_t TagBit(int32_t index) { return 1u << (uint32_t(index) + LocalizeInfo::kTagShift); }

// A Symbol becomes the language of its name, English when it names none.
int32_t LocalizeInfoConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    const auto* record = static_cast<const MetaConvertFromRecord*>(userData);
    if (record && record->mpFromObject && record->mpFromObjDescription == GetMetaClassDescription<Symbol>()) {
        const uint32_t id = LanguageIdFromName(*static_cast<const Symbol*>(record->mpFromObject));
        // The whole word is replaced, so tags the object had are dropped.
        static_cast<LocalizeInfo*>(object)->SetFlags(id ? id : LocalizeInfo::kEnglish);
        return eMetaOp_Succeed;
    }
    return MetaOperation_ConvertFrom(object, description, member, userData);
}

MetaMemberDescription gFlagsMember = {};
MetaOperationDescription gConvertFrom = {eMetaOpConvertFrom, &LocalizeInfoConvertFrom, nullptr};

} // namespace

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
    // One shared tag is enough to count all of this mask's tags. With 0x0301 here, wanted 0x0101
    // scores 100 + 2 = 102 and wanted 0x0102 scores 2.
    if ((myTags & wanted & ~kLanguageMask) != 0)
        score += std::popcount(myTags);
    return score;
}

void MetaClassBuilder<LocalizeInfo>::Build(MetaClassDescription& d) {
    // The description links to this static member instead of copying it, so each build starts it
    // from a cleared state.
    gFlagsMember = {};
    gFlagsMember.mpName = "mFlags";
    gFlagsMember.mOffset = uint32_t(offsetof(LocalizeInfo, mFlags));
    gFlagsMember.mpMemberDesc = GetMetaClassDescription<Flags>();
    d.AddMember(&gFlagsMember);
    d.InstallOperation(&gConvertFrom);
}

uint32_t LanguageIdFromName(const Symbol& name) {
    // Built once, on first use, from any thread.
    static const std::map<Symbol, uint32_t> ids = [] {
        std::map<Symbol, uint32_t> table;
        for (uint32_t i = 0; i < kLanguageCount; ++i)
            table.emplace(Symbol(kLanguageNames[i]), i + 1);
        return table;
    }();
    const auto found = ids.find(name);
    return found == ids.end() ? 0 : found->second;
}

const String& LanguageNameFromId(uint32_t id) {
    return id >= 1 && id <= kLanguageCount ? kLanguageNames[id - 1] : String::EmptyString;
}

void LanguageNames(std::set<String, String::LessThan>& names) {
    for (const String& name : kLanguageNames)
        names.insert(name);
}
