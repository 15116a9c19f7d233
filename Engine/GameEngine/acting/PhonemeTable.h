#pragma once

// A phoneme table ("ptable"): the animation or chore played for each
// phoneme, with the scalers the lip-sync code applies to them.

#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <set>

class PhonemeTable {
public:
    static constexpr const char* kExtension = "ptable";

    struct PhonemeEntry {
        AnimOrChore mAnimation;
        float mContributionScalar = 1.0f;
        float mTimeScalar = 1.0f;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };

    using PhonemeMap = Map<Symbol, PhonemeEntry>;

    // One default entry for each phoneme of kPhonemeNames.
    PhonemeTable();

    // Operation 13: loads every entry's animation, else its chore, in key
    // order. Always 1.
    static int32_t LoadDependentResources(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);
    // Operation 54 (user data: a float): passes the float to every entry in
    // key order and ignores the answers. Always 1; nothing is loaded.
    static int32_t FloatPass(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* value);

    static void BuildMetaClassDescription(MetaClassDescription& description);

    // Length of the phoneme's animation or chore; 0 without an entry.
    float GetAnimationLength(Symbol phoneme) const;
    // Name of the phoneme's animation or chore; empty without an entry.
    Symbol GetAnimationName(Symbol phoneme) const;
    // Adds every phoneme whose entry refers to an animation or a chore.
    void CollectPhonemes(std::set<Symbol>& phonemes) const;
    // The phoneme's entry (made with defaults when missing) plays the
    // animation, or the chore.
    void SetPhonemeAnimation(Symbol phoneme, const Handle<Animation>& animation);
    void SetPhonemeAnimation(Symbol phoneme, const Handle<Chore>& chore);
    // The phoneme's entry, or null.
    const PhonemeEntry* FindEntry(Symbol phoneme) const;

    static const char* const kPhonemeNames[12];

    String mName;
    float mContributionScaler = 1.0f;
    PhonemeMap mAnimations;
};

ENGINE_CLASS_TYPE_NAME(PhonemeTable);
ENGINE_TYPE_NAME(PhonemeTable::PhonemeEntry, "struct PhonemeTable::PhonemeEntry");

ENGINE_MAP_CLASSES(extern, Symbol, PhonemeTable::PhonemeEntry, std::less<Symbol>)
extern template struct MapMeta<Symbol, PhonemeTable::PhonemeEntry, std::less<Symbol>>;
