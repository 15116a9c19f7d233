#include "GameEngine/properties/PropertyKeyIndex.h"

#include <atomic>

// Open addressing with linear probing; removal shifts the following run back,
// so there are no tombstones and a probe stops at the first empty slot.

void PropertyKeyIndex::Place(const Slot& slot) {
    size_t at = HomeOf(slot.mCrc);
    while (mSlots[at].mpInfo)
        at = (at + 1) & (mSlots.size() - 1);
    mSlots[at] = slot;
}

void PropertyKeyIndex::Grow() {
    std::vector<Slot> old(mSlots.empty() ? 64 : 2 * mSlots.size(), Slot{0, nullptr});
    old.swap(mSlots);
    for (const Slot& slot : old)
        if (slot.mpInfo)
            Place(slot);
}

void PropertyKeyIndex::Add(PropertySet::KeyInfo* info) {
    if (2 * (mCount + 1) > mSlots.size())
        Grow();
    Place({info->mKeyName.GetCRC(), info});
    ++mCount;
}

void PropertyKeyIndex::Remove(const PropertySet::KeyInfo* info) {
    if (mSlots.empty())
        return;
    const size_t mask = mSlots.size() - 1;
    size_t hole = HomeOf(info->mKeyName.GetCRC());
    while (mSlots[hole].mpInfo != info) {
        if (!mSlots[hole].mpInfo)
            return;
        hole = (hole + 1) & mask;
    }
    mSlots[hole] = {0, nullptr};
    --mCount;
    // A later entry of the run moves into the hole unless its home lies
    // after the hole (cyclically), where a probe for it would not pass.
    for (size_t at = (hole + 1) & mask; mSlots[at].mpInfo; at = (at + 1) & mask) {
        const size_t home = HomeOf(mSlots[at].mCrc);
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            mSlots[hole] = mSlots[at];
            mSlots[at] = {0, nullptr};
            hole = at;
        }
    }
}

// ---- The set's side -----------------------------------------------------------------

void PropertySet::StampKeys() {
    // Sets are read on loader threads too; 0 stays "never changed".
    static std::atomic<uint32_t> sLastStamp{0};
    uint32_t stamp = sLastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    if (stamp == 0)
        stamp = sLastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    mKeyStamp = stamp;
}

void PropertySet::OnKeyLinked(KeyInfo* info) {
    StampKeys();
    if (mpKeyIndex) {
        mpKeyIndex->Add(info);
        return;
    }
    uint32_t count = 0;
    for (auto it = mKeyMap.begin(); it != mKeyMap.end() && count < PropertyKeyIndex::kIndexFromKeys; ++it)
        ++count;
    if (count < PropertyKeyIndex::kIndexFromKeys)
        return;
    auto* const index = new PropertyKeyIndex();
    for (KeyInfo& key : mKeyMap)
        index->Add(&key);
    mpKeyIndex = index;
}

void PropertySet::OnKeyUnlinking(KeyInfo* info) {
    StampKeys();
    if (!mpKeyIndex)
        return;
    mpKeyIndex->Remove(info);
    // An emptied set drops its index with its filter.
    if (mpKeyIndex->GetCount() == 0) {
        delete mpKeyIndex;
        mpKeyIndex = nullptr;
    }
}
