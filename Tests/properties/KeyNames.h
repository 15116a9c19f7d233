#pragma once

// Key names as sets, for comparing which keys a set holds regardless of
// their order.

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

#include <set>
#include <string>
#include <vector>

namespace PropertyTest {

// The names of the set's own keys (not its parents').
inline std::set<Symbol> OwnKeyNames(const PropertySet& set) {
    std::set<Symbol> names;
    for (const PropertySet::KeyInfo& key : set.GetKeyMap())
        names.insert(key.mKeyName);
    return names;
}

inline std::set<Symbol> KeyNames(const std::vector<std::string>& texts) {
    std::set<Symbol> names;
    for (const std::string& text : texts)
        names.insert(Symbol(text.c_str()));
    return names;
}

} // namespace PropertyTest
