#pragma once

// What a picture of the demo's harbour, seen through its camera, holds: the
// background, and the selection boxes of its things, force-drawn as green
// outlines. The camera stands above them, so every outline lies in the
// lower half. A picture the executable leaves also outlines each mesh's
// bounds in orange: the boat's box.

#include "../platform/d3d9/PngReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace EngineTest {

// Orange: red above green above blue.
inline bool IsMeshBoundsPixel(const std::array<uint8_t, 4>& pixel) {
    return pixel[0] > pixel[1] && pixel[1] > pixel[2];
}

inline void ExpectHarbourOutlines(const PngReader::Picture& picture, const std::array<uint8_t, 4>& background) {
    uint32_t outlined = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const std::array<uint8_t, 4> pixel = picture.At(x, y);
            if (pixel == background || IsMeshBoundsPixel(pixel))
                continue;
            ++outlined;
            EXPECT_TRUE(pixel[1] > pixel[0] && pixel[1] > pixel[2]) << x << "," << y;
            EXPECT_GE(y, picture.height / 2) << x;
        }
    }
    EXPECT_GT(outlined, 0u);
}

// The boat's mesh bounds (4 wide, 1.5 high, 2 deep, standing on its origin
// at x 0, straight ahead of the camera): the box's near face is its outer
// rectangle, centred across the picture and 4 : 1.5 in shape.
inline void ExpectBoatBoundsOutline(const PngReader::Picture& picture) {
    uint32_t count = 0, minX = UINT32_MAX, minY = UINT32_MAX, maxX = 0, maxY = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            if (!IsMeshBoundsPixel(picture.At(x, y)))
                continue;
            ++count;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    ASSERT_GT(count, 0u);
    EXPECT_NEAR((minX + maxX) / 2.0, picture.width / 2.0, 2.0);
    EXPECT_NEAR(double(maxX - minX) / double(maxY - minY), 4.0 / 1.5, 0.1);
    // An outline, not a filled face.
    EXPECT_LT(count, (maxX - minX) * (maxY - minY) / 4);
}

} // namespace EngineTest
