#pragma once

// The stand-in's picture: a small rasteriser over a colour and a depth buffer,
// with its own data model, so it knows nothing of the device's objects. The
// device (or whoever watches it) fills a RasterState from its states and hands
// over clears and draws.
//
// Conventions, as Direct3D 9 has them:
// - Pixel centres lie on integer screen coordinates: pixel (x, y) is covered
//   when the point (x, y) is inside a triangle. A quad meant to cover pixels
//   0..n-1 exactly, texel for pixel, spans -0.5..n-0.5.
// - Coverage follows the top-left rule: a centre on an edge belongs to the
//   triangle only for a top or a left edge, so triangles sharing an edge
//   never both draw a pixel.
// - Clip space is x, y in [-w, w] and z in [0, w]; the viewport maps x = -1
//   to its left side, y = 1 to its top and z to [MinZ, MaxZ]. Triangles are
//   clipped against the near and far planes; x and y need no clipping, as
//   pixels outside the viewport are never visited.
// - Pre-transformed vertices are screen positions (x, y, z, 1/w): no viewport
//   mapping, but the same pixel limits.
// - Culling looks at the winding on screen (y down): kClockwise culls the
//   triangles whose vertices turn clockwise, as the device's "cull CW" does.
// - Pixels are written only inside the target, the viewport and, when it is
//   on, the scissor rectangle. Clears honour the scissor too.
// Colours are worked in floats from 0 to 1 and rounded to the nearest byte
// only when written; blending applies the same factors to colour and alpha.

#include "Platform/d3d9/PixelCodec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3d9 {

// Left and top inclusive, right and bottom exclusive, as a device RECT.
struct PixelRect {
    int32_t mLeft = 0;
    int32_t mTop = 0;
    int32_t mRight = 0;
    int32_t mBottom = 0;
    bool operator==(const PixelRect&) const = default;
};

struct RasterViewport {
    uint32_t mX = 0;
    uint32_t mY = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    float mMinZ = 0.0f;
    float mMaxZ = 1.0f;
};

struct RasterColour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// Bytes to 0..1 and back (rounded to nearest, clamped).
RasterColour ToRasterColour(Rgba colour);
Rgba ToRgba(const RasterColour& colour);
// A device colour word: alpha in the top byte, then red, green, blue.
Rgba RgbaFromArgb(uint32_t argb);

enum class CullMode : uint8_t { None, Clockwise, CounterClockwise };
enum class BlendMode : uint8_t { Off, SourceAlpha, Additive };
enum class DepthTest : uint8_t { Always, Less, LessEqual };
enum class TextureFilter : uint8_t { Point, Bilinear };
enum class TextureAddress : uint8_t { Wrap, Clamp };
enum class PrimitiveKind : uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };

// Everything a clear or a draw reads besides its vertices.
struct RasterState {
    RasterViewport mViewport;
    bool mbScissor = false;
    PixelRect mScissor;
    CullMode mCull = CullMode::None;
    BlendMode mBlend = BlendMode::Off;
    DepthTest mDepthTest = DepthTest::Always;
    bool mbDepthWrite = false;
    // When set, each pixel's colour is the texture's sample times the
    // interpolated vertex colour; the image must outlive the draw.
    const Image* mpTexture = nullptr;
    TextureFilter mFilter = TextureFilter::Point;
    TextureAddress mAddress = TextureAddress::Wrap;
};

// A clip-space position (x, y, z, w), or with mbPreTransformed a screen
// position (x, y, z, 1/w).
struct RasterVertex {
    float mX = 0.0f, mY = 0.0f, mZ = 0.0f, mW = 1.0f;
    RasterColour mColour{1.0f, 1.0f, 1.0f, 1.0f};
    float mU = 0.0f, mV = 0.0f;
};

struct RasterPrimitives {
    PrimitiveKind mKind = PrimitiveKind::TriangleList;
    bool mbPreTransformed = false;
    std::vector<RasterVertex> mVertices;
    // When not empty, the primitives are made of these vertex numbers; a
    // number past the vertices drops the primitive that uses it.
    std::vector<uint32_t> mIndices;
};

// Primitives a list of `count` vertices or indices makes: (count - 1) for
// strips of lines, count / 2 for lines, (count - 2) for strips and fans.
uint32_t PrimitivesOf(PrimitiveKind kind, uint32_t count);
// The vertices `primitives` primitives of this kind use.
uint64_t VerticesOf(PrimitiveKind kind, uint32_t primitives);

// The colour the stand-in outlines a draw with that it cannot place.
constexpr Rgba kUnplacedOutline{255, 0, 255, 255};

enum ClearBuffers : uint32_t { kClearColour = 1, kClearDepth = 2 };

class RasterTarget {
public:
    // Sides beyond kMaxSurfaceSide are cut to it. Colour starts transparent
    // black, depth at 1.
    RasterTarget(uint32_t width, uint32_t height);

    uint32_t Width() const { return mColour.mWidth; }
    uint32_t Height() const { return mColour.mHeight; }
    const Image& Colour() const { return mColour; }
    const std::vector<float>& Depth() const { return mDepth; }
    Rgba ColourAt(uint32_t x, uint32_t y) const { return mColour.At(x, y); }
    float DepthAt(uint32_t x, uint32_t y) const { return mDepth[Offset(x, y)]; }
    // For a caller that keeps the pixels elsewhere and loads them before a
    // draw (the device's picture).
    void SetColourAt(uint32_t x, uint32_t y, Rgba colour) { mColour.At(x, y) = colour; }
    void SetDepthAt(uint32_t x, uint32_t y, float depth) { mDepth[Offset(x, y)] = depth; }
    // Row y's colours, for such a caller moving whole rows (y < Height()).
    Rgba* ColourRow(uint32_t y) { return &mColour.At(0, y); }

    // Clears the viewport, or the parts of `rects` inside it (none: nothing),
    // within the scissor when it is on. `buffers` is kClearColour and/or
    // kClearDepth.
    void Clear(const RasterState& state, const std::vector<PixelRect>* rects, uint32_t buffers, Rgba colour,
               float depth);
    void Draw(const RasterState& state, const RasterPrimitives& primitives);
    // A one-pixel outline of `rect`, in kUnplacedOutline, inside the same
    // limits as a draw; no depth test, no blending.
    void DrawOutline(const RasterState& state, const PixelRect& rect);

private:
    struct ScreenVertex;

    size_t Offset(uint32_t x, uint32_t y) const { return static_cast<size_t>(y) * mColour.mWidth + x; }
    PixelRect DrawLimits(const RasterState& state) const;
    ScreenVertex ToScreen(const RasterState& state, const RasterVertex& vertex, bool preTransformed) const;
    void DrawTriangle(const RasterState& state, const PixelRect& limits, const RasterVertex* const corners[3],
                      bool preTransformed);
    void FillTriangle(const RasterState& state, const PixelRect& limits, const ScreenVertex corners[3]);
    void DrawPoint(const RasterState& state, const PixelRect& limits, const RasterVertex& point, bool preTransformed);
    void DrawLine(const RasterState& state, const PixelRect& limits, const RasterVertex& from, const RasterVertex& to,
                  bool preTransformed);
    void ShadePixel(const RasterState& state, int32_t x, int32_t y, float z, const RasterColour& colour, float u,
                    float v);

    Image mColour;
    std::vector<float> mDepth;
};

} // namespace d3d9
