#pragma once

// 64-bit draw-order keys. Draws are drawn in ascending key order, so the
// high bits weigh most. Every key function clamps its inputs so that no
// field can spill into its neighbour.

#include <algorithm>
#include <cstdint>

namespace RenderSortKey {
constexpr int32_t kDepthMax = 4095;       // 12-bit depth field
constexpr int32_t kSubOrderMax = 1023;    // 10-bit sub-order field
constexpr float kDepthRange = 200.0f;

// Near draws small, far draws large; depth 0..200 maps to 0..4095.
uint32_t NearFirstDepth(float depth);
// Far draws small; depth 0..200 maps to 4095..0.
uint32_t FarFirstDepth(float depth);
} // namespace RenderSortKey

uint64_t MakeStateSortKey(int32_t category, int32_t layer, const void* const* programSlot, const void* vertexState);
uint64_t MakeProgramSortKey(bool firstFlag, int32_t layer, bool secondFlag, float depth, const void* const* programSlot);
uint64_t MakeDepthSortKey(float depth);
uint64_t MakeBackToFrontSortKey(int32_t category, int32_t layer, int32_t subOrder, float depth);
uint64_t MakeLayerSortKey(int32_t category, int32_t layer, int32_t subOrder);

// The layer held at bits 46..61 of any key but the depth key.
inline int32_t GetSortKeyLayer(uint64_t key) { return static_cast<int32_t>((key >> 46) & 0xFFFF) - 32768; }

// Orders records reached through pointers by their mSortKey, ascending and
// unsigned. Equal keys come out in no defined order.
template <class T>
void SortBySortKey(T** items, uint32_t count) {
    std::sort(items, items + count, [](const T* a, const T* b) { return a->mSortKey < b->mSortKey; });
}
