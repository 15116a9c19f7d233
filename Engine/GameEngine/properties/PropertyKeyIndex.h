#pragma once

// A hash index from key name to record, kept beside the key tree of a set
// with many keys. The tree keeps the keys' order (enumeration, streams, the
// parents' search); the index only answers "which record has this name". It
// changes exactly where the tree does, on the same thread.

#include "GameEngine/properties/PropertySet.h"

#include <cstdint>
#include <vector>

class PropertyKeyIndex {
public:
    // Smaller sets search the tree: a few levels cost less than the index.
    static constexpr uint32_t kIndexFromKeys = 16;

    PropertySet::KeyInfo* Find(Symbol key) const;
    void Add(PropertySet::KeyInfo* info);
    void Remove(const PropertySet::KeyInfo* info);
    uint32_t GetCount() const { return mCount; }

private:
    struct Slot {
        uint64_t mCrc;
        PropertySet::KeyInfo* mpInfo;   // null: empty
    };

    size_t HomeOf(uint64_t crc) const;
    void Place(const Slot& slot);
    void Grow();

    std::vector<Slot> mSlots;
    uint32_t mCount = 0;
};
