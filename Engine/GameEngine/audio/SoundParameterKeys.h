#pragma once

// The float keys of an agent's property set, its ancestors' included, that
// reach a playing event as its parameters. The list is made once and made
// again only when a set of the chain gains, loses or retypes a key, or the
// chain itself changes (a parent added, removed or rebuilt); each frame
// then only reads the listed keys' values. Main thread only.

#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <map>
#include <vector>

class PropertySet;

class SoundParameterKeys {
public:
    // Keys of the module itself, never passed to the event.
    using SkipFunction = bool (*)(Symbol key);

    // Lists the keys again when they changed since the last call; true
    // when it did (always on the first call).
    bool Refresh(PropertySet& properties, SkipFunction skip);
    const std::vector<Symbol>& GetKeys() const { return mKeys; }

    // Each listed key's float value into `parameters`; a key that lost its
    // value meanwhile is left out.
    void WriteValues(PropertySet& properties, std::map<Symbol, float>& parameters) const;

private:
    struct Link {
        const PropertySet* mpSet;
        uint32_t mStamp;
        bool operator==(const Link&) const = default;
    };
    // The set, then its ancestors depth first, as key look-ups walk them.
    static void WalkChain(PropertySet& set, std::vector<Link>& out);

    std::vector<Symbol> mKeys;
    std::vector<Link> mListedChain;
    std::vector<Link> mWalk;   // kept, so that a frame's walk allocates nothing
    bool mbListed = false;
};
