/*
 * Loads pixels into a surface from another surface or from plain memory, as D3DX does. Both
 * loaders take the same path: they append a D3DXCall to a log private to the calling thread, check
 * the arguments, decode the source into an Image and hand it to Store, which resizes and encodes
 * it for the destination. Because logging comes before the checks, refused calls are in the log
 * too.
 */
#include "Platform/d3d9/D3DX.h"

#include "Platform/d3d9/PixelCodec.h"

namespace d3d9 {

namespace {

// One log per thread, so no lock is needed, and a thread can neither see nor clear the calls of
// another.
thread_local std::vector<D3DXCall> tCalls;

// Flags above the low byte are ignored, so a triangle filter combined with dithering passes.
// D3DX_DEFAULT has all bits set; its low byte 0xFF matches neither filter, hence the separate
// test.
bool FilterKnown(uint32_t filter)
{
    return filter == D3DX_DEFAULT || (filter & 0xFF) == D3DX_FILTER_TRIANGLE || (filter & 0xFF) == D3DX_FILTER_NONE;
}

// The image is fitted to the full size of the destination, so callers must have ruled out partial
// destination rectangles. A format that EncodePixels refuses becomes D3DERR_INVALIDCALL.
HRESULT Store(IDirect3DSurface9& destination, const Image& decoded)
{
    const D3DSURFACE_DESC& desc = destination.Desc();
    const Image fitted = ResizeTriangle(decoded, desc.Width, desc.Height);
    return EncodePixels(desc.Format, fitted, destination.Bits(), destination.Pitch()) ? D3D_OK
                                                                                        : D3DERR_INVALIDCALL;
}

} // namespace

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                   const RECT* destinationRect, IDirect3DSurface9* source,
                                   const PALETTEENTRY* sourcePalette, const RECT* sourceRect, uint32_t filter,
                                   uint32_t colourKey)
{
    D3DXCall call;
    call.mKind = D3DXCallKind::LoadSurfaceFromSurface;
    call.mFilter = filter;
    call.mColourKey = colourKey;
    // These null tests are needed because the call is recorded before its arguments are checked.
    if (source) {
        call.mSourceFormat = source->Desc().Format;
        call.mSourcePitch = source->Pitch();
    }
    if (destination)
        call.mDestinationFormat = destination->Desc().Format;
    if (sourceRect)
        call.mSourceRect = *sourceRect;
    tCalls.push_back(call);

    if (!destination || !source || destinationPalette || sourcePalette || colourKey != 0 || !FilterKnown(filter))
        return D3DERR_INVALIDCALL;
    // IsWholeRect needs both descriptions, so this test must stay after the null checks.
    if (!IsWholeRect(destinationRect, destination->Desc()) || !IsWholeRect(sourceRect, source->Desc()))
        return D3DERR_INVALIDCALL;
    Image decoded;
    const D3DSURFACE_DESC& from = source->Desc();
    if (!DecodePixels(from.Format, source->Bits(), source->Pitch(), from.Width, from.Height, decoded))
        return D3DERR_INVALIDCALL;
    return Store(*destination, decoded);
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                  const RECT* destinationRect, const void* source, D3DFORMAT sourceFormat,
                                  uint32_t sourcePitch, const PALETTEENTRY* sourcePalette, const RECT* sourceRect,
                                  uint32_t filter, uint32_t colourKey)
{
    D3DXCall call;
    call.mKind = D3DXCallKind::LoadSurfaceFromMemory;
    call.mSourceFormat = sourceFormat;
    call.mSourcePitch = sourcePitch;
    call.mFilter = filter;
    call.mColourKey = colourKey;
    if (destination)
        call.mDestinationFormat = destination->Desc().Format;
    if (sourceRect)
        call.mSourceRect = *sourceRect;
    tCalls.push_back(call);

    // Unlike the surface loader, this one insists on a source rectangle: bare memory has no
    // description, so the rectangle is the only source of the image's size.
    if (!destination || !source || !sourceRect || destinationPalette || sourcePalette || colourKey != 0 ||
        !FilterKnown(filter) || !IsWholeRect(destinationRect, destination->Desc()))
        return D3DERR_INVALIDCALL;
    // The source rectangle starts at the origin: the loaders of the engine
    // always pass whole images.
    if (sourceRect->left != 0 || sourceRect->top != 0 || sourceRect->right <= 0 || sourceRect->bottom <= 0)
        return D3DERR_INVALIDCALL;
    // The casts rely on the check above: a right edge of -1 would otherwise turn into a width of
    // 4294967295.
    const uint32_t width = static_cast<uint32_t>(sourceRect->right);
    const uint32_t height = static_cast<uint32_t>(sourceRect->bottom);
    Image decoded;
    if (!DecodePixels(sourceFormat, static_cast<const uint8_t*>(source), sourcePitch, width, height, decoded))
        return D3DERR_INVALIDCALL;
    return Store(*destination, decoded);
}

// The reference is to the live log, so later loads on this thread change what it shows.
const std::vector<D3DXCall>& D3DXCallsOnThisThread() { return tCalls; }

void ClearD3DXCallsOnThisThread() { tCalls.clear(); }

} // namespace d3d9
