#pragma once

// The effect preload pack fuzzer's one input: the bytes of a pack file.
// Answers false when the reader keeps what it should not: more entries than
// the bytes hold, fewer whole entries than the bytes hold of a pack cut
// short, or entries that do not write back to the very bytes they were read
// from.

#include "GameEngine/render/core/EffectPreloadPack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace EffectPreloadPackFuzz {

inline bool ReadsAsAPack(const uint8_t* data, size_t size) {
    std::vector<K3EffectPreloadEntry> entries;
    return ParseEffectPreloadPack(data, size, entries) == nullptr;
}

inline bool ReadEffectPreloadPackInput(const uint8_t* data, size_t size) {
    std::vector<K3EffectPreloadEntry> entries;
    uint32_t storedCount = 0;
    if (ParseEffectPreloadPack(data, size, entries, &storedCount))
        return entries.empty();
    const uint64_t used = kEffectPreloadPackHeaderSize + uint64_t(kEffectPreloadEntrySize) * entries.size();
    if (used > size || storedCount < entries.size())
        return false;
    // Cut short: every whole entry the bytes hold is kept.
    if (storedCount > entries.size() && size - used >= kEffectPreloadEntrySize)
        return false;
    std::vector<uint8_t> written = WriteEffectPreloadPack(entries);
    if (written.size() != used)
        return false;
    // The count word is the stored one, not the count of entries kept.
    const uint32_t countWord = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                               uint32_t(data[7]) << 24;
    if (countWord != storedCount)
        return false;
    std::memcpy(written.data() + 4, data + 4, 4);
    if (std::memcmp(written.data(), data, size_t(used)) != 0)
        return false;
    for (const K3EffectPreloadEntry& entry : entries) {
        // Loading may only add ALPHA_TEST and VAR_ALPHA and drop MESH_BRUSH.
        const K3EffectFeatureSet added = GetEffectPreloadFeatures(entry, true) & ~entry.GetFeatures();
        if (added & ~(EffectFeatureBit(eEffectFeature_AlphaTest) | EffectFeatureBit(eEffectFeature_Alpha)))
            return false;
        if (GetEffectPreloadFeatures(entry, false) & EffectFeatureBit(eEffectFeature_MeshBrush))
            return false;
    }
    return true;
}

} // namespace EffectPreloadPackFuzz
