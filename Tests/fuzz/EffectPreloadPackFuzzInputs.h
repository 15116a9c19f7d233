#pragma once

// The effect preload pack fuzzer's one input: the bytes of a pack file.
// Answers false when the reader accepts bytes it should refuse: more
// entries than the bytes hold, or entries that do not write back to the
// very bytes they were read from.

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
    if (ParseEffectPreloadPack(data, size, entries))
        return entries.empty();
    const uint64_t used = kEffectPreloadPackHeaderSize + uint64_t(kEffectPreloadEntrySize) * entries.size();
    if (used > size)
        return false;
    const std::vector<uint8_t> written = WriteEffectPreloadPack(entries);
    if (written.size() != used || std::memcmp(written.data(), data, size_t(used)) != 0)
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
