/*
 * Keeps the list of float keys of a property set and its ancestors, and copies their values into a
 * parameter map. Refresh must have run before WriteValues, which reads only the list it left.
 */
#include "GameEngine/audio/SoundParameterKeys.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/PropertySetAncestry.h"

#include <iterator>

void SoundParameterKeys::WalkChain(PropertySet& set, std::vector<Link>& out) {
    PropertySetAncestry walk(&set);
    while (PropertySet* const link = walk.Next())
        out.push_back({link, link->GetKeyStamp()});
}

bool SoundParameterKeys::Refresh(PropertySet& properties, SkipFunction skip) {
    mWalk.clear();
    WalkChain(properties, mWalk);
    // The same sets in the same order with the same stamps mean the same keys. The skip function
    // is not compared, so one object must keep to one.
    if (mbListed && mWalk == mListedChain)
        return false;
    // Swapped rather than copied: both vectors keep their storage for the next walk.
    mListedChain.swap(mWalk);
    mbListed = true;
    mKeys.clear();
    Set<Symbol, std::less<Symbol>> keys;
    properties.GetKeys(keys, true);
    for (const Symbol& key : keys)
        if (!(skip && skip(key)) && properties.FindKeyValueAs<float>(key))
            mKeys.push_back(key);
    return true;
}

void SoundParameterKeys::WriteValues(PropertySet& properties, std::map<Symbol, float>& parameters) const {
    // The keys are listed in the map's order: each lands just before the
    // hint that follows the last one.
    auto hint = parameters.begin();
    for (const Symbol& key : mKeys)
        if (const float* const value = properties.FindKeyValueAs<float>(key))
            hint = std::next(parameters.insert_or_assign(hint, key, *value));
}
