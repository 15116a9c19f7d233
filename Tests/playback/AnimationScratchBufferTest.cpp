// The reading context hands out key data in order, rounded up to 4 bytes,
// aligns to 32 within the block, and never hands out a byte past it.

#include "GameEngine/playback/AnimationScratchBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(AnimationScratchBufferTest, HandsOutKeyDataWithinTheBlockOnly) {
    alignas(32) uint8_t block[40] = {};
    AnimationScratchBuffer buffer(nullptr, block, sizeof(block));
    constexpr int64_t kAlign = -100;   // a step that aligns instead of allocating
    // Each step: the size asked (or an alignment), the offset handed out
    // (-1: refused) and the bytes handed out afterwards.
    const struct {
        int64_t size;
        int32_t offset;
        uint32_t used;
    } steps[] = {
        {-1, -1, 0},
        {5, 0, 8},
        {0, 8, 8},
        {kAlign, -1, 32},
        {INT64_MAX, -1, 32},
        {0xFFFFFFFFll, -1, 32},
        {9, -1, 32},
        {8, 32, 40},
        {1, -1, 40},
        {kAlign, -1, 40},   // the block's end is never passed
        {0, 40, 40},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.size);
        if (step.size == kAlign) {
            buffer.Align();
        } else {
            const void* const storage = buffer.Allocate(step.size);
            if (step.offset < 0)
                EXPECT_EQ(storage, nullptr);
            else
                EXPECT_EQ(storage, block + step.offset);
        }
        EXPECT_EQ(buffer.GetUsed(), step.used);
    }

    AnimationScratchBuffer none(nullptr, nullptr, 0);
    EXPECT_EQ(none.Allocate(0), nullptr) << "a value of the older layout gets no key data";
}

} // namespace
