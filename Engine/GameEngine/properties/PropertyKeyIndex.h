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

    // Inline: the look-ups through parents probe once per level.
    PropertySet::KeyInfo* Find(Symbol key) const {
        if (mSlots.empty())
            return nullptr;
        const uint64_t crc = key.GetCRC();
        for (size_t at = HomeOf(crc);; at = (at + 1) & (mSlots.size() - 1)) {
            const Slot& slot = mSlots[at];
            if (!slot.mpInfo)
                return nullptr;
            if (slot.mCrc == crc)
                return slot.mpInfo;
        }
    }
    void Add(PropertySet::KeyInfo* info);
    void Remove(const PropertySet::KeyInfo* info);
    uint32_t GetCount() const { return mCount; }

private:
    struct Slot {
        uint64_t mCrc;
        PropertySet::KeyInfo* mpInfo;   // null: empty
    };

    size_t HomeOf(uint64_t crc) const { return size_t((crc * 0x9E3779B97F4A7C15ull) >> 32) & (mSlots.size() - 1); }
    void Place(const Slot& slot);
    void Grow();

    std::vector<Slot> mSlots;
    uint32_t mCount = 0;
};
