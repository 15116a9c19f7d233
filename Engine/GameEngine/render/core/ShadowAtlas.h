#pragma once

// Shadow maps of a frame: a light's own render target, or a region of a
// shared atlas page cut by a guillotine packer (first fit in the order the
// free rectangles were made). Both are temporary targets of the frame; the
// atlas's pages and rectangles come from the frame's heap and die with it,
// nothing is freed one by one. Main thread.

#include <cstdint>

class K3RenderTargetUsage;
class LinearHeap;

// The smallest atlas page, and the unit of region coordinates.
constexpr int32_t kShadowAtlasPageSize = 1024;

// Where a shadow map lies: its target, and its offset and size inside it
// as fractions of the target.
struct ShadowRegion {
    int32_t mTarget = -1;   // -1: no map
    float mOffset[2] = {0.0f, 0.0f};
    float mScale[2] = {1.0f, 1.0f};
};

struct ShadowAtlasRect {
    ShadowAtlasRect* mpNext = nullptr;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

struct ShadowAtlasPage {
    ShadowAtlasPage* mpNext = nullptr;
    int32_t mTarget = -1;
    int32_t mFormatKind = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // Free rectangles, oldest first.
    ShadowAtlasRect* mpFreeFirst = nullptr;
    ShadowAtlasRect* mpFreeLast = nullptr;
};

// One per frame, empty at its start.
struct ShadowAtlas {
    ShadowAtlasPage* mpFirstPage = nullptr;
    ShadowAtlasPage* mpLastPage = nullptr;
    // Rectangles used up, taken again before the heap is asked.
    ShadowAtlasRect* mpSpare = nullptr;
};

// A target of the light's own (named "ShadowMap <light>") covering the
// whole map.
ShadowRegion AllocateDedicatedShadowMap(K3RenderTargetUsage& usage, int32_t width, int32_t height,
                                        int32_t formatKind, const char* lightName);
// The first page of the kind that fits, oldest first, else a new page;
// target -1 when even a new page cannot hold it.
ShadowRegion AllocateShadowRegion(ShadowAtlas& atlas, K3RenderTargetUsage& usage, int32_t width, int32_t height,
                                  int32_t formatKind);
// A page at least kShadowAtlasPageSize on each side, free as a whole,
// appended to the atlas; null when the heap is out.
ShadowAtlasPage* NewAtlasPage(ShadowAtlas& atlas, K3RenderTargetUsage& usage, int32_t formatKind, int32_t width,
                              int32_t height);
// Cuts the first free rectangle that holds width x height: the used corner
// leaves, and the rest splits along the longer leftover into a right and a
// bottom piece (empty pieces are kept as spares). False when none fits.
bool AllocateInPage(ShadowAtlas& atlas, LinearHeap& heap, ShadowAtlasPage& page, int32_t width, int32_t height,
                    ShadowRegion& region);
