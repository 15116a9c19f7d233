/*
 * Moves pixels between Direct3D 9 surfaces and between a surface and plain memory, converting
 * format and size on the way. CopySurface tries the device's own transfers first and otherwise
 * goes through D3DX, with DXT5 scratch surfaces standing in for ATI1 on either side.
 * ReadSurfaceData uses CopySurface when it cannot lock the surface directly in the wanted format.
 * WriteSurfaceData expands ATI1 input to DXT5 itself and leaves the rest to D3DX. Scratch surfaces
 * are held by counted references, so early returns release them.
 */
#include "GameEngine/render/resources/SurfaceCopy.h"

#include "GameEngine/render/resources/TextureFormats.h"

#include "Platform/d3d9/D3DX.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Surface.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <cstring>
#include <utility>
#include <limits>

using namespace d3d9;

namespace {

// A counted reference that releases itself.
class SurfaceRef {
public:
    SurfaceRef() = default;
    explicit SurfaceRef(IDirect3DSurface9* adopted) : mpSurface(adopted) {}
    // Adds a reference to balance the Release in the destructor; the pointer constructor adds none
    // and takes over the caller's. The surface must not be null.
    static SurfaceRef Share(IDirect3DSurface9* surface)
    {
        surface->AddRef();
        return SurfaceRef(surface);
    }
    SurfaceRef(SurfaceRef&& other) noexcept : mpSurface(other.mpSurface) { other.mpSurface = nullptr; }
    // Swapping hands the old surface to the other reference, whose destructor releases it.
    SurfaceRef& operator=(SurfaceRef&& other) noexcept
    {
        std::swap(mpSurface, other.mpSurface);
        return *this;
    }
    ~SurfaceRef()
    {
        if (mpSurface)
            mpSurface->Release();
    }
    IDirect3DSurface9* Get() const { return mpSurface; }

private:
    IDirect3DSurface9* mpSurface = nullptr;
};

// A DXT5 scratch surface of the given size, or the surface itself when it
// is not ATI1. Empty when the scratch surface cannot be made.
SurfaceRef SubstituteForATI1(IDirect3DDevice9& device, IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc)
{
    if (desc.Format != D3DFMT_ATI1)
        return SurfaceRef::Share(surface);
    IDirect3DSurface9* scratch = nullptr;
    if (!Succeeded(device.CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_DXT5, D3DPOOL_SCRATCH, &scratch,
                                                      nullptr)))
        return SurfaceRef();
    return SurfaceRef(scratch);
}

using BlockConversion = void (*)(void*, const void*, uint32_t, uint32_t);

constexpr uint32_t kDXTBlockEdge = 4;

// Rounds up, so a height of 5 takes 2 rows of blocks.
uint32_t DXTBlockRows(uint32_t height) { return (height + kDXTBlockEdge - 1) / kDXTBlockEdge; }

// The conversion packs rows of blocks tightly; surfaces and callers' data
// keep their rows a pitch apart, which may be wider.
void ConvertBlockRows(void* to, uint32_t toPitch, const void* from, uint32_t fromPitch, uint32_t width,
                      uint32_t height, BlockConversion convert)
{
    auto* target = static_cast<uint8_t*>(to);
    const auto* source = static_cast<const uint8_t*>(from);
    // Each call converts a single row of blocks, 4 pixels high, so both pitches are applied
    // between calls.
    for (uint32_t row = 0; row < DXTBlockRows(height); ++row)
        convert(target + size_t(row) * toPitch, source + size_t(row) * fromPitch, width, kDXTBlockEdge);
}

bool ConvertSurfaceBlocks(IDirect3DSurface9* destination, IDirect3DSurface9* source, BlockConversion convert)
{
    D3DSURFACE_DESC desc;
    source->GetDesc(&desc);
    D3DLOCKED_RECT from, to;
    if (!Succeeded(source->LockRect(&from, nullptr, D3DLOCK_READONLY)))
        return false;
    // The source is already locked here and must be unlocked before leaving.
    if (!Succeeded(destination->LockRect(&to, nullptr, D3DLOCK_DISCARD))) {
        source->UnlockRect();
        return false;
    }
    ConvertBlockRows(to.pBits, uint32_t(to.Pitch), from.pBits, uint32_t(from.Pitch), desc.Width, desc.Height, convert);
    source->UnlockRect();
    destination->UnlockRect();
    return true;
}

// Compares the surface with the description the caller holds, because the read and write paths
// take sizes and pool from that description. A null surface does not match.
bool Describes(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc)
{
    D3DSURFACE_DESC own;
    return surface && Succeeded(surface->GetDesc(&own)) && own.Format == desc.Format && own.Width == desc.Width &&
           own.Height == desc.Height && own.Pool == desc.Pool && own.Usage == desc.Usage;
}

RECT WholeRect(const D3DSURFACE_DESC& desc)
{
    return {0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
}

} // namespace

uint32_t GetFormatBlockSize(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case D3DFMT_ATI1:
    case D3DFMT_ATI2: return 4;
    default: return 1;
    }
}

bool CopySurfaceATI1ToDXT5(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    return ConvertSurfaceBlocks(destination, source, ExpandDXT5AToDXT5);
}

bool CopySurfaceDXT5ToATI1(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    return ConvertSurfaceBlocks(destination, source, ExtractDXT5AFromDXT5);
}

void CopySurface(IDirect3DDevice9& device, IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    if (destination == source || !destination || !source)
        return;
    D3DSURFACE_DESC to, from;
    destination->GetDesc(&to);
    source->GetDesc(&from);
    if (to.Width == from.Width && to.Height == from.Height && to.Format == from.Format) {
        // UpdateSurface goes only from system memory to the default pool and converts nothing,
        // hence the equal size and format.
        if (to.Pool == D3DPOOL_DEFAULT && from.Pool == D3DPOOL_SYSTEMMEM) {
            device.UpdateSurface(source, nullptr, destination, nullptr);
            return;
        }
        // The opposite direction: GetRenderTargetData reads a render target back into a system
        // memory surface of the same size and format.
        if (from.Pool == D3DPOOL_DEFAULT && (from.Usage & D3DUSAGE_RENDERTARGET) && to.Pool == D3DPOOL_SYSTEMMEM) {
            device.GetRenderTargetData(source, destination);
            return;
        }
    }
    const SurfaceRef sourceUsed = SubstituteForATI1(device, source, from);
    if (!sourceUsed.Get())
        return;
    // A substituted source must receive the expanded pixels before D3DX reads it.
    if (sourceUsed.Get() != source && !CopySurfaceATI1ToDXT5(sourceUsed.Get(), source))
        return;
    const SurfaceRef destinationUsed = SubstituteForATI1(device, destination, to);
    if (!destinationUsed.Get())
        return;
    // Null rectangles mean the whole of both surfaces, so differing sizes are scaled with the
    // triangle filter.
    D3DXLoadSurfaceFromSurface(destinationUsed.Get(), nullptr, nullptr, sourceUsed.Get(), nullptr, nullptr,
                               D3DX_FILTER_TRIANGLE, 0);
    if (destinationUsed.Get() != destination)
        CopySurfaceDXT5ToATI1(destination, destinationUsed.Get());
}

bool ReadSurfaceData(IDirect3DDevice9& device, IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc,
                     void* buffer, uint32_t rows, uint32_t rowSize, D3DFORMAT format)
{
    if (!Describes(surface, desc))
        return false;
    // Default pool surfaces can be locked only when dynamic; others go through a scratch copy.
    const bool readable = desc.Pool != D3DPOOL_DEFAULT || (desc.Usage & D3DUSAGE_DYNAMIC);
    const uint32_t block = GetFormatBlockSize(format);
    SurfaceRef chosen;
    if (desc.Format == format && readable) {
        chosen = SurfaceRef::Share(surface);
    } else {
        // Block formats need sides in whole blocks: a width of 10 becomes 12 with blocks of 4 and
        // stays 10 with blocks of 1.
        const uint32_t width = (desc.Width + block - 1) / block * block;
        const uint32_t height = (desc.Height + block - 1) / block * block;
        IDirect3DSurface9* scratch = nullptr;
        if (!Succeeded(device.CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SCRATCH, &scratch, nullptr)))
            return false;
        chosen = SurfaceRef(scratch);
        CopySurface(device, scratch, surface);
    }
    D3DSURFACE_DESC chosenDesc;
    chosen.Get()->GetDesc(&chosenDesc);
    D3DLOCKED_RECT locked;
    if (!Succeeded(chosen.Get()->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    // Rows are counted in blocks for compressed formats: a height of 12 holds 3 rows, so asking
    // for 4 copies nothing and returns false.
    const uint32_t rowsHeld = (chosenDesc.Height + block - 1) / block;
    const bool fits = rows <= rowsHeld && rowSize <= static_cast<uint32_t>(locked.Pitch);
    if (fits) {
        const auto* from = static_cast<const uint8_t*>(locked.pBits);
        auto* to = static_cast<uint8_t*>(buffer);
        // The surface advances by its pitch and the buffer by rowSize, so the caller's rows end up
        // tightly packed.
        for (uint32_t row = 0; row < rows; ++row) {
            std::memcpy(to, from, rowSize);
            from += locked.Pitch;
            to += rowSize;
        }
    }
    // Reached whether or not the request fitted, so the lock is released either way.
    chosen.Get()->UnlockRect();
    return fits;
}

bool WriteSurfaceData(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc, const void* data, uint32_t pitch,
                      D3DFORMAT format)
{
    if (!Describes(surface, desc))
        return false;
    RECT source = WholeRect(desc);
    if (format != D3DFMT_ATI1)
        return Succeeded(
            D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, data, format, pitch, nullptr, &source, D3DX_DEFAULT, 0));
    // The expansion reads whole rows of blocks, so a short pitch would read
    // past the data.
    if (pitch < FormatRowPitch(D3DFMT_ATI1, desc.Width))
        return false;
    // A lockable DXT5 surface takes the expanded blocks directly, without a temporary buffer or
    // D3DX.
    if (desc.Format == D3DFMT_DXT5 && desc.Pool != D3DPOOL_DEFAULT) {
        D3DLOCKED_RECT locked;
        if (!Succeeded(surface->LockRect(&locked, nullptr, D3DLOCK_DISCARD)))
            return false;
        ConvertBlockRows(locked.pBits, uint32_t(locked.Pitch), data, pitch, desc.Width, desc.Height,
                         ExpandDXT5AToDXT5);
        surface->UnlockRect();
        return true;
    }
    // An ATI1 block has 8 bytes and a DXT5 block 16, so the pitch doubles. A pitch of 32 and a
    // height of 10 need 64 * 3 = 192 bytes. The product is formed in 64 bits and refused if it
    // exceeds the int32_t that Allocate is given.
    const uint64_t bytes = static_cast<uint64_t>(pitch) * 2 * DXTBlockRows(desc.Height);
    if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return false;
    TempBuffer expanded;
    void* const blocks = expanded.Allocate(static_cast<int32_t>(bytes), 16);
    if (!blocks)
        return false;
    // The expanded rows lie pitch * 2 apart, and the load below must be given that same pitch.
    ConvertBlockRows(blocks, pitch * 2, data, pitch, desc.Width, desc.Height, ExpandDXT5AToDXT5);
    return Succeeded(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, blocks, D3DFMT_DXT5, pitch * 2, nullptr,
                                               &source, D3DX_DEFAULT, 0));
}
