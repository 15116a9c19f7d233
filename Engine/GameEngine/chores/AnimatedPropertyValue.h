#pragma once

// One animated property key of an animation manager: the mixer of every
// controller's values for it and the function that writes the target set's
// key. What the pass needs of the value type is found once, when the entry
// is made: the computed-value and equivalence operations, and for the
// engine's own value types a typed write that mixes into a ComputedValue<T>
// on the stack through the typed mixer. The source set's own record of the
// key is kept between passes while the set's key stamp stays the same.
//
// Entries are held by value in one key-ordered array, what the pass reads
// first: the key, the write, the mixer and the kept record. Moving an entry
// moves its mixer and key function; a dropped entry hands them to the open
// walk (see Release), so a pass standing on them keeps them. Main thread
// only.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class AnimationManager;
class AnimationMixerBase;
class FunctionBase;

class AnimatedPropertyValue {
public:
    // The source set's record of the key as a pass found it: kept while it
    // is the set's own and the set's key stamp stays the same.
    struct SourceKey {
        PropertySet* mpSet = nullptr;
        PropertySet::KeyInfo* mpKeyInfo = nullptr;
        uint32_t mStamp = 0;

        // The record and the set that holds it, as GetKeyInfo finds it
        // with parents; the kept record when it is still the set's own.
        // Whether the kept record is the set's own record of the key.
        bool Holds(const PropertySet& source) const {
            return mpSet == &source && mStamp != 0 && mStamp == source.GetKeyStamp();
        }
        [[gnu::always_inline]] PropertySet::KeyInfo* Find(PropertySet& source, Symbol key, PropertySet** owner) {
            if (Holds(source)) {
                *owner = &source;
                return mpKeyInfo;
            }
            return Search(source, key, owner);
        }
        PropertySet::KeyInfo* Search(PropertySet& source, Symbol key, PropertySet** owner);
    };

    // The pass's write of the entry at `at` of the values for the mixer's
    // value type (and of the entries after it that share the write); the
    // index where the pass goes on, kEndOfPass to end it. The values may
    // change under it (a script it calls adds or drops entries).
    using Apply = size_t (*)(AnimationManager& manager, PropertySet& target, PropertySet& source,
                             std::vector<AnimatedPropertyValue>& values, size_t at);
    static constexpr size_t kEndOfPass = SIZE_MAX;

    AnimatedPropertyValue(Symbol key, AnimationMixerBase* mixer, FunctionBase* keyFunction);
    ~AnimatedPropertyValue();
    AnimatedPropertyValue(AnimatedPropertyValue&& other) noexcept;
    AnimatedPropertyValue& operator=(AnimatedPropertyValue&& other) noexcept;
    AnimatedPropertyValue(const AnimatedPropertyValue&) = delete;
    AnimatedPropertyValue& operator=(const AnimatedPropertyValue&) = delete;

    // The source set's record of the key (see SourceKey::Find).
    PropertySet::KeyInfo* FindSourceKey(PropertySet& source, PropertySet** owner) {
        return mSourceKey.Find(source, mKey, owner);
    }
    // The mixer and key function go once no walk is open; the entry keeps
    // neither.
    void Release();

    Symbol mKey;
    Apply mpApply = nullptr;
    AnimationMixerBase* mpMixer;
    SourceKey mSourceKey;
    // Whether a key's store compares a value it is given as mpEquivalence
    // does (the type's own, symmetric operation), so that the pass may
    // leave the check to it.
    bool mbStoreComparesAlike = false;
    FunctionBase* mpKeyFunction;
    MetaOperation mpCreateComputedValue = nullptr;
    MetaOperation mpEquivalence = nullptr;
};
