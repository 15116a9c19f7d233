/*
 * Turns a list of effect variants into the bytes of a preload pack and back, and works out which
 * features a stored entry is to be created with. Writer and reader both go through the word
 * helpers and must keep the same field order. Nothing is kept between calls.
 */
#include "GameEngine/render/core/EffectPreloadPack.h"

#include "GameEngine/render/core/K3RenderStateBlock.h"

#include <algorithm>
#include <cstring>

namespace {

// Lowest byte first whatever the host's byte order: the magic 0x87E10AD1 is stored as D1 0A E1 87.
void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// Each byte is widened before its shift, since a plain uint8_t would become a signed int and a
// shift by 24 could reach the sign bit.
uint32_t GetWord(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float BitsFloat(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace

std::vector<uint8_t> WriteEffectPreloadPack(const std::vector<K3EffectPreloadEntry>& entries) {
    std::vector<uint8_t> out;
    out.reserve(kEffectPreloadPackHeaderSize + kEffectPreloadEntrySize * entries.size());
    PutWord(out, kEffectPreloadPackMagic);
    PutWord(out, uint32_t(entries.size()));
    for (const K3EffectPreloadEntry& entry : entries) {
        PutWord(out, uint32_t(entry.mEffectKind));
        PutWord(out, entry.mFeaturesLow);
        PutWord(out, entry.mFeaturesHigh);
        PutWord(out, uint32_t(entry.mBlendMode));
        PutWord(out, FloatBits(entry.mTime));
    }
    return out;
}

const char* ParseEffectPreloadPack(const uint8_t* bytes, size_t size, std::vector<K3EffectPreloadEntry>& out,
                                   uint32_t* pStoredCount) {
    out.clear();
    if (pStoredCount)
        *pStoredCount = 0;
    // Must come before the word reads and the subtraction below, which would wrap for a size under
    // 8.
    if (size < kEffectPreloadPackHeaderSize)
        return "shorter than the pack header";
    if (GetWord(bytes) != kEffectPreloadPackMagic)
        return "not an effect preload pack";
    const uint32_t count = GetWord(bytes + 4);
    if (pStoredCount)
        *pStoredCount = count;
    // Reading stops at the last whole entry the bytes hold.
    const size_t whole = (size - kEffectPreloadPackHeaderSize) / kEffectPreloadEntrySize;
    // The smaller number wins, so a huge count cannot force a huge allocation: 70 bytes with a
    // count of 5 give (70 - 8) / 20 = 3 entries.
    out.resize(std::min(size_t(count), whole));
    const uint8_t* at = bytes + kEffectPreloadPackHeaderSize;
    for (K3EffectPreloadEntry& entry : out) {
        entry.mEffectKind = int32_t(GetWord(at));
        entry.mFeaturesLow = GetWord(at + 4);
        entry.mFeaturesHigh = GetWord(at + 8);
        entry.mBlendMode = int32_t(GetWord(at + 12));
        entry.mTime = BitsFloat(GetWord(at + 16));
        at += kEffectPreloadEntrySize;
    }
    return nullptr;
}

K3EffectFeatureSet GetEffectPreloadFeatures(const K3EffectPreloadEntry& entry, bool bBrushEnabled) {
    K3EffectFeatureSet features = entry.GetFeatures();
    if (entry.mBlendMode != -1) {
        uint32_t flags = 0;
        AddBlendModeFlags(entry.mBlendMode, flags);
        features |= FromDynamicFeatureBits(flags);
    }
    // Cleared last, so the bit goes whether the entry or its blend mode brought it.
    if (!bBrushEnabled)
        features &= ~EffectFeatureBit(eEffectFeature_MeshBrush);
    return features;
}
