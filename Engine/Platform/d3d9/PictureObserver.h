#pragma once

// The stand-in device's picture: a draw observer that rasterises every draw
// into the bytes of the bound render target (slot 0), with the bound depth
// surface's bytes as depth, so GetRenderTargetData, Present and the PNG see
// real pixels. Clears need nothing from it: the device writes them itself.
//
// Per draw it maps the device's states onto a RasterState (blend, depth
// test and write, cull, scissor, colour write mask; stage 0's texture level
// 0 with its filter and address mode) and the declaration onto a
// VertexLayout (position float2/3/4 or pre-transformed float4, a colour
// word, float2 to float4 texture coordinates of which two are read; each
// from the stream the declaration names, stream 0 bound in every case),
// then loads the pixels the draw can reach from the surfaces, draws them
// through DrawStream and stores them back. A draw whose states or layout
// the rasteriser cannot follow is outlined over the viewport, with the
// reason kept in the report; so is one DrawStream cannot place.
//
// Not followed, and so outlined: blending other than off, source alpha or
// additive (one, one) with the add operation; depth functions other than
// less, less-or-equal, always and never; alpha and stencil tests (unless
// their function is "always"); fill modes other than solid. Not drawn at
// all: targets 1 to 3, and the stencil (never written). Texture addressing
// follows U (mirror is drawn as wrap, border as clamp); the filter is
// bilinear when the minifying or magnifying filter is not point.
//
// Threads: the device calls On* under its lock (on the render thread); the
// setters and WriteLastPresentedPng may be called from any thread.

#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/PngWriter.h"
#include "Platform/d3d9/Raster.h"
#include "Platform/d3d9/StreamDraw.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace d3d9 {

enum class PngWhen : uint8_t { Never, NextPresent, EveryPresent };

// What the picture did, for the renderer's log.
struct PictureReport {
    uint32_t mPlacedDraws = 0;
    uint32_t mOutlinedDraws = 0;
    std::string mLastOutlineReason;
    uint32_t mPngsWritten = 0;
    uint32_t mPngsFailed = 0;
    // Presents seen, drawn or not.
    uint64_t mPresents = 0;
};

// What a device's states become for the rasteriser (all but the texture,
// which the caller decodes). False, with the reason, for states it cannot
// follow; the viewport and scissor are filled even then, for the outline.
bool RasterStateOf(const DeviceState& state, RasterState& out, std::string& reason);
// The layout from a declaration: where each element lies and on which
// stream (the strides are the streams', set by the caller). False, with the
// reason, when the rasteriser cannot read it.
bool VertexLayoutOf(const IDirect3DVertexDeclaration9& declaration, VertexLayout& out, std::string& reason);

// A presented back buffer's bytes as the surface stores them.
struct KeptFrame {
    D3DSURFACE_DESC mDesc{};
    uint32_t mPitch = 0;
    std::vector<uint8_t> mBytes;
};

class PictureObserver final : public DeviceDrawObserver {
public:
    PictureObserver();
    ~PictureObserver() override;

    // Off: draws are ignored (the device still writes its clears), and the
    // observer costs one flag test a draw.
    void SetDrawing(bool bDrawing) { mbDrawing.store(bDrawing); }
    bool IsDrawing() const { return mbDrawing.load(); }

    // Presents write the back buffer to `path` as an RGB PNG: at the next
    // present only, at every present, or never.
    void SetPngPath(const std::string& path, PngWhen when);
    // Keeps a copy of every presented back buffer for WriteLastPresentedPng:
    // its bytes as stored, copied in one piece a present and decoded only
    // when the picture is written.
    void SetKeepLastFrame(bool bKeep);
    // False when no frame was kept or the file cannot be written.
    bool WriteLastPresentedPng(const std::string& path) const;

    PictureReport Report() const;

    void OnClear(const DeviceState& state, const ClearCall& clear) override;
    void OnDraw(const DeviceState& state, const DrawCall& draw) override;
    void OnPresent(const DeviceState& state, const IDirect3DSurface9& backBuffer) override;

private:
    RasterTarget& ShadowFor(const IDirect3DSurface9& target);

    std::atomic<bool> mbDrawing{true};
    // Guards everything below; taken inside the device's lock, never around
    // a device call.
    mutable std::mutex mMutex;
    std::string mPngPath;
    PngWhen mPngWhen = PngWhen::Never;
    bool mbKeepLastFrame = false;
    std::optional<KeptFrame> mLastFrame;
    PictureReport mReport;
    // The rasteriser's buffers, reused while the target's size holds; only the
    // pixels a draw can reach are loaded and stored.
    std::unique_ptr<RasterTarget> mpShadow;
};

} // namespace d3d9
