#pragma once

// Shared shadow-map pages of a frame: square render targets of one usage,
// cut into equal square rectangles handed out left to right, top to bottom.
// A page is added when the last one is full or the size differs. Main
// thread, frame-heap storage.

#include <cstdint>

class LinearHeap;
class RenderTargetUsage;

constexpr int32_t kShadowMapPageSize = 2048;

// A rectangle of a page: the page's target and the rectangle's offset and
// scale as fractions of the page.
struct ShadowMapRect {
    int32_t mTarget = -1;
    float mOffset[2] = {0.0f, 0.0f};
    float mScale[2] = {1.0f, 1.0f};
};

class ShadowMapPool {
public:
    // False (rect unchanged) when the size does not fit a page or no
    // target could be added.
    bool AllocateRect(RenderTargetUsage& usage, int32_t targetUsage, int32_t size, ShadowMapRect& rect);

private:
    struct Page {
        Page* mpNext = nullptr;
        int32_t mTarget = -1;
        int32_t mUsage = 0;
        int32_t mRectSize = 0;
        int32_t mUsed = 0;
    };
    Page* mpPages = nullptr;
    int32_t mPageCount = 0;
};
