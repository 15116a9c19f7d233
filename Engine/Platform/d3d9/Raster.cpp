/*
 * Draws points, lines and triangles in software into a colour buffer and a depth buffer of equal
 * size. Draw works out the pixel limits, gathers the vertices of each primitive and hands them to
 * DrawPoint, DrawLine or DrawTriangle. Those clip in clip space unless the vertices are
 * pre-transformed, map to the screen with ToScreen, and send each covered pixel to ShadePixel for
 * depth test, texture, blend and store. Pixel centres lie on whole coordinates. Clear and
 * DrawOutline write to the buffers directly, without depth test or blending.
 */
#include "Platform/d3d9/Raster.h"

#include "Platform/d3d9/Surface.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace d3d9 {

namespace {

// Vertices whose w falls below this are clipped away with the near plane:
// dividing by it would put them at infinity.
constexpr float kMinClipW = 1e-6f;
// The most vertices clipping a triangle against three planes can leave.
constexpr size_t kMaxClipped = 9;

// Any non-finite value becomes 0, positive infinity included. std::clamp would let NaN through,
// and ToRgba could not convert that to a byte.
float Clamp01(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

RasterColour Lerp(const RasterColour& a, const RasterColour& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Blends all fields linearly, w included, which is correct in clip space, before the division by
// w. Clipping relies on this to make new vertices on a plane.
RasterVertex Lerp(const RasterVertex& a, const RasterVertex& b, float t)
{
    RasterVertex out;
    out.mX = a.mX + (b.mX - a.mX) * t;
    out.mY = a.mY + (b.mY - a.mY) * t;
    out.mZ = a.mZ + (b.mZ - a.mZ) * t;
    out.mW = a.mW + (b.mW - a.mW) * t;
    out.mColour = Lerp(a.mColour, b.mColour, t);
    out.mU = a.mU + (b.mU - a.mU) * t;
    out.mV = a.mV + (b.mV - a.mV) * t;
    return out;
}

// Signed distances to the planes a clip-space vertex must be inside of:
// the near plane, the far plane and w above kMinClipW.
constexpr size_t kClipPlanes = 3;
float PlaneDistance(const RasterVertex& v, size_t plane)
{
    switch (plane) {
    case 0: return v.mZ;
    // For a positive w this is the test z / w <= 1 without the division: z = 3 with w = 2 gives
    // -1, which is outside.
    case 1: return v.mW - v.mZ;
    default: return v.mW - kMinClipW;
    }
}

bool Inside(const RasterVertex& v)
{
    for (size_t plane = 0; plane < kClipPlanes; ++plane) {
        // Written as a negated comparison so that a NaN distance fails; a plain "< 0" would let it
        // pass as inside.
        if (!(PlaneDistance(v, plane) >= 0.0f))
            return false;
    }
    return true;
}

// Clips the polygon in place, one plane after another; NaN distances count
// as outside.
size_t ClipPolygon(std::array<RasterVertex, kMaxClipped>& polygon, size_t count)
{
    for (size_t plane = 0; plane < kClipPlanes && count > 0; ++plane) {
        // The result goes to a second array because each edge still needs the unclipped neighbour.
        // A pass can grow the polygon by half at most, 3 to 4 to 6 to 9 vertices over the three
        // planes, so kMaxClipped is enough.
        std::array<RasterVertex, kMaxClipped> kept;
        size_t keptCount = 0;
        for (size_t i = 0; i < count; ++i) {
            const RasterVertex& a = polygon[i];
            // The modulo closes the polygon: the last vertex forms an edge with the first.
            const RasterVertex& b = polygon[(i + 1) % count];
            const float da = PlaneDistance(a, plane);
            const float db = PlaneDistance(b, plane);
            const bool aIn = da >= 0.0f;
            const bool bIn = db >= 0.0f;
            if (aIn)
                kept[keptCount++] = a;
            // An edge that crosses the plane adds the crossing point. With da = 1 and db = -3 the
            // parameter is 1 / 4, a quarter of the way from a to b. The signs differ here, so the
            // divisor is not zero.
            if (aIn != bIn && std::isfinite(da) && std::isfinite(db))
                kept[keptCount++] = Lerp(a, b, da / (da - db));
        }
        polygon = kept;
        count = keptCount;
    }
    return count;
}

// The limits as a rectangle of pixels; coordinates in 64 bits, so a
// viewport's X + Width cannot wrap.
struct Span {
    int64_t mLo;
    int64_t mHi; // exclusive
};

// Ranges that do not meet give mLo above mHi; loops that run while below mHi then do nothing.
Span Intersect(Span a, Span b) { return {std::max(a.mLo, b.mLo), std::min(a.mHi, b.mHi)}; }

int64_t WrapIndex(int64_t index, uint32_t size)
{
    // The remainder takes the sign of the index, so -1 on a side of 4 gives -1 and needs 4 added
    // to become 3.
    const int64_t wrapped = index % static_cast<int64_t>(size);
    return wrapped < 0 ? wrapped + size : wrapped;
}

// The texel coordinate (in texels, centres at i + 0.5) of u on a side of
// `size` texels, with the address mode applied to u itself.
double TexelCoordinate(float u, uint32_t size, TextureAddress address)
{
    double value = std::isfinite(u) ? u : 0.0;
    // On a side of 4, u = 1.25 gives 1.0 when wrapped and 4.0 when clamped. The result can equal
    // the size itself, so indices made from it must still go through AddressTexel.
    value = address == TextureAddress::Wrap ? value - std::floor(value) : std::clamp(value, 0.0, 1.0);
    return value * size;
}

int64_t AddressTexel(int64_t index, uint32_t size, TextureAddress address)
{
    // Brings filter neighbours back onto the texture: on a side of 4, index 4 becomes 0 when
    // wrapped and 3 when clamped. The size must not be 0, which Sample checks first.
    return address == TextureAddress::Wrap ? WrapIndex(index, size) : std::clamp<int64_t>(index, 0, size - 1);
}

RasterColour Sample(const Image& texture, TextureFilter filter, TextureAddress address, float u, float v)
{
    // A texture without pixels, or with fewer than its sides promise, reads as opaque black. This
    // also keeps a zero size away from the modulo and from size - 1.
    if (texture.mWidth == 0 || texture.mHeight == 0 || texture.mPixels.size() < size_t(texture.mWidth) * texture.mHeight)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    const double tu = TexelCoordinate(u, texture.mWidth, address);
    const double tv = TexelCoordinate(v, texture.mHeight, address);
    const auto texel = [&](int64_t x, int64_t y) {
        return ToRasterColour(texture.At(uint32_t(AddressTexel(x, texture.mWidth, address)),
                                         uint32_t(AddressTexel(y, texture.mHeight, address))));
    };
    if (filter == TextureFilter::Point)
        return texel(int64_t(std::floor(tu)), int64_t(std::floor(tv)));
    // Texel centres lie at i + 0.5, so half a texel is taken off to find the left and upper
    // neighbours. A tu of 1.75 gives fu = 1.25, that is three quarters of texel 1 and one quarter
    // of texel 2. Near the border x0 can be -1, which AddressTexel resolves.
    const double fu = tu - 0.5;
    const double fv = tv - 0.5;
    const int64_t x0 = int64_t(std::floor(fu));
    const int64_t y0 = int64_t(std::floor(fv));
    const float wx = float(fu - double(x0));
    const float wy = float(fv - double(y0));
    const RasterColour top = Lerp(texel(x0, y0), texel(x0 + 1, y0), wx);
    const RasterColour bottom = Lerp(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), wx);
    return Lerp(top, bottom, wy);
}

RasterColour Modulate(const RasterColour& a, const RasterColour& b)
{
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Sums may leave [0, 1] here; ToRgba clamps them when the pixel is stored.
RasterColour Blend(BlendMode mode, const RasterColour& source, const RasterColour& destination)
{
    switch (mode) {
    case BlendMode::SourceAlpha: {
        const float s = Clamp01(source.a);
        // Alpha is blended with the same weights as the colour: source alpha 0.5 over a stored 1.0
        // gives 0.25 + 0.5 = 0.75.
        return {source.r * s + destination.r * (1.0f - s), source.g * s + destination.g * (1.0f - s),
                source.b * s + destination.b * (1.0f - s), source.a * s + destination.a * (1.0f - s)};
    }
    case BlendMode::Additive:
        return {source.r + destination.r, source.g + destination.g, source.b + destination.b,
                source.a + destination.a};
    case BlendMode::Off: break;
    }
    return source;
}

// A NaN depth fails both comparisons and passes only under Always.
bool PassesDepth(DepthTest test, float z, float stored)
{
    switch (test) {
    case DepthTest::Less: return z < stored;
    case DepthTest::LessEqual: return z <= stored;
    case DepthTest::Always: break;
    }
    return true;
}

} // namespace

RasterColour ToRasterColour(Rgba colour)
{
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f};
}

Rgba ToRgba(const RasterColour& colour)
{
    // Adding 0.5 before the floor rounds to the nearest step, so 0.5 becomes 128 and a byte turned
    // into a float by ToRasterColour comes back unchanged.
    const auto byte = [](float value) { return uint8_t(std::floor(Clamp01(value) * 255.0f + 0.5f)); };
    return {byte(colour.r), byte(colour.g), byte(colour.b), byte(colour.a)};
}

Rgba RgbaFromArgb(uint32_t argb)
{
    // Alpha sits in the top byte: 0x80FF0000 is red 255 with alpha 128.
    return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

// Leftover vertices that do not complete a primitive are dropped: 7 vertices make 2 triangles as a
// list and 5 as a strip. The guards stop the unsigned subtraction from wrapping when there are too
// few vertices.
uint32_t PrimitivesOf(PrimitiveKind kind, uint32_t count)
{
    switch (kind) {
    case PrimitiveKind::PointList: return count;
    case PrimitiveKind::LineList: return count / 2;
    case PrimitiveKind::LineStrip: return count > 0 ? count - 1 : 0;
    case PrimitiveKind::TriangleList: return count / 3;
    case PrimitiveKind::TriangleStrip:
    case PrimitiveKind::TriangleFan: return count > 1 ? count - 2 : 0;
    }
    return 0;
}

// The reverse of PrimitivesOf, in 64 bits because three times a large 32-bit count would overflow.
uint64_t VerticesOf(PrimitiveKind kind, uint32_t primitives)
{
    // Without this, zero primitives of a strip or fan would still ask for 2 vertices.
    if (primitives == 0)
        return 0;
    switch (kind) {
    case PrimitiveKind::PointList: return primitives;
    case PrimitiveKind::LineList: return uint64_t(primitives) * 2;
    case PrimitiveKind::LineStrip: return uint64_t(primitives) + 1;
    case PrimitiveKind::TriangleList: return uint64_t(primitives) * 3;
    case PrimitiveKind::TriangleStrip:
    case PrimitiveKind::TriangleFan: return uint64_t(primitives) + 2;
    }
    return 0;
}

// A vertex on screen; the colour and texture coordinates are divided by w,
// so that they interpolate linearly across the screen.
struct RasterTarget::ScreenVertex {
    double mX = 0.0, mY = 0.0;
    float mZ = 0.0f;
    // The reciprocal of w. It is interpolated along with the divided attributes, so that each
    // pixel can undo the division.
    float mInvW = 1.0f;
    RasterColour mColour;
    float mU = 0.0f, mV = 0.0f;
};

// Colour starts as zero in all four channels and depth at 1, the far end of the range. Both
// buffers hold one entry per pixel, so one offset serves both.
RasterTarget::RasterTarget(uint32_t width, uint32_t height)
{
    mColour.mWidth = std::min(width, kMaxSurfaceSide);
    mColour.mHeight = std::min(height, kMaxSurfaceSide);
    mColour.mPixels.assign(size_t(mColour.mWidth) * mColour.mHeight, Rgba{});
    mDepth.assign(mColour.mPixels.size(), 1.0f);
}

// Cuts the target down to the viewport and, if enabled, the scissor. Right and bottom are
// exclusive, and rectangles that do not meet collapse to an empty one instead of an inverted one.
PixelRect RasterTarget::DrawLimits(const RasterState& state) const
{
    const RasterViewport& viewport = state.mViewport;
    Span x = Intersect({0, Width()}, {viewport.mX, int64_t(viewport.mX) + viewport.mWidth});
    Span y = Intersect({0, Height()}, {viewport.mY, int64_t(viewport.mY) + viewport.mHeight});
    if (state.mbScissor) {
        x = Intersect(x, {state.mScissor.mLeft, state.mScissor.mRight});
        y = Intersect(y, {state.mScissor.mTop, state.mScissor.mBottom});
    }
    // Within the target, so every side fits 32 bits.
    return {int32_t(x.mLo), int32_t(y.mLo), int32_t(std::max(x.mLo, x.mHi)), int32_t(std::max(y.mLo, y.mHi))};
}

void RasterTarget::Clear(const RasterState& state, const std::vector<PixelRect>* rects, uint32_t buffers, Rgba colour,
                         float depth)
{
    const PixelRect limits = DrawLimits(state);
    const float clearDepth = Clamp01(depth);
    const auto clearRect = [&](const PixelRect& rect) {
        const Span x = Intersect({limits.mLeft, limits.mRight}, {rect.mLeft, rect.mRight});
        const Span y = Intersect({limits.mTop, limits.mBottom}, {rect.mTop, rect.mBottom});
        for (int64_t py = y.mLo; py < y.mHi; ++py) {
            for (int64_t px = x.mLo; px < x.mHi; ++px) {
                if (buffers & kClearColour)
                    mColour.At(uint32_t(px), uint32_t(py)) = colour;
                if (buffers & kClearDepth)
                    mDepth[Offset(uint32_t(px), uint32_t(py))] = clearDepth;
            }
        }
    };
    // A null list clears the whole limits, whereas an empty list clears nothing.
    if (!rects) {
        clearRect(limits);
        return;
    }
    for (const PixelRect& rect : *rects)
        clearRect(rect);
}

RasterTarget::ScreenVertex RasterTarget::ToScreen(const RasterState& state, const RasterVertex& vertex,
                                                  bool preTransformed) const
{
    ScreenVertex out;
    if (preTransformed) {
        out.mX = vertex.mX;
        out.mY = vertex.mY;
        out.mZ = vertex.mZ;
        // Pre-transformed vertices already carry the reciprocal of w in mW. An unusable value
        // falls back to 1, which gives plain linear interpolation.
        out.mInvW = std::isfinite(vertex.mW) && vertex.mW > 0.0f ? vertex.mW : 1.0f;
    } else {
        const RasterViewport& viewport = state.mViewport;
        // The vertex must have been clipped first, since clipping is what keeps w above zero here.
        out.mInvW = 1.0f / vertex.mW;
        // Maps x / w from [-1, 1] onto the viewport: with mX = 0 and a width of 640, -1 lands on 0
        // and 0 on 320. The y below is flipped, as clip space points up and rows count down.
        out.mX = viewport.mX + (double(vertex.mX) * out.mInvW + 1.0) * 0.5 * viewport.mWidth;
        out.mY = viewport.mY + (1.0 - double(vertex.mY) * out.mInvW) * 0.5 * viewport.mHeight;
        out.mZ = viewport.mMinZ + vertex.mZ * out.mInvW * (viewport.mMaxZ - viewport.mMinZ);
    }
    const float w = out.mInvW;
    out.mColour = {vertex.mColour.r * w, vertex.mColour.g * w, vertex.mColour.b * w, vertex.mColour.a * w};
    out.mU = vertex.mU * w;
    out.mV = vertex.mV * w;
    return out;
}

// Without indices the vertices are used in their own order. An index beyond the vertices skips
// just the primitives that use it, and the rest are still drawn.
void RasterTarget::Draw(const RasterState& state, const RasterPrimitives& primitives)
{
    const PixelRect limits = DrawLimits(state);
    if (limits.mLeft >= limits.mRight || limits.mTop >= limits.mBottom)
        return;
    const bool indexed = !primitives.mIndices.empty();
    const uint32_t count = uint32_t(
        std::min<size_t>(indexed ? primitives.mIndices.size() : primitives.mVertices.size(), UINT32_MAX));
    const auto vertex = [&](uint32_t i) -> const RasterVertex* {
        const uint32_t number = indexed ? primitives.mIndices[i] : i;
        return number < primitives.mVertices.size() ? &primitives.mVertices[number] : nullptr;
    };
    const bool pre = primitives.mbPreTransformed;
    const uint32_t total = PrimitivesOf(primitives.mKind, count);
    for (uint32_t n = 0; n < total; ++n) {
        switch (primitives.mKind) {
        case PrimitiveKind::PointList:
            if (const RasterVertex* const point = vertex(n))
                DrawPoint(state, limits, *point, pre);
            break;
        case PrimitiveKind::LineList:
        case PrimitiveKind::LineStrip: {
            // A list takes separate pairs (0, 1), (2, 3), while a strip shares ends (0, 1), (1,
            // 2).
            const uint32_t first = primitives.mKind == PrimitiveKind::LineList ? n * 2 : n;
            const RasterVertex* const from = vertex(first);
            const RasterVertex* const to = vertex(first + 1);
            if (from && to)
                DrawLine(state, limits, *from, *to, pre);
            break;
        }
        case PrimitiveKind::TriangleList:
        case PrimitiveKind::TriangleStrip:
        case PrimitiveKind::TriangleFan: {
            // Odd triangles of a strip swap their first two vertices, so
            // every triangle of a strip keeps the winding of the first.
            std::array<uint32_t, 3> numbers = {n * 3, n * 3 + 1, n * 3 + 2};
            // Triangle 1 of a strip uses vertices 2, 1, 3, while triangle 1 of a fan uses 0, 2, 3.
            if (primitives.mKind == PrimitiveKind::TriangleStrip)
                numbers = n % 2 ? std::array<uint32_t, 3>{n + 1, n, n + 2} : std::array<uint32_t, 3>{n, n + 1, n + 2};
            else if (primitives.mKind == PrimitiveKind::TriangleFan)
                numbers = {0, n + 1, n + 2};
            const RasterVertex* const corners[3] = {vertex(numbers[0]), vertex(numbers[1]), vertex(numbers[2])};
            if (corners[0] && corners[1] && corners[2])
                DrawTriangle(state, limits, corners, pre);
            break;
        }
        }
    }
}

void RasterTarget::DrawTriangle(const RasterState& state, const PixelRect& limits,
                                const RasterVertex* const corners[3], bool preTransformed)
{
    // Pre-transformed corners are already in screen space, where the clip planes have no meaning.
    if (preTransformed) {
        const ScreenVertex screen[3] = {ToScreen(state, *corners[0], true), ToScreen(state, *corners[1], true),
                                        ToScreen(state, *corners[2], true)};
        FillTriangle(state, limits, screen);
        return;
    }
    std::array<RasterVertex, kMaxClipped> polygon = {*corners[0], *corners[1], *corners[2]};
    // The sides of the view need no planes, because FillTriangle stays within the limits. The
    // result is cut into a fan around vertex 0, so 5 vertices give 3 triangles and fewer than 3
    // give none.
    const size_t count = Inside(polygon[0]) && Inside(polygon[1]) && Inside(polygon[2]) ? 3 : ClipPolygon(polygon, 3);
    // Clipping keeps the winding, so each piece culls as the whole would.
    for (size_t i = 1; i + 1 < count; ++i) {
        const ScreenVertex screen[3] = {ToScreen(state, polygon[0], false), ToScreen(state, polygon[i], false),
                                        ToScreen(state, polygon[i + 1], false)};
        FillTriangle(state, limits, screen);
    }
}

namespace {

// Positive on the inner side of the edge a -> b of a clockwise triangle.
double EdgeValue(double ax, double ay, double bx, double by, double px, double py)
{
    // This cross product is twice the signed area of the triangle a, b, p. For a = (0, 0), b = (4,
    // 0), p = (0, 3) it is 12, positive because y runs down and the turn is clockwise.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// For clockwise triangles on screen (y down): a top edge runs to the right,
// a left edge runs up.
bool IsTopLeft(double ax, double ay, double bx, double by) { return (ay == by && bx > ax) || by < ay; }

// The pixel centres from lo to hi (inclusive) within the limits.
Span CentresWithin(double lo, double hi, int32_t limitLo, int32_t limitHi)
{
    // From 1.2 to 4.9 with limits 0 to 4, the centres are 2 and 3, returned as the half-open range
    // 2 to 4. Limiting in floating point first keeps huge coordinates from overflowing the cast to
    // int64_t.
    const double first = std::max(std::ceil(lo), double(limitLo));
    const double last = std::min(std::floor(hi), double(limitHi) - 1.0);
    // Negated so that NaN bounds also give an empty range.
    if (!(first <= last))
        return {0, 0};
    return {int64_t(first), int64_t(last) + 1};
}

} // namespace

void RasterTarget::FillTriangle(const RasterState& state, const PixelRect& limits, const ScreenVertex corners[3])
{
    const ScreenVertex* a = &corners[0];
    const ScreenVertex* b = &corners[1];
    const ScreenVertex* c = &corners[2];
    // Twice the signed area, positive for a clockwise triangle on screen. Zero or non-finite areas
    // are dropped because the weights are later divided by it.
    double area = EdgeValue(a->mX, a->mY, b->mX, b->mY, c->mX, c->mY);
    if (!std::isfinite(area) || area == 0.0)
        return;
    if ((area > 0.0 && state.mCull == CullMode::Clockwise) || (area < 0.0 && state.mCull == CullMode::CounterClockwise))
        return;
    // Culling needs the original winding, so it comes first. Swapping two corners then makes the
    // triangle clockwise, which the inside test and IsTopLeft both expect.
    if (area < 0.0) {
        std::swap(b, c);
        area = -area;
    }
    const Span xs = CentresWithin(std::min({a->mX, b->mX, c->mX}), std::max({a->mX, b->mX, c->mX}), limits.mLeft,
                                  limits.mRight);
    const Span ys = CentresWithin(std::min({a->mY, b->mY, c->mY}), std::max({a->mY, b->mY, c->mY}), limits.mTop,
                                  limits.mBottom);
    // Same order as the weights below: entry e belongs to the edge facing corner e.
    const bool topLeft[3] = {IsTopLeft(b->mX, b->mY, c->mX, c->mY), IsTopLeft(c->mX, c->mY, a->mX, a->mY),
                             IsTopLeft(a->mX, a->mY, b->mX, b->mY)};
    for (int64_t py = ys.mLo; py < ys.mHi; ++py) {
        for (int64_t px = xs.mLo; px < xs.mHi; ++px) {
            const double x = double(px);
            const double y = double(py);
            // Each edge's value weighs the vertex facing it.
            const double weights[3] = {EdgeValue(b->mX, b->mY, c->mX, c->mY, x, y),
                                       EdgeValue(c->mX, c->mY, a->mX, a->mY, x, y),
                                       EdgeValue(a->mX, a->mY, b->mX, b->mY, x, y)};
            bool inside = true;
            // A centre exactly on an edge counts only if that edge is a top or left one. Two
            // triangles on either side of a shared edge run along it in opposite directions, so
            // just one of them takes the pixel and blending does not hit it twice.
            for (int e = 0; e < 3 && inside; ++e)
                inside = weights[e] > 0.0 || (weights[e] == 0.0 && topLeft[e]);
            if (!inside)
                continue;
            // The three weights add up to the area, so these fractions add up to 1.
            const float la = float(weights[0] / area);
            const float lb = float(weights[1] / area);
            const float lc = float(weights[2] / area);
            const float z = la * a->mZ + lb * b->mZ + lc * c->mZ;
            // Depth is linear on screen, but attributes need the division by w undone. Halfway
            // between mInvW 1 and 0.25 the sum is 0.625 and w is 1.6, so a channel of 1 at the
            // first corner and 0 at the second comes out as 0.5 * 1.6 = 0.8, leaning towards the
            // nearer corner.
            const float w = 1.0f / (la * a->mInvW + lb * b->mInvW + lc * c->mInvW);
            const auto attribute = [&](float ScreenVertex::*field) {
                return (la * a->*field + lb * b->*field + lc * c->*field) * w;
            };
            const auto channel = [&](float RasterColour::*field) {
                return (la * (a->mColour.*field) + lb * (b->mColour.*field) + lc * (c->mColour.*field)) * w;
            };
            const RasterColour colour{channel(&RasterColour::r), channel(&RasterColour::g), channel(&RasterColour::b),
                                      channel(&RasterColour::a)};
            ShadePixel(state, int32_t(px), int32_t(py), z, colour, attribute(&ScreenVertex::mU),
                       attribute(&ScreenVertex::mV));
        }
    }
}

void RasterTarget::DrawLine(const RasterState& state, const PixelRect& limits, const RasterVertex& from,
                            const RasterVertex& to, bool preTransformed)
{
    RasterVertex ends[2] = {from, to};
    if (!preTransformed) {
        // Clip the segment against each plane in turn.
        for (size_t plane = 0; plane < kClipPlanes; ++plane) {
            // Measured afresh for each plane, as the previous one may have moved an end.
            const float d0 = PlaneDistance(ends[0], plane);
            const float d1 = PlaneDistance(ends[1], plane);
            if (!(d0 >= 0.0f) && !(d1 >= 0.0f))
                return;
            if (!std::isfinite(d0) || !std::isfinite(d1))
                return;
            // At most one end is outside by now, and the parameter runs from ends[0] in both
            // cases: distances -1 and 3 give 0.25, distances 3 and -1 give 0.75.
            if (d0 < 0.0f)
                ends[0] = Lerp(ends[0], ends[1], d0 / (d0 - d1));
            else if (d1 < 0.0f)
                ends[1] = Lerp(ends[0], ends[1], d0 / (d0 - d1));
        }
    }
    const ScreenVertex a = ToScreen(state, ends[0], preTransformed);
    const ScreenVertex b = ToScreen(state, ends[1], preTransformed);
    const double dx = b.mX - a.mX;
    const double dy = b.mY - a.mY;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    const auto shade = [&](int64_t px, int64_t py, float t) {
        // The major axis is already limited by CentresWithin; this test is what holds the minor
        // axis within the limits.
        if (px < limits.mLeft || px >= limits.mRight || py < limits.mTop || py >= limits.mBottom)
            return;
        const float invW = a.mInvW + (b.mInvW - a.mInvW) * t;
        const RasterColour colour = Lerp(a.mColour, b.mColour, t);
        ShadePixel(state, int32_t(px), int32_t(py), a.mZ + (b.mZ - a.mZ) * t,
                   {colour.r / invW, colour.g / invW, colour.b / invW, colour.a / invW},
                   (a.mU + (b.mU - a.mU) * t) / invW, (a.mV + (b.mV - a.mV) * t) / invW);
    };
    // A line without length has no direction to step in and would divide by zero below, so it
    // draws nothing.
    if (dx == 0.0 && dy == 0.0)
        return;
    // Step along the longer axis over the centres from the start up to, not
    // including, the end; the other axis rounds to the nearest centre.
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const double start = alongX ? a.mX : a.mY;
    const double end = alongX ? b.mX : b.mY;
    const double length = end - start;
    // Leaving out the end stops joined segments from shading their common pixel twice. From 1 to 4
    // the centres are 1, 2, 3; from 4 to 1 they are 2, 3, 4.
    const Span centres = length > 0.0 ? CentresWithin(start, std::ceil(end) - 1.0, alongX ? limits.mLeft : limits.mTop,
                                                      alongX ? limits.mRight : limits.mBottom)
                                      : CentresWithin(std::floor(end) + 1.0, start, alongX ? limits.mLeft : limits.mTop,
                                                      alongX ? limits.mRight : limits.mBottom);
    for (int64_t major = centres.mLo; major < centres.mHi; ++major) {
        // The loop counts upwards even for a line running backwards. A negative length then
        // cancels the sign, so t still grows from 0 at the start towards the end.
        const double t = (double(major) - start) / length;
        const double minor = std::floor((alongX ? a.mY + t * dy : a.mX + t * dx) + 0.5);
        // A loose bound that drops NaN and values too large for the cast to int64_t; shade makes
        // the exact test.
        if (!(minor >= -1.0 && minor <= 1e9))
            continue;
        if (alongX)
            shade(major, int64_t(minor), float(t));
        else
            shade(int64_t(minor), major, float(t));
    }
}

void RasterTarget::DrawPoint(const RasterState& state, const PixelRect& limits, const RasterVertex& point,
                             bool preTransformed)
{
    // A point has no extent to cut, so it is either drawn whole or dropped.
    if (!preTransformed && !Inside(point))
        return;
    const ScreenVertex at = ToScreen(state, point, preTransformed);
    const double x = std::floor(at.mX + 0.5);
    const double y = std::floor(at.mY + 0.5);
    // Negated so that NaN positions are dropped before the casts below.
    if (!(x >= limits.mLeft && x < limits.mRight && y >= limits.mTop && y < limits.mBottom))
        return;
    // Takes colour and texture coordinates from the input vertex, since the ones in the screen
    // vertex are divided by w and nothing is interpolated here.
    ShadePixel(state, int32_t(x), int32_t(y), at.mZ, point.mColour, point.mU, point.mV);
}

// The pixel must lie within the target, as there is no bounds check here; callers ensure it by
// testing against the limits. A pixel that fails the depth test changes neither buffer.
void RasterTarget::ShadePixel(const RasterState& state, int32_t x, int32_t y, float z, const RasterColour& colour,
                              float u, float v)
{
    const size_t at = Offset(uint32_t(x), uint32_t(y));
    if (!PassesDepth(state.mDepthTest, z, mDepth[at]))
        return;
    RasterColour source = colour;
    if (state.mpTexture)
        source = Modulate(Sample(*state.mpTexture, state.mFilter, state.mAddress, u, v), colour);
    // The destination is read back from 8 bits, so overlapping primitives blend in the order they
    // are drawn.
    const RasterColour written = Blend(state.mBlend, source, ToRasterColour(mColour.mPixels[at]));
    mColour.mPixels[at] = ToRgba(written);
    // A NaN stored here would make all later Less and LessEqual tests at this pixel fail.
    if (state.mbDepthWrite && std::isfinite(z))
        mDepth[at] = z;
}

void RasterTarget::DrawOutline(const RasterState& state, const PixelRect& rect)
{
    const PixelRect limits = DrawLimits(state);
    if (rect.mLeft >= rect.mRight || rect.mTop >= rect.mBottom)
        return;
    const auto plot = [&](int64_t x, int64_t y) {
        // An edge beyond the limits is left out and not moved to the border, so a partly visible
        // rectangle shows just its visible sides.
        if (x >= limits.mLeft && x < limits.mRight && y >= limits.mTop && y < limits.mBottom)
            mColour.At(uint32_t(x), uint32_t(y)) = kUnplacedOutline;
    };
    const Span xs = Intersect({rect.mLeft, rect.mRight}, {limits.mLeft, limits.mRight});
    const Span ys = Intersect({rect.mTop, rect.mBottom}, {limits.mTop, limits.mBottom});
    // Right and bottom are exclusive, so a rectangle from 2 to 6 is drawn at 2 and 5. Corners are
    // plotted twice, which is harmless because the colour is overwritten and not blended.
    for (int64_t x = xs.mLo; x < xs.mHi; ++x) {
        plot(x, rect.mTop);
        plot(x, int64_t(rect.mBottom) - 1);
    }
    for (int64_t y = ys.mLo; y < ys.mHi; ++y) {
        plot(rect.mLeft, y);
        plot(int64_t(rect.mRight) - 1, y);
    }
}

} // namespace d3d9
