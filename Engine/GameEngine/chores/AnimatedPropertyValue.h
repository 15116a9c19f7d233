#pragma once

// One animated property key of an animation manager: the mixer of every
// controller's values for it and the function that writes the target set's
// key. What the pass needs of the value type is found once, when the entry
// is made: the computed-value and equivalence operations, and for the
// engine's own value types a typed write that mixes into a ComputedValue<T>
// on the stack through the typed mixer. The source set's own record of the
// key is kept between passes while the set's key stamp stays the same.
// Main thread only.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>

class AnimationManager;
class AnimationMixerBase;
class FunctionBase;

class AnimatedPropertyValue {
public:
    AnimatedPropertyValue(Symbol key, AnimationMixerBase* mixer, FunctionBase* keyFunction);
    ~AnimatedPropertyValue();
    AnimatedPropertyValue(const AnimatedPropertyValue&) = delete;
    AnimatedPropertyValue& operator=(const AnimatedPropertyValue&) = delete;

    // The source set's record of the key and the set that holds it, as
    // GetKeyInfo finds it with parents; the kept record when it is still
    // the set's own.
    PropertySet::KeyInfo* FindSourceKey(PropertySet& source, PropertySet** owner);

    // The pass's write of one entry for the mixer's value type; false ends
    // the pass.
    using Apply = bool (*)(AnimationManager& manager, PropertySet& target, PropertySet& source,
                           AnimatedPropertyValue& entry);

    Symbol mKey;
    AnimationMixerBase* mpMixer;
    FunctionBase* mpKeyFunction;
    MetaOperation mpCreateComputedValue = nullptr;
    MetaOperation mpEquivalence = nullptr;
    // Whether a key's store compares a value it is given as mpEquivalence
    // does (the type's own, symmetric operation), so that the pass may
    // leave the check to it.
    bool mbStoreComparesAlike = false;
    Apply mpApply = nullptr;

private:
    PropertySet* mpKeySet = nullptr;
    PropertySet::KeyInfo* mpKeyInfo = nullptr;
    uint32_t mKeyStamp = 0;
};
