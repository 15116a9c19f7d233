#pragma once

// What a picture of the demo's harbour, seen through its camera, holds: the
// background, and the selection boxes of its things, force-drawn as green
// outlines. The camera stands above them, so every outline lies in the
// lower half.

#include "../platform/d3d9/PngReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace EngineTest {

inline void ExpectHarbourOutlines(const PngReader::Picture& picture, const std::array<uint8_t, 4>& background) {
    uint32_t outlined = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const std::array<uint8_t, 4> pixel = picture.At(x, y);
            if (pixel == background)
                continue;
            ++outlined;
            EXPECT_TRUE(pixel[1] > pixel[0] && pixel[1] > pixel[2]) << x << "," << y;
            EXPECT_GE(y, picture.height / 2) << x;
        }
    }
    EXPECT_GT(outlined, 0u);
}

} // namespace EngineTest
