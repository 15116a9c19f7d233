/*
 * Keeps a Direct3D 9 surface as one run of zeroed bytes and reads or writes single pixels of it by
 * format. The format functions give the unit size, from which row pitch, row count and allocation
 * follow, and the pixel helpers use the same sizes to find an offset and pick a layout. Both
 * factories check the format and sides before constructing, so the constructor's arithmetic can
 * rely on them. Locking is one flag changed under the device lock; the pixel helpers neither take
 * that lock nor look at the flag.
 */
#include "Platform/d3d9/Surface.h"

#include "Platform/d3d9/DeviceShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d9 {

// A result of 0 is what makes IsSurfaceSizeSupported refuse a format, so adding a case here also
// makes that format creatable. For depth formats the size also picks the layout: 4 selects the
// word with stencil bits, 2 the plain 16-bit depth.
uint32_t FormatUnitBytes(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
    case D3DFMT_R3G3B2: return 1;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8L8:
    case D3DFMT_L16:
    case D3DFMT_R16F:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_DF16: return 2;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
    case D3DFMT_D32:
    case D3DFMT_INTZ:
    case D3DFMT_DF24:
    case D3DFMT_RAWZ:
    case D3DFMT_RESZ: return 4;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return 8;
    case D3DFMT_A32B32G32R32F: return 16;
    case D3DFMT_DXT1:
    case D3DFMT_ATI1: return 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case D3DFMT_ATI2: return 16;
    default: return 0;
    }
}

bool IsBlockFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case D3DFMT_ATI1:
    case D3DFMT_ATI2: return true;
    default: return false;
    }
}

bool IsDepthFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
    case D3DFMT_D32:
    case D3DFMT_INTZ:
    case D3DFMT_DF16:
    case D3DFMT_DF24:
    case D3DFMT_RAWZ: return true;
    default: return false;
    }
}

// Each format listed must also have a four-byte unit, because ReadStencil and WriteStencil load
// and store 32 bits without checking the size.
bool DepthFormatHasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24FS8 || format == D3DFMT_D24X4S4 || format == D3DFMT_INTZ;
}

bool IsStoragelessFormat(D3DFORMAT format) { return format == D3DFMT_NULL || format == D3DFMT_NVDB; }

namespace {
// Blocks cover 4 x 4 pixels; a partial block counts whole.
uint32_t BlocksCovering(uint32_t pixels) { return pixels / 4 + (pixels % 4 != 0); }
} // namespace

// The multiplication is done in 64 bits so that 16 bytes times a huge width cannot wrap. A DXT1
// row 10 pixels wide is 3 blocks of 8 bytes, 24 in all; the same row in A8R8G8B8 is 40.
uint64_t FormatRowPitch(D3DFORMAT format, uint32_t width)
{
    const uint32_t units = IsBlockFormat(format) ? BlocksCovering(width) : width;
    return static_cast<uint64_t>(units) * FormatUnitBytes(format);
}

uint32_t FormatRowCount(D3DFORMAT format, uint32_t height)
{
    return IsBlockFormat(format) ? BlocksCovering(height) : height;
}

bool IsSurfaceSizeSupported(D3DFORMAT format, uint32_t width, uint32_t height)
{
    return FormatUnitBytes(format) != 0 && width != 0 && height != 0 && width <= kMaxSurfaceSide &&
           height <= kMaxSurfaceSide;
}

// Right and bottom are exclusive, so a 64 x 32 surface is whole for 0, 0, 64, 32.
bool IsWholeRect(const RECT* rect, const D3DSURFACE_DESC& desc)
{
    return !rect || (rect->left == 0 && rect->top == 0 && rect->right == static_cast<int32_t>(desc.Width) &&
                     rect->bottom == static_cast<int32_t>(desc.Height));
}

IDirect3DSurface9* IDirect3DSurface9::Create(const D3DSURFACE_DESC& desc)
{
    // Storageless formats have a unit size of 0 and would fail IsSurfaceSizeSupported, so their
    // sides are checked here against the same limits.
    const bool storageless = IsStoragelessFormat(desc.Format) && desc.Width != 0 && desc.Height != 0 &&
                             desc.Width <= kMaxSurfaceSide && desc.Height <= kMaxSurfaceSide;
    if (!storageless && !IsSurfaceSizeSupported(desc.Format, desc.Width, desc.Height))
        return nullptr;
    return new IDirect3DSurface9(desc, 1, true);
}

IDirect3DSurface9* IDirect3DSurface9::CreateTextureLevel(const D3DSURFACE_DESC& desc, uint32_t pitchAlignment)
{
    // An alignment of 0 is refused because AlignedPitch divides by it. Storageless formats are
    // refused here too, unlike in Create.
    if (!IsSurfaceSizeSupported(desc.Format, desc.Width, desc.Height) || pitchAlignment == 0)
        return nullptr;
    const bool lockable = desc.Pool != D3DPOOL_DEFAULT || (desc.Usage & D3DUSAGE_DYNAMIC) != 0;
    return new IDirect3DSurface9(desc, pitchAlignment, lockable);
}

namespace {
uint32_t AlignedPitch(const D3DSURFACE_DESC& desc, uint32_t alignment)
{
    const uint64_t bytes = FormatRowPitch(desc.Format, desc.Width);
    // Rounds up to the next multiple: 15 bytes at alignment 4 give (15 + 3) / 4 * 4 = 16. An
    // alignment of 1 leaves the rows packed.
    return static_cast<uint32_t>((bytes + alignment - 1) / alignment * alignment);
}
} // namespace

// A storageless format gets pitch 0 and an empty mBytes, and that emptiness is what LockRect and
// Inside test for later.
IDirect3DSurface9::IDirect3DSurface9(const D3DSURFACE_DESC& desc, uint32_t pitchAlignment, bool bLockable)
    : DeviceObject(ObjectKind::Surface), mDesc(desc), mPitch(AlignedPitch(desc, pitchAlignment)),
      mbLockable(bLockable)
{
    // Create checked the sides: the largest pitch is 256 KiB.
    mBytes.assign(static_cast<size_t>(mPitch) * FormatRowCount(desc.Format, desc.Height), 0);
}

void IDirect3DSurface9::OnFinalRelease()
{
    // Swapping with a temporary gives the memory back, which clear() need not do. Afterwards
    // ByteSize is 0, so the pixel helpers treat every pixel as outside.
    std::vector<uint8_t>().swap(mBytes);
    std::vector<uint32_t>().swap(mLockFlags);
}

int32_t IDirect3DSurface9::LiveCount() { return DeviceObject::LiveCount(ObjectKind::Surface); }

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags)
{
    const DeviceLock lock(Device());
    if (!locked || rect || mbLocked || mBytes.empty() || !mbLockable)
        return D3DERR_INVALIDCALL;
    mbLocked = true;
    // Recorded only after the checks, so refused locks leave no entry. Unlocking keeps the list,
    // which grows by one with each successful lock.
    mLockFlags.push_back(flags);
    locked->Pitch = static_cast<int32_t>(mPitch);
    locked->pBits = mBytes.data();
    return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    const DeviceLock lock(Device());
    if (!mbLocked)
        return D3DERR_INVALIDCALL;
    mbLocked = false;
    return D3D_OK;
}

namespace {

// The byte size test covers surfaces that have valid sides but no storage, where Bits() must not
// be read.
bool Inside(const IDirect3DSurface9& surface, uint32_t x, uint32_t y)
{
    return x < surface.Desc().Width && y < surface.Desc().Height && surface.ByteSize() != 0;
}

// Takes one unit as one pixel, so the result has no meaning for block formats. With a pitch of 64
// in A8R8G8B8, pixel (3, 2) lies at 2 * 64 + 3 * 4 = 140.
size_t PixelOffset(const IDirect3DSurface9& surface, uint32_t x, uint32_t y)
{
    return static_cast<size_t>(y) * surface.Pitch() + static_cast<size_t>(x) * FormatUnitBytes(surface.Desc().Format);
}

// Copying the bytes avoids the alignment and aliasing rules that a cast pointer would have to
// meet.
uint32_t LoadU32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void StoreU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof(value)); }

uint16_t LoadU16(const uint8_t* at)
{
    uint16_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void StoreU16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof(value)); }

bool IsWordDepth(D3DFORMAT format) { return IsDepthFormat(format) && FormatUnitBytes(format) == 4; }

// Float channels of the float formats, in the order they are stored.
uint32_t FloatChannels(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R32F: return 1;
    case D3DFMT_G32R32F: return 2;
    case D3DFMT_A32B32G32R32F: return 4;
    default: return 0;
    }
}

} // namespace

float ReadDepth(const IDirect3DSurface9& surface, uint32_t x, uint32_t y)
{
    const D3DFORMAT format = surface.Desc().Format;
    if (!IsDepthFormat(format) || !Inside(surface, x, y))
        return 0.0f;
    const uint8_t* at = surface.Bits() + PixelOffset(surface, x, y);
    if (IsWordDepth(format))
        return static_cast<float>(LoadU32(at) >> 8) / 16777215.0f;
    return static_cast<float>(LoadU16(at)) / 65535.0f;
}

uint8_t ReadStencil(const IDirect3DSurface9& surface, uint32_t x, uint32_t y)
{
    const D3DFORMAT format = surface.Desc().Format;
    if (!DepthFormatHasStencil(format) || !Inside(surface, x, y))
        return 0;
    return static_cast<uint8_t>(LoadU32(surface.Bits() + PixelOffset(surface, x, y)) & 0xFF);
}

void WriteDepth(IDirect3DSurface9& surface, uint32_t x, uint32_t y, float depth)
{
    const D3DFORMAT format = surface.Desc().Format;
    if (!IsDepthFormat(format) || !Inside(surface, x, y))
        return;
    // Without the clamp a depth above 1 would need more than 24 bits and lose its top ones in the
    // shift below.
    const float clamped = std::clamp(depth, 0.0f, 1.0f);
    uint8_t* at = surface.Bits() + PixelOffset(surface, x, y);
    if (IsWordDepth(format)) {
        const uint32_t bits = static_cast<uint32_t>(std::lround(clamped * 16777215.0f));
        // The old low byte is merged back so that writing depth leaves the stencil alone. Depth
        // 0.5 rounds to 0x800000, and with stencil 0x12 the word becomes 0x80000012.
        StoreU32(at, bits << 8 | (LoadU32(at) & 0xFF));
    } else {
        StoreU16(at, static_cast<uint16_t>(std::lround(clamped * 65535.0f)));
    }
}

void WriteStencil(IDirect3DSurface9& surface, uint32_t x, uint32_t y, uint8_t stencil)
{
    if (!DepthFormatHasStencil(surface.Desc().Format) || !Inside(surface, x, y))
        return;
    uint8_t* at = surface.Bits() + PixelOffset(surface, x, y);
    // The mirror of WriteDepth: the high 24 bits are kept and only the low byte changes.
    StoreU32(at, (LoadU32(at) & ~0xFFu) | stencil);
}

bool ReadColour(const IDirect3DSurface9& surface, uint32_t x, uint32_t y, D3DCOLOR& colour)
{
    const D3DFORMAT format = surface.Desc().Format;
    if (!Inside(surface, x, y))
        return false;
    const uint8_t* at = surface.Bits() + PixelOffset(surface, x, y);
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        // The unused byte of X8R8G8B8 may hold anything, as WriteColour stores the alpha it is
        // given, so it is forced to 255 on reading.
        colour = LoadU32(at) | (format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u);
        return true;
    }
    const uint32_t channels = FloatChannels(format);
    if (channels == 0)
        return false;
    // Stored as red, green, blue, alpha; missing channels read 0 (alpha 1).
    float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Copies just the channels the format has, leaving the defaults in the rest. An R32F value of
    // 0.5 gives red 128 and alpha 255, so 0xFF800000.
    std::memcpy(rgba, at, channels * sizeof(float));
    const auto unit = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    colour = D3DCOLOR_ARGB(unit(rgba[3]), unit(rgba[0]), unit(rgba[1]), unit(rgba[2]));
    return true;
}

bool WriteColour(IDirect3DSurface9& surface, uint32_t x, uint32_t y, D3DCOLOR colour)
{
    const D3DFORMAT format = surface.Desc().Format;
    if (!Inside(surface, x, y))
        return false;
    uint8_t* at = surface.Bits() + PixelOffset(surface, x, y);
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        StoreU32(at, colour);
        return true;
    }
    const uint32_t channels = FloatChannels(format);
    if (channels == 0)
        return false;
    const float rgba[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(colour & 0xFF) / 255.0f,
                           static_cast<float>(colour >> 24) / 255.0f};
    // Channels beyond the format's count are dropped: R32F keeps red alone, G32R32F red and green.
    std::memcpy(at, rgba, channels * sizeof(float));
    return true;
}

} // namespace d3d9
