#pragma once

// The effect preload pack (".k3fxpreloadpack"): the effect variants a run
// used, each with the time of its first use, so a later run can create them
// before they are drawn. Little-endian, no padding: magic, entry count, then
// 20-byte entries {kind, feature set low word, high word, blend mode (-1
// none), time (float seconds)} sorted by time.
//
// Packs may come from any resource location: the count is never trusted.
// A pack whose bytes end before its count does keeps the whole entries it
// holds, and the reader says it was cut short.

#include "GameEngine/render/core/EffectFeatures.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kEffectPreloadPackMagic = 0x87E10AD1;
constexpr uint32_t kEffectPreloadPackHeaderSize = 8;
constexpr uint32_t kEffectPreloadEntrySize = 20;
constexpr const char* kEffectPreloadPackExtension = "k3fxpreloadpack";

// In memory the same five fields as the file record.
struct K3EffectPreloadEntry {
    int32_t mEffectKind = 0;
    uint32_t mFeaturesLow = 0;
    uint32_t mFeaturesHigh = 0;
    int32_t mBlendMode = -1;
    float mTime = 0.0f;

    K3EffectFeatureSet GetFeatures() const { return (K3EffectFeatureSet(mFeaturesHigh) << 32) | mFeaturesLow; }
    bool IsSameVariant(const K3EffectPreloadEntry& other) const {
        return mEffectKind == other.mEffectKind && mFeaturesLow == other.mFeaturesLow &&
               mFeaturesHigh == other.mFeaturesHigh && mBlendMode == other.mBlendMode;
    }
};

// The pack's bytes for entries in the order given.
std::vector<uint8_t> WriteEffectPreloadPack(const std::vector<K3EffectPreloadEntry>& entries);
// Null when the bytes hold a pack (bytes past its last entry are ignored),
// else why they are refused (out is then empty); out gets the entries in
// stored order. `pStoredCount` gets the count the pack gives: more than out
// holds when the pack was cut short.
const char* ParseEffectPreloadPack(const uint8_t* bytes, size_t size, std::vector<K3EffectPreloadEntry>& out,
                                   uint32_t* pStoredCount = nullptr);
// The feature set to create for an entry: its own, the blend mode's
// dynamic features, and no MESH_BRUSH unless brush rendering is on.
K3EffectFeatureSet GetEffectPreloadFeatures(const K3EffectPreloadEntry& entry, bool bBrushEnabled);
