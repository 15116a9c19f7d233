#pragma once

// Localisation masks: one language and up to 24 localisation tags in a 32-bit
// word, the fixed language table and the score that picks the
// best-matching alternative. The registry that gives tags their bit indices
// is containers/LocalizationRegistry.h.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <set>

class LocalizeInfo {
public:
    static constexpr uint32_t kLanguageMask = 0xFF;
    static constexpr uint32_t kTagShift = 8;
    static constexpr int32_t kTagCount = 24;
    static constexpr uint32_t kEnglish = 1;
    // A matching language outweighs any number of shared tags.
    static constexpr int32_t kLanguageScore = 100;

    LocalizeInfo() = default;

    uint32_t GetFlags() const { return mFlags.mFlags; }
    void SetFlags(uint32_t value) { mFlags.mFlags = value; }
    void Clear() { mFlags.mFlags = 0; }

    uint32_t GetLanguage() const { return mFlags.mFlags & kLanguageMask; }
    // Bits 0 to 7 only; higher bits of id are ignored.
    void SetLanguage(uint32_t id) { mFlags.mFlags = (mFlags.mFlags & ~kLanguageMask) | (id & kLanguageMask); }

    // Indices outside 0 to 23 have no bit: false, and setting changes nothing.
    bool HasTag(int32_t index) const;
    void SetTag(int32_t index, bool on);
    void ClearTags() { mFlags.mFlags &= kLanguageMask; }

    // 100 for the same language, plus the number of this mask's tags when it
    // shares at least one tag with wanted.
    int32_t MatchScore(uint32_t wanted) const;

    Flags mFlags;
};

ENGINE_CLASS_TYPE_NAME(LocalizeInfo);

template <>
struct MetaClassBuilder<LocalizeInfo> {
    static void Build(MetaClassDescription& description);
};

inline constexpr uint32_t kLanguageCount = 15;

// 0 for a name that is no language; names compare as Symbols (case-folded).
uint32_t LanguageIdFromName(const Symbol& name);
// String::EmptyString for an id that is no language.
const String& LanguageNameFromId(uint32_t id);
void LanguageNames(std::set<String, String::LessThan>& names);
