#pragma once

// Localisation masks: one language and up to 24 localisation tags in a 32-bit
// word, the fixed language table, the registry that gives tags their bit
// indices, and the score that picks the best-matching alternative.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <map>
#include <set>
#include <span>

// Tags and their bit indices 0 to 23.
class LocalizationRegistry {
public:
    static constexpr int32_t kTagCount = 24;

    // -1 when not registered.
    int32_t IndexOf(const Symbol& tag) const;
    // The empty Symbol for an index in no use.
    Symbol TagAt(int32_t index) const;
    bool Contains(const Symbol& tag) const { return IndexOf(tag) >= 0; }
    // The lowest free index; -1, registering nothing, when all are in use or
    // the tag is empty. A tag already registered keeps its index.
    int32_t Add(const Symbol& tag);
    void Remove(int32_t index);
    void Clear();

private:
    std::map<Symbol, int32_t> mIndexByTag;
    std::map<int32_t, Symbol> mTagByIndex;
};

class LocalizeInfo {
public:
    static constexpr uint32_t kLanguageMask = 0xFF;
    static constexpr uint32_t kTagShift = 8;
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

    // A language name sets the language; another name sets its tag's bit,
    // registering it first when addMissing. False, changing nothing, for a
    // name that gets no index.
    bool AddName(LocalizationRegistry& registry, const Symbol& name, bool addMissing);
    // Every name is tried; true when all succeeded.
    bool AddNames(LocalizationRegistry& registry, std::span<const Symbol> names, bool addMissing);
    // The tag bits rebuilt for another registry, the language kept. A tag
    // that gets no index there is dropped and the result is false.
    bool Remap(const LocalizationRegistry& from, LocalizationRegistry& to, bool addMissing);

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
