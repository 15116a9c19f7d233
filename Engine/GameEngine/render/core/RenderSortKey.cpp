/*
 * Packs category, layer, depth, sub-order and address bits into one integer, so that a single
 * unsigned comparison orders draws by several criteria at once. The helpers clamp or mask each
 * value to its field's width, and the key functions shift the fields into place. Keys from
 * different functions lay out their lower bits differently, so they order meaningfully only among
 * their own kind.
 */
#include "GameEngine/render/core/RenderSortKey.h"

#include <cstdint>

namespace {

// Negative and NaN become 0; anything at or past the far end becomes the far end.
float ClampDepth(float depth) {
    // Negated because a comparison with NaN is false, which sends NaN to 0 as well.
    if (!(depth >= 0.0f))
        return 0.0f;
    if (depth - RenderSortKey::kDepthRange >= 0.0f)
        return RenderSortKey::kDepthRange;
    return depth;
}

uint64_t AddressBits(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Bits 8..27 of an address.
uint64_t AddressField(const void* p) { return (AddressBits(p) >> 8) & 0xFFFFF; }

// Layer clamped to 16 bits and biased so a lower layer sorts first.
uint32_t LayerField(int32_t layer) { return static_cast<uint32_t>(std::clamp(layer, -32768, 32767) + 32768); }

uint32_t SubOrderField(int32_t subOrder) {
    return static_cast<uint32_t>(std::clamp(subOrder, 0, RenderSortKey::kSubOrderMax));
}

// Category takes bits 62..63 and layer bits 46..61. Layer -1 becomes 32767 and layer 0 becomes
// 32768.
uint64_t CategoryAndLayer(int32_t category, int32_t layer) {
    return (static_cast<uint64_t>(category & 3) << 62) | (static_cast<uint64_t>(LayerField(layer)) << 46);
}

} // namespace

namespace RenderSortKey {

// Depth 50 gives 0.25 * 4095 = 1023.75, cut to 1023; FarFirstDepth gives 3071 for it.
uint32_t NearFirstDepth(float depth) {
    const float d = ClampDepth(depth);
    return static_cast<uint32_t>(d * 0.005f * 4095.0f);
}

uint32_t FarFirstDepth(float depth) {
    const float d = ClampDepth(depth);
    return static_cast<uint32_t>((1.0f - d * 0.005f) * 4095.0f);
}

} // namespace RenderSortKey

// Program bits sit at 20..39 above the vertex state at 0..19, so draws group by program first.
// Different objects can share a field, so equal keys do not prove equal state.
uint64_t MakeStateSortKey(int32_t category, int32_t layer, const void* const* programSlot, const void* vertexState) {
    return CategoryAndLayer(category, layer) | (AddressField(*programSlot) << 20) | AddressField(vertexState);
}

// A set firstFlag sorts last through bit 63, while a set secondFlag sorts first because bit 62 is
// inverted. Depth at 34..45 outweighs the program address.
uint64_t MakeProgramSortKey(bool firstFlag, int32_t layer, bool secondFlag, float depth, const void* const* programSlot) {
    uint64_t key = static_cast<uint64_t>(LayerField(layer)) << 46;
    if (firstFlag)
        key |= uint64_t{1} << 63;
    if (!secondFlag)
        key |= uint64_t{1} << 62;
    key |= static_cast<uint64_t>(RenderSortKey::NearFirstDepth(depth)) << 34;
    return key | (AddressBits(*programSlot) & 0xFFFFFFFFu);
}

uint64_t MakeDepthSortKey(float depth) { return static_cast<uint64_t>(RenderSortKey::NearFirstDepth(depth)) << 34; }

// Sub-order at bits 24..33 only decides between draws whose depths fall in the same of the 4096
// steps.
uint64_t MakeBackToFrontSortKey(int32_t category, int32_t layer, int32_t subOrder, float depth) {
    return CategoryAndLayer(category, layer) | (static_cast<uint64_t>(RenderSortKey::FarFirstDepth(depth)) << 34) |
           (static_cast<uint64_t>(SubOrderField(subOrder)) << 24);
}

// Depth is fixed at the value FarFirstDepth gives for 0, so within a category and layer these
// draws sort with the nearest back-to-front ones and sub-order decides.
uint64_t MakeLayerSortKey(int32_t category, int32_t layer, int32_t subOrder) {
    return CategoryAndLayer(category, layer) | (static_cast<uint64_t>(RenderSortKey::kDepthMax) << 34) |
           (static_cast<uint64_t>(SubOrderField(subOrder)) << 24);
}
