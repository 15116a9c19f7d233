/*
 * Draws in software what a device's draw calls should show, straight into the device's surfaces.
 * For a draw, OnDraw translates the device state into a RasterState and a StreamDraw, loads the
 * pixels concerned into a shadow target, rasterises there and stores them back. What cannot be
 * followed becomes an outline, with its reason in the report. The surfaces hold the picture
 * between draws; the shadow is good only for the region just loaded. OnPresent then writes or
 * keeps the finished frame. One mutex guards the report, the shadow, the PNG settings and the kept
 * frame.
 */
#include "Platform/d3d9/PictureObserver.h"

#include "Platform/d3d9/Resources.h"
#include "Platform/d3d9/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d9 {

namespace {

// Vertices at or behind this w are clipped by the rasteriser; a draw with
// such a vertex may reach anywhere in its limits.
constexpr float kMinReachW = 1e-6f;

std::string Named(const char* what, uint32_t value) { return std::string(what) + " " + std::to_string(value); }

// Reduces the blend states to one of three modes. The Map functions share a contract: false means
// the state cannot be followed, and reason then says why; on success reason is left untouched,
// which OnDraw relies on.
bool MapBlend(const uint32_t* rs, BlendMode& blend, std::string& reason)
{
    blend = BlendMode::Off;
    // With blending off the operation and factors are not looked at, so unsupported values left in
    // them do not matter.
    if (!rs[D3DRS_ALPHABLENDENABLE])
        return true;
    if (rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD) {
        reason = Named("blend operation", rs[D3DRS_BLENDOP]);
        return false;
    }
    const uint32_t source = rs[D3DRS_SRCBLEND];
    const uint32_t destination = rs[D3DRS_DESTBLEND];
    // One times the source plus zero times the destination is the source itself, so this equals no
    // blending.
    if (source == D3DBLEND_ONE && destination == D3DBLEND_ZERO)
        return true;
    // Ordinary transparency: a source alpha of 0.25 gives a quarter of the source and three
    // quarters of the destination.
    if (source == D3DBLEND_SRCALPHA && destination == D3DBLEND_INVSRCALPHA) {
        blend = BlendMode::SourceAlpha;
        return true;
    }
    if (source == D3DBLEND_ONE && destination == D3DBLEND_ONE) {
        blend = BlendMode::Additive;
        return true;
    }
    reason = "blend factors " + std::to_string(source) + ", " + std::to_string(destination);
    return false;
}

bool MapCull(uint32_t cull, CullMode& mode, std::string& reason)
{
    switch (cull) {
    case D3DCULL_NONE: mode = CullMode::None; return true;
    case D3DCULL_CW: mode = CullMode::Clockwise; return true;
    case D3DCULL_CCW: mode = CullMode::CounterClockwise; return true;
    default: reason = Named("cull mode", cull); return false;
    }
}

// The depth surface a draw tests against, or null when depth is off.
IDirect3DSurface9* DepthSurfaceOf(const DeviceState& state)
{
    IDirect3DSurface9* const depth = state.mpDepthStencil;
    // A surface without bytes counts as no depth at all, because LoadPixels and StorePixels would
    // have nothing to read or write.
    if (state.mRenderStates[D3DRS_ZENABLE] == D3DZB_FALSE || !depth || !IsDepthFormat(depth->Desc().Format) ||
        depth->ByteSize() == 0)
        return nullptr;
    return depth;
}

// Starts from "test always, write nothing", which is the answer when depth is off. When a depth
// surface is in use, render target 0 must be set, as its size is read; OnDraw checks that
// beforehand.
bool MapDepth(const DeviceState& state, RasterState& out, std::string& reason)
{
    out.mDepthTest = DepthTest::Always;
    out.mbDepthWrite = false;
    const IDirect3DSurface9* const depth = DepthSurfaceOf(state);
    if (!depth)
        return true;
    const D3DSURFACE_DESC& target = state.mpRenderTargets[0]->Desc();
    // The same x and y address both surfaces. With a target 800 wide and a depth surface 640 wide,
    // pixel 700 would have no depth value.
    if (depth->Desc().Width < target.Width || depth->Desc().Height < target.Height) {
        reason = "the depth surface is smaller than the render target";
        return false;
    }
    const uint32_t function = state.mRenderStates[D3DRS_ZFUNC];
    switch (function) {
    case D3DCMP_LESS: out.mDepthTest = DepthTest::Less; break;
    case D3DCMP_LESSEQUAL: out.mDepthTest = DepthTest::LessEqual; break;
    // Leaves the Always set at the top, but still goes on to the write flag: such a draw can write
    // depth without testing it.
    case D3DCMP_ALWAYS: break;
    // Nothing passes: the draw is left out whole (OnDraw).
    case D3DCMP_NEVER: break;
    default: reason = Named("depth function", function); return false;
    }
    // Reached only with a depth surface in use, so with depth off the write flag stays false
    // whatever the state says.
    out.mbDepthWrite = state.mRenderStates[D3DRS_ZWRITEENABLE] != 0;
    return true;
}

// Tests the rasteriser has not, which pass only when their function is
// "always".
bool CheckUnfollowedTests(const uint32_t* rs, std::string& reason)
{
    if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS) {
        reason = Named("alpha test function", rs[D3DRS_ALPHAFUNC]);
        return false;
    }
    // The counter-clockwise function takes effect only in two-sided mode, so outside it an odd
    // value there does not refuse the draw.
    const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    if (rs[D3DRS_STENCILENABLE] &&
        (rs[D3DRS_STENCILFUNC] != D3DCMP_ALWAYS || (twoSided && rs[D3DRS_CCW_STENCILFUNC] != D3DCMP_ALWAYS))) {
        reason = Named("stencil function", rs[D3DRS_STENCILFUNC]);
        return false;
    }
    if (rs[D3DRS_FILLMODE] != D3DFILL_SOLID) {
        reason = Named("fill mode", rs[D3DRS_FILLMODE]);
        return false;
    }
    return true;
}

// Point sampling is chosen only if both minifying and magnifying ask for it. A point and a linear
// filter together, or an anisotropic one, become bilinear.
void MapSampler(const uint32_t* sampler, RasterState& out)
{
    const auto isPoint = [](uint32_t filter) { return filter == D3DTEXF_POINT || filter == D3DTEXF_NONE; };
    out.mFilter = isPoint(sampler[D3DSAMP_MINFILTER]) && isPoint(sampler[D3DSAMP_MAGFILTER]) ? TextureFilter::Point
                                                                                            : TextureFilter::Bilinear;
    const uint32_t address = sampler[D3DSAMP_ADDRESSU];
    // Border addressing is approximated by clamping. The remaining modes, mirroring among them,
    // fall back to wrapping.
    out.mAddress = address == D3DTADDRESS_CLAMP || address == D3DTADDRESS_BORDER ? TextureAddress::Clamp
                                                                                 : TextureAddress::Wrap;
}

bool MapPrimitive(D3DPRIMITIVETYPE type, PrimitiveKind& kind)
{
    switch (type) {
    case D3DPT_POINTLIST: kind = PrimitiveKind::PointList; return true;
    case D3DPT_LINELIST: kind = PrimitiveKind::LineList; return true;
    case D3DPT_LINESTRIP: kind = PrimitiveKind::LineStrip; return true;
    case D3DPT_TRIANGLELIST: kind = PrimitiveKind::TriangleList; return true;
    case D3DPT_TRIANGLESTRIP: kind = PrimitiveKind::TriangleStrip; return true;
    case D3DPT_TRIANGLEFAN: kind = PrimitiveKind::TriangleFan; return true;
    default: return false;
    }
}

std::span<const float> Constants(const float (*registers)[4], uint32_t count)
{
    // The registers lie one after another in memory, so they read as one run of floats: 256
    // registers would give 1024. The span points into the device state and must not outlive the
    // draw.
    return {&registers[0][0], size_t(count) * 4};
}

std::span<const uint8_t> ShaderBytes(const ShaderObject* shader)
{
    // A missing shader is an empty span, not an error.
    return shader ? std::span<const uint8_t>(shader->Bytecode()) : std::span<const uint8_t>();
}

// The draw as StreamDraw takes it. The device has checked that the streams
// and indices hold what the draw reads.
bool StreamDrawOf(const DeviceState& state, const DrawCall& call, StreamDraw& draw, std::string& reason)
{
    if (!MapPrimitive(call.mType, draw.mKind)) {
        reason = Named("primitive type", call.mType);
        return false;
    }
    // The layout has to be known before the streams are gathered, since it names the streams they
    // are taken from.
    if (!VertexLayoutOf(*state.mpDeclaration, draw.mLayout, reason))
        return false;
    const VertexLayout& layout = draw.mLayout;
    // Stream 0 is in the list whatever the layout says, so it needs a buffer even if no element
    // lies there. A stream named more than once is simply filled in again with the same values.
    for (const uint32_t read :
         {0u, layout.mPositionStream, layout.mColourStream, layout.mTexCoordStream, layout.mCornerMatrixStream}) {
        const StreamBinding& stream = state.mStreams[read];
        if (!stream.mpBuffer) {
            reason = Named("no buffer on stream", read);
            return false;
        }
        // Keeps the unsigned subtraction below from wrapping. An offset of 120 into a buffer of
        // 100 bytes becomes 100 and gives an empty span.
        const uint32_t offset = std::min(stream.mOffset, stream.mpBuffer->Size());
        const std::span<const uint8_t> bytes{stream.mpBuffer->Bytes() + offset, stream.mpBuffer->Size() - offset};
        if (read == 0) {
            draw.mLayout.mStride = stream.mStride;
            draw.mVertices = bytes;
        } else {
            // Stream 0 has its own fields, so the others are stored one place lower: stream 2 goes
            // to index 1.
            draw.mOtherStreams[read - 1] = {bytes, stream.mStride};
        }
    }
    // Indexed data on stream 0 names the instance count; the streams
    // marked as instance data are read once per instance.
    const uint32_t zeroFrequency = state.mStreams[0].mFrequency;
    if (call.mbIndexed && (zeroFrequency & D3DSTREAMSOURCE_INDEXEDDATA)) {
        // The count shares its word with the two flag bits, so they are masked off: the
        // indexed-data flag combined with 50 gives 50 instances.
        draw.mInstanceCount = zeroFrequency & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
        for (uint32_t stream = 0; stream < kDrawStreams; ++stream)
            draw.mbInstanceStream[stream] = (state.mStreams[stream].mFrequency & D3DSTREAMSOURCE_INSTANCEDATA) != 0;
    }
    draw.mPrimitiveCount = call.mPrimitiveCount;
    // An indexed draw adds the base vertex to each index, and its start counts indices (set
    // below). Without indices the start is itself the first vertex.
    draw.mFirstVertex = call.mbIndexed ? call.mBaseVertex : int64_t(call.mStart);
    if (call.mbIndexed) {
        const IDirect3DIndexBuffer9* const indices = state.mpIndices;
        draw.mIndices = {indices->Bytes(), indices->Size()};
        draw.mIndexBytes = indices->Format() == D3DFMT_INDEX32 ? 4 : 2;
        draw.mStartIndex = call.mStart;
    }
    draw.mVertexShader = ShaderBytes(state.mpVertexShader);
    draw.mPixelShader = ShaderBytes(state.mpPixelShader);
    draw.mVertexConstants = Constants(state.mVertexConstants, kVertexShaderConstants);
    draw.mPixelConstants = Constants(state.mPixelConstants, kPixelShaderConstants);
    return true;
}

// Pixels a draw may write: the target within the viewport and the scissor.
PixelRect DrawLimits(const RasterState& state, const IDirect3DSurface9& target)
{
    const RasterViewport& viewport = state.mViewport;
    int64_t left = viewport.mX, top = viewport.mY;
    // Summed in 64 bits, so that a viewport with a huge origin or width cannot wrap. For x 600 and
    // width 200 on a target 640 wide, the right edge is 640.
    int64_t right = std::min<int64_t>(int64_t(viewport.mX) + viewport.mWidth, target.Desc().Width);
    int64_t bottom = std::min<int64_t>(int64_t(viewport.mY) + viewport.mHeight, target.Desc().Height);
    if (state.mbScissor) {
        left = std::max<int64_t>(left, state.mScissor.mLeft);
        top = std::max<int64_t>(top, state.mScissor.mTop);
        right = std::min<int64_t>(right, state.mScissor.mRight);
        bottom = std::min<int64_t>(bottom, state.mScissor.mBottom);
    }
    // The right and bottom edges never come before the left and top. A viewport starting at 700 on
    // that target gives 700 to 700, which is empty; the clamp in Reach needs edges in this order.
    return {int32_t(left), int32_t(top), int32_t(std::max(left, right)), int32_t(std::max(top, bottom))};
}

// The pixels the placed primitives can reach within the limits: the box of
// their screen positions with a pixel to spare (lines and points round to
// the nearest centre). Clipping keeps a triangle inside the screen image of
// its corners while every w is positive; otherwise the whole limits.
PixelRect Reach(const RasterPrimitives& primitives, const RasterState& state, const PixelRect& limits)
{
    // An inverted box, so the first vertex sets both ends.
    double lo[2] = {INFINITY, INFINITY};
    double hi[2] = {-INFINITY, -INFINITY};
    const RasterViewport& viewport = state.mViewport;
    for (const RasterVertex& vertex : primitives.mVertices) {
        double x = vertex.mX, y = vertex.mY;
        if (!primitives.mbPreTransformed) {
            // Written as a negated comparison so that a NaN is caught too. One such vertex is
            // enough to give up the box for the whole limits.
            if (!(vertex.mW > kMinReachW) || !std::isfinite(vertex.mW))
                return limits;
            // From clip space to pixels: x/w of -1 is the left edge and 1 the right. With a
            // viewport at 0 and 640 wide, x/w of 0 lands on 320. Pre-transformed vertices skip
            // this, being in pixels already.
            x = viewport.mX + (double(vertex.mX) / vertex.mW + 1.0) * 0.5 * viewport.mWidth;
            // Clip space points up and rows count down, hence the subtraction: y/w of 0.5 in a
            // viewport 480 high gives row 120.
            y = viewport.mY + (1.0 - double(vertex.mY) / vertex.mW) * 0.5 * viewport.mHeight;
        }
        if (!std::isfinite(x) || !std::isfinite(y))
            return limits;
        lo[0] = std::min(lo[0], x);
        lo[1] = std::min(lo[1], y);
        hi[0] = std::max(hi[0], x);
        hi[1] = std::max(hi[1], y);
    }
    // Without vertices the box is still inverted and infinite, so an empty rectangle is returned
    // before it is used.
    if (primitives.mVertices.empty())
        return {};
    // Clamps while still a double, because converting a value outside the range of int32_t is
    // undefined.
    const auto clamp = [](double value, int32_t low, int32_t high) {
        return int32_t(std::clamp(value, double(low), double(high)));
    };
    // The right and bottom edges are exclusive, hence 2 there against 1 on the left. A single
    // point at x 320 gives 319 to 322, that is pixels 319, 320 and 321.
    return {clamp(std::floor(lo[0]) - 1.0, limits.mLeft, limits.mRight),
            clamp(std::floor(lo[1]) - 1.0, limits.mTop, limits.mBottom),
            clamp(std::ceil(hi[0]) + 2.0, limits.mLeft, limits.mRight),
            clamp(std::ceil(hi[1]) + 2.0, limits.mTop, limits.mBottom)};
}

// Packs alpha into the top byte, then red, green and blue: alpha FF, red 12, green 34 and blue 56
// make 0xFF123456.
uint32_t ArgbOf(Rgba colour)
{
    return uint32_t(colour.a) << 24 | uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
}

// A colour surface's pixels: decoded in one pass where the codec knows the
// format, else pixel by pixel. False for surfaces without colour.
bool ReadImage(const IDirect3DSurface9& surface, Image& image)
{
    const D3DSURFACE_DESC& desc = surface.Desc();
    if (surface.ByteSize() == 0)
        return false;
    if (DecodePixels(desc.Format, surface.Bits(), surface.Pitch(), desc.Width, desc.Height, image))
        return true;
    // One pixel tells whether ReadColour knows the format, so the loop below need not test each
    // result.
    D3DCOLOR probe = 0;
    if (!ReadColour(surface, 0, 0, probe))
        return false;
    image.mWidth = desc.Width;
    image.mHeight = desc.Height;
    image.mPixels.resize(size_t(desc.Width) * desc.Height);
    for (uint32_t y = 0; y < desc.Height; ++y) {
        for (uint32_t x = 0; x < desc.Width; ++x) {
            D3DCOLOR colour = 0;
            ReadColour(surface, x, y, colour);
            image.At(x, y) = RgbaFromArgb(colour);
        }
    }
    return true;
}

// The pixels of a draw's region in the surfaces: the colour target (null
// when its colour is not read or written) and the depth surface (null when
// depth is not read or written).
struct SurfaceRegion {
    IDirect3DSurface9* mpColour;
    IDirect3DSurface9* mpDepth;
    PixelRect mRect;
};

// Back buffers and most targets hold one ARGB word a pixel; their rows are
// moved whole, without a format test and a bounds test per pixel.
bool IsArgbWordFormat(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// The row span [left, right) of row y of the region that lies in the
// surface; false when none does.
bool RowInside(const IDirect3DSurface9& surface, const PixelRect& rect, int32_t y, int32_t& left, int32_t& right)
{
    // The rectangle may reach outside the surface. Clipping here is what lets the row functions
    // step through raw pointers without further tests.
    const D3DSURFACE_DESC& desc = surface.Desc();
    left = std::max(rect.mLeft, 0);
    right = int32_t(std::min<int64_t>(rect.mRight, desc.Width));
    return y >= 0 && int64_t(y) < desc.Height && left < right;
}

void LoadArgbRows(const IDirect3DSurface9& surface, const PixelRect& rect, RasterTarget& shadow)
{
    // The top byte of X8R8G8B8 holds no alpha, so it is forced to opaque: 0x00123456 is loaded as
    // 0xFF123456. For A8R8G8B8 the OR with 0 changes nothing.
    const uint32_t opaque = surface.Desc().Format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    for (int32_t y = rect.mTop; y < rect.mBottom; ++y) {
        int32_t left = 0, right = 0;
        if (!RowInside(surface, rect, y, left, right))
            continue;
        const uint8_t* from = surface.Bits() + size_t(y) * surface.Pitch() + size_t(left) * 4;
        Rgba* to = shadow.ColourRow(uint32_t(y)) + left;
        for (int32_t x = left; x < right; ++x, from += 4, ++to) {
            uint32_t word;
            // Copied bytewise, which avoids reading a uint32_t through a pointer to bytes.
            std::memcpy(&word, from, 4);
            *to = RgbaFromArgb(word | opaque);
        }
    }
}

// The way back from LoadArgbRows. Bits set in keep stay as the surface has them; the others come
// from the shadow.
void StoreArgbRows(const RasterTarget& shadow, uint32_t keep, IDirect3DSurface9& surface, const PixelRect& rect)
{
    for (int32_t y = rect.mTop; y < rect.mBottom; ++y) {
        int32_t left = 0, right = 0;
        if (!RowInside(surface, rect, y, left, right))
            continue;
        uint8_t* to = surface.Bits() + size_t(y) * surface.Pitch() + size_t(left) * 4;
        const Rgba* from = &shadow.Colour().At(uint32_t(left), uint32_t(y));
        for (int32_t x = left; x < right; ++x, to += 4, ++from) {
            uint32_t old;
            std::memcpy(&old, to, 4);
            // With only red writable, keep is 0xFF00FFFF. An old word of 0x11223344 and a drawn
            // one of 0xAABBCCDD then give 0x11BB3344.
            const uint32_t word = (ArgbOf(*from) & ~keep) | (old & keep);
            std::memcpy(to, &word, 4);
        }
    }
}

// Copies the region into the shadow before rasterising, so that blending and the depth test see
// the current pixels, and those the draw misses go back unchanged.
void LoadPixels(const SurfaceRegion& pixels, RasterTarget& shadow)
{
    const bool argbRows = pixels.mpColour && IsArgbWordFormat(pixels.mpColour->Desc().Format);
    if (argbRows)
        LoadArgbRows(*pixels.mpColour, pixels.mRect, shadow);
    for (int32_t y = pixels.mRect.mTop; y < pixels.mRect.mBottom; ++y) {
        for (int32_t x = pixels.mRect.mLeft; x < pixels.mRect.mRight; ++x) {
            D3DCOLOR colour = 0;
            // Skipped when the rows were moved whole above; the loop then serves the depth values
            // alone.
            if (pixels.mpColour && !argbRows && ReadColour(*pixels.mpColour, uint32_t(x), uint32_t(y), colour))
                shadow.SetColourAt(uint32_t(x), uint32_t(y), RgbaFromArgb(colour));
            if (pixels.mpDepth)
                shadow.SetDepthAt(uint32_t(x), uint32_t(y), ReadDepth(*pixels.mpDepth, uint32_t(x), uint32_t(y)));
        }
    }
}

// The channels `mask` (the device's colour write bits) turns off keep the
// surface's value.
void StorePixels(const RasterTarget& shadow, uint32_t mask, const SurfaceRegion& pixels)
{
    uint32_t keep = 0;
    if (!(mask & D3DCOLORWRITEENABLE_RED))
        keep |= 0x00FF0000u;
    if (!(mask & D3DCOLORWRITEENABLE_GREEN))
        keep |= 0x0000FF00u;
    if (!(mask & D3DCOLORWRITEENABLE_BLUE))
        keep |= 0x000000FFu;
    if (!(mask & D3DCOLORWRITEENABLE_ALPHA))
        keep |= 0xFF000000u;
    if (!pixels.mpColour && !pixels.mpDepth)
        return;
    const bool argbRows = pixels.mpColour && IsArgbWordFormat(pixels.mpColour->Desc().Format);
    if (argbRows)
        StoreArgbRows(shadow, keep, *pixels.mpColour, pixels.mRect);
    // The common case of a word format and no depth write ends here, without walking the pixels
    // one by one.
    if (!pixels.mpDepth && argbRows)
        return;
    for (int32_t y = pixels.mRect.mTop; y < pixels.mRect.mBottom; ++y) {
        for (int32_t x = pixels.mRect.mLeft; x < pixels.mRect.mRight; ++x) {
            if (pixels.mpColour && !argbRows) {
                D3DCOLOR old = 0;
                // The old colour is fetched again from the surface, not from the shadow, which the
                // draw has already changed.
                ReadColour(*pixels.mpColour, uint32_t(x), uint32_t(y), old);
                const D3DCOLOR drawn = ArgbOf(shadow.ColourAt(uint32_t(x), uint32_t(y)));
                WriteColour(*pixels.mpColour, uint32_t(x), uint32_t(y), (drawn & ~keep) | (old & keep));
            }
            if (pixels.mpDepth)
                WriteDepth(*pixels.mpDepth, uint32_t(x), uint32_t(y), shadow.DepthAt(uint32_t(x), uint32_t(y)));
        }
    }
}

} // namespace

// Fills the raster state from the device state, except for the texture, which OnDraw adds once it
// is decoded. Mapping stops at the first state that cannot be followed, so after false the reason
// names that one and out is only partly filled.
bool RasterStateOf(const DeviceState& state, RasterState& out, std::string& reason)
{
    const D3DVIEWPORT9& viewport = state.mViewport;
    out.mViewport = {viewport.X, viewport.Y, viewport.Width, viewport.Height, viewport.MinZ, viewport.MaxZ};
    const uint32_t* const rs = state.mRenderStates;
    out.mbScissor = rs[D3DRS_SCISSORTESTENABLE] != 0;
    const RECT& scissor = state.mScissorRect;
    out.mScissor = {scissor.left, scissor.top, scissor.right, scissor.bottom};
    MapSampler(state.mSamplerStates[0], out);
    return MapCull(rs[D3DRS_CULLMODE], out.mCull, reason) && MapBlend(rs, out.mBlend, reason) &&
           MapDepth(state, out, reason) && CheckUnfollowedTests(rs, reason);
}

// Finds where position, colour, first texture coordinate and corner matrix lie in the streams.
// Other elements are passed over, whatever their type. After false, out may be half filled and
// must not be used.
bool VertexLayoutOf(const IDirect3DVertexDeclaration9& declaration, VertexLayout& out, std::string& reason)
{
    out = VertexLayout{};
    bool position = false;
    for (const D3DVERTEXELEMENT9& element : declaration.Elements()) {
        const bool positionT = element.Usage == D3DDECLUSAGE_POSITIONT;
        // A particle's corner matrix; tangents of other types are a mesh's,
        // which the picture does not read.
        if (element.UsageIndex == 0 && element.Usage == D3DDECLUSAGE_TANGENT && element.Type == D3DDECLTYPE_FLOAT4 &&
            element.Stream < kDrawStreams) {
            out.mCornerMatrixStream = element.Stream;
            out.mCornerMatrixOffset = element.Offset;
            continue;
        }
        // Only usage index 0 is read, so a second texture coordinate set neither counts nor makes
        // a declaration fail.
        const bool read = element.UsageIndex == 0 && (element.Usage == D3DDECLUSAGE_POSITION || positionT ||
                                                       element.Usage == D3DDECLUSAGE_COLOR ||
                                                       element.Usage == D3DDECLUSAGE_TEXCOORD);
        if (!read)
            continue;
        // Checked only for elements that are read: an ignored element may sit on a high stream
        // without harm.
        if (element.Stream >= kDrawStreams) {
            reason = Named("an element the picture reads is on stream", element.Stream);
            return false;
        }
        const uint8_t type = element.Type;
        const bool float234 = type == D3DDECLTYPE_FLOAT2 || type == D3DDECLTYPE_FLOAT3 || type == D3DDECLTYPE_FLOAT4;
        bool known = float234;
        if (element.Usage == D3DDECLUSAGE_POSITION || positionT) {
            // A pre-transformed position must have all four floats; an ordinary one may have two,
            // three or four.
            known = positionT ? type == D3DDECLTYPE_FLOAT4 : float234;
            position = true;
            out.mbPreTransformed = positionT;
            out.mPositionStream = element.Stream;
            out.mPositionOffset = element.Offset;
            // Bytes divided by the size of a float: three floats take 12 bytes and give 3.
            out.mPositionFloats = DeclTypeBytes(type) / 4;
        } else if (element.Usage == D3DDECLUSAGE_COLOR) {
            known = type == D3DDECLTYPE_D3DCOLOR || type == D3DDECLTYPE_UBYTE4N;
            out.mColourStream = element.Stream;
            out.mColourOffset = element.Offset;
            out.mbColourBytes = type == D3DDECLTYPE_UBYTE4N;
        } else {
            out.mTexCoordStream = element.Stream;
            out.mTexCoordOffset = element.Offset;
        }
        if (!known) {
            reason = "element of usage " + std::to_string(element.Usage) + " has type " + std::to_string(type);
            return false;
        }
    }
    // Colour and texture coordinates may be missing, but without a position there is nothing to
    // place.
    if (!position) {
        reason = "the declaration has no position";
        return false;
    }
    return true;
}

PictureObserver::PictureObserver() = default;
PictureObserver::~PictureObserver() = default;

void PictureObserver::SetPngPath(const std::string& path, PngWhen when)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPngPath = path;
    mPngWhen = when;
}

void PictureObserver::SetKeepLastFrame(bool bKeep)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mbKeepLastFrame = bKeep;
    // Switching off drops the kept frame at once, so WriteLastPresentedPng returns false until
    // keeping is on again and a frame is presented.
    if (!bKeep)
        mLastFrame.reset();
}

bool PictureObserver::WriteLastPresentedPng(const std::string& path) const
{
    KeptFrame kept;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mLastFrame)
            return false;
        // Copied out under the lock. Decoding and writing the file happen after it is released, so
        // draws on other threads need not wait for the disk.
        kept = *mLastFrame;
    }
    // The kept bytes go back into a surface of their own, so the picture
    // reads them as it reads any surface.
    IDirect3DSurface9* const surface = IDirect3DSurface9::Create(kept.mDesc);
    if (!surface)
        return false;
    // The new surface may have another pitch than the kept one, so rows are copied singly, each as
    // long as the shorter pitch.
    const size_t rowBytes = std::min<size_t>(kept.mPitch, surface->Pitch());
    const uint32_t rows = FormatRowCount(kept.mDesc.Format, kept.mDesc.Height);
    // Both sides must hold all the rows before a byte is copied. If either falls short, nothing is
    // read and the result is false.
    const bool bWhole = surface->ByteSize() >= size_t(rows) * surface->Pitch() &&
                        kept.mBytes.size() >= size_t(rows) * kept.mPitch;
    if (bWhole) {
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(surface->Bits() + size_t(row) * surface->Pitch(), kept.mBytes.data() + size_t(row) * kept.mPitch,
                        rowBytes);
    }
    Image frame;
    const bool read = bWhole && ReadImage(*surface, frame);
    // Released on every path from here, whether or not the picture could be read.
    surface->Release();
    return read && WritePng(path, frame, PngChannels::Rgb);
}

PictureReport PictureObserver::Report() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReport;
}

void PictureObserver::OnClear(const DeviceState&, const ClearCall&)
{
    // The device has written the cleared bytes, and every draw loads its
    // pixels from them.
}

// Reuses one shadow while the size stays the same. Its old pixels are left in place, so a caller
// must load its region before drawing. The reference lasts until a target of another size comes
// along; the caller holds mMutex.
RasterTarget& PictureObserver::ShadowFor(const IDirect3DSurface9& target)
{
    const D3DSURFACE_DESC& desc = target.Desc();
    if (!mpShadow || mpShadow->Width() != desc.Width || mpShadow->Height() != desc.Height)
        mpShadow = std::make_unique<RasterTarget>(desc.Width, desc.Height);
    return *mpShadow;
}

// The order of the steps matters: translate, place to find the region, load, draw, store. Without
// drawing switched on, a target or a declaration, the draw is ignored and not counted.
void PictureObserver::OnDraw(const DeviceState& state, const DrawCall& call)
{
    IDirect3DSurface9* const target = state.mpRenderTargets[0];
    if (!mbDrawing.load() || !target || !state.mpDeclaration)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    RasterState raster;
    std::string reason;
    StreamDraw draw;
    // The second call runs only if the first succeeds, so reason describes a single failure and
    // stays empty when both succeed.
    const bool followed = RasterStateOf(state, raster, reason) && StreamDrawOf(state, call, draw, reason);
    IDirect3DSurface9* const depth = DepthSurfaceOf(state);
    // Nothing can pass the depth test, so the picture is already right. The draw counts as placed
    // and no pixel is touched.
    if (followed && depth && state.mRenderStates[D3DRS_ZFUNC] == D3DCMP_NEVER) {
        ++mReport.mPlacedDraws;
        return;
    }

    std::optional<PlacedDraw> placed;
    Image texture;
    const PixelRect limits = DrawLimits(raster, *target);
    PixelRect region = limits;
    if (followed) {
        // Kept apart from reason on purpose: outlineHere looks at whether reason is empty to tell
        // a refused placement from an unreadable texture.
        std::string placeReason;
        placed = PlaceDraw(draw, placeReason);
        // Narrows the region from the limits to what the primitives can touch, so a small draw
        // does not load and store the whole target.
        if (placed)
            region = Reach(placed->mPrimitives, raster, limits);
        const IDirect3DBaseTexture9* const bound = state.mpTextures[0];
        if (placed && placed->mbTextured && bound && bound->Level(0)) {
            if (ReadImage(*bound->Level(0), texture)) {
                raster.mpTexture = &texture;
            } else {
                reason = Named("the texture's format cannot be read:", uint32_t(bound->Format()));
                // Takes the placement back and widens the region again, because the outline runs
                // around the viewport and not just around the primitives.
                placed.reset();
                region = limits;
            }
        }
    }
    // A draw PlaceDraw refuses is outlined by DrawStream, which knows where;
    // states or a texture the picture cannot follow are outlined here.
    const bool outlineHere = !followed || (!placed && !reason.empty());

    // Colour is written only to what ReadColour knows (not to the null
    // format, say); depth only where the depth test is on.
    D3DCOLOR probe = 0;
    // Depth is loaded whenever the test is on, even if it will not be written, since the
    // rasteriser compares against it.
    SurfaceRegion pixels{ReadColour(*target, 0, 0, probe) ? target : nullptr, depth, region};
    RasterTarget& shadow = ShadowFor(*target);
    // Must come before either kind of drawing: StorePixels writes the whole region back, so pixels
    // not loaded would be overwritten with leftovers of an earlier draw.
    LoadPixels(pixels, shadow);
    if (outlineHere) {
        // The rectangle is the full viewport, but only its part inside the region reaches the
        // surface.
        shadow.DrawOutline(raster, {int32_t(raster.mViewport.mX), int32_t(raster.mViewport.mY),
                                    int32_t(int64_t(raster.mViewport.mX) + raster.mViewport.mWidth),
                                    int32_t(int64_t(raster.mViewport.mY) + raster.mViewport.mHeight)});
        ++mReport.mOutlinedDraws;
        mReport.mLastOutlineReason = reason;
    } else {
        // Reports its own result. A refused draw is outlined inside this call, so it is counted as
        // outlined here although outlineHere is false.
        const DrawOutcome outcome = DrawStream(shadow, raster, draw);
        if (outcome.mbPlaced) {
            ++mReport.mPlacedDraws;
        } else {
            ++mReport.mOutlinedDraws;
            mReport.mLastOutlineReason = outcome.mReason;
        }
    }
    // An outline ignores the write mask and writes no depth.
    const uint32_t mask = outlineHere ? 0xFu : state.mRenderStates[D3DRS_COLORWRITEENABLE] & 0xFu;
    // Clearing the pointers tells StorePixels what to leave alone. They could not be cleared
    // sooner, as loading needed both surfaces.
    if (mask == 0)
        pixels.mpColour = nullptr;
    if (outlineHere || !raster.mbDepthWrite)
        pixels.mpDepth = nullptr;
    StorePixels(shadow, mask, pixels);
}

void PictureObserver::OnPresent(const DeviceState&, const IDirect3DSurface9& backBuffer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    ++mReport.mPresents;
    // Writing a file and keeping the frame are independent; either, both or neither may be on.
    // Presents are counted in every case.
    const bool write = mPngWhen != PngWhen::Never && !mPngPath.empty();
    if (!write && !mbKeepLastFrame)
        return;
    if (write) {
        Image frame;
        if (ReadImage(backBuffer, frame) && WritePng(mPngPath, frame, PngChannels::Rgb))
            ++mReport.mPngsWritten;
        else
            ++mReport.mPngsFailed;
        // One attempt is all NextPresent gets: it turns itself off even if the file could not be
        // written, and the failure shows in the report.
        if (mPngWhen == PngWhen::NextPresent)
            mPngWhen = PngWhen::Never;
    }
    // The raw bytes are kept undecoded, so the cost of decoding falls only on a call to
    // WriteLastPresentedPng. A back buffer without bytes leaves the earlier frame in place.
    if (mbKeepLastFrame && backBuffer.ByteSize() > 0) {
        if (!mLastFrame)
            mLastFrame.emplace();
        mLastFrame->mDesc = backBuffer.Desc();
        mLastFrame->mPitch = backBuffer.Pitch();
        // assign keeps the buffer's room: one copy a present, no allocation.
        mLastFrame->mBytes.assign(backBuffer.Bits(), backBuffer.Bits() + backBuffer.ByteSize());
    }
}

} // namespace d3d9
