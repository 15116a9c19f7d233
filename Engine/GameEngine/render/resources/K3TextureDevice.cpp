// The Direct3D 9 side of a texture: its device texture or surface, growth
// of streamed mips, surface locks (converted when another format is asked
// for), the level-of-detail clamp, sampler binding and memory accounting.

#include "GameEngine/render/resources/K3Texture.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/SurfaceFormat.h"
#include "GameEngine/render/resources/SurfaceCopy.h"
#include "GameEngine/render/resources/TextureFormats.h"
#include "Platform/d3d9/Device.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

// Creates, grows, locks and frees the Direct3D objects behind a texture. The device texture may
// hold just the smallest mips, so mNumMipLevelsAllocated ties mip numbers to device levels and has
// to change together with the texture. A lock runs from Lock through LockSurface and GetSurface to
// LevelSurface, and Unlock must get the same record back, because it finds the surface again from
// the mip and face stored there. UploadHeldRegions joins the two halves: it creates the device
// texture from the stored description, then fills it region by region through Lock and Unlock.
// DeviceRef and HeldSurface carry the COM reference counts.
template <class Object>
K3Texture::DeviceRef<Object>::DeviceRef(const DeviceRef& other) : mpObject(other.mpObject) {
    if (mpObject)
        mpObject->AddRef();
}

template <class Object>
K3Texture::DeviceRef<Object>& K3Texture::DeviceRef<Object>::operator=(const DeviceRef& other) {
    // The new object is counted before Reset releases the old one, so assigning a reference to
    // itself cannot destroy the object in between.
    if (other.mpObject)
        other.mpObject->AddRef();
    Reset(other.mpObject);
    return *this;
}

// Takes over the reference the caller holds and adds none of its own. A caller that wants to keep
// its pointer must call AddRef first, as AttachDeviceSurface does.
template <class Object>
void K3Texture::DeviceRef<Object>::Reset(Object* object) {
    // The member already holds the new pointer when the old object is released, so nothing that
    // runs during Release can reach the old one through it.
    Object* const old = mpObject;
    mpObject = object;
    if (old)
        old->Release();
}

// Hands the held reference to the caller without releasing it; the caller must release it or pass
// it to another Reset.
template <class Object>
Object* K3Texture::DeviceRef<Object>::Detach() {
    Object* const object = mpObject;
    mpObject = nullptr;
    return object;
}

// The member bodies live in this source file, so other files link against these two
// instantiations. A further object type needs its own line here.
template class K3Texture::DeviceRef<d3d9::IDirect3DBaseTexture9>;
template class K3Texture::DeviceRef<d3d9::IDirect3DSurface9>;


namespace {

// Integer division drops the remainder: 10 rounded to a multiple of 4 is 13 / 4 = 3, times 4 = 12.
// The multiple must not be zero.
uint32_t RoundUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// The accounted bytes, within what the counters hold.
int32_t AccountedTextureBytes(int32_t layout, int32_t format, uint32_t width, uint32_t height, uint32_t mips) {
    // A mip count of zero is accounted as one mip.
    const uint64_t bytes = GetTextureByteSize(layout, format, width, height, std::max(mips, 1u));
    // The size is computed in 64 bits and capped at INT32_MAX, so a huge texture cannot turn into
    // a negative count.
    return int32_t(std::min<uint64_t>(bytes, uint64_t(std::numeric_limits<int32_t>::max())));
}

// Formats that are not depth formats give D3DFMT_UNKNOWN, which CreateDeviceObjects reads as "no
// depth surface possible".
d3d9::D3DFORMAT DepthSurfaceFormat(int32_t format) {
    switch (format) {
    case eSurface_Depth16: return d3d9::D3DFMT_D16;
    case eSurface_Depth24: return d3d9::D3DFMT_D24X8;
    case eSurface_DepthStencil32: return d3d9::D3DFMT_D24S8;
    default: return d3d9::D3DFMT_UNKNOWN;
    }
}

struct UsageAndPool {
    uint32_t mUsage = 0;
    d3d9::D3DPOOL mPool = d3d9::D3DPOOL_MANAGED;
};

// Static textures go to the managed pool, or to the default pool on an
// extended device, which has no managed pool.
UsageAndPool ChooseUsageAndPool(int32_t usage, int32_t format) {
    switch (usage) {
    case K3Texture::eResourceUsage_Dynamic: return {d3d9::D3DUSAGE_DYNAMIC, d3d9::D3DPOOL_DEFAULT};
    // Scratch memory can be locked but never bound for drawing, which suits textures that are read
    // and written by the CPU.
    case K3Texture::eResourceUsage_System: return {0, d3d9::D3DPOOL_SCRATCH};
    case K3Texture::kUsageRenderTarget:
        // Direct3D wants a different usage flag for depth targets than for colour targets, so the
        // format decides.
        return {IsDepthSurfaceFormat(format) ? d3d9::D3DUSAGE_DEPTHSTENCIL : d3d9::D3DUSAGE_RENDERTARGET,
                d3d9::D3DPOOL_DEFAULT};
    default: return {0, RenderDevice::IsExtendedDevice() ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED};
    }
}

// A 2D or cube device texture of the layout; false when the device refuses.
bool MakeDeviceTexture(d3d9::IDirect3DDevice9& device, int32_t layout, uint32_t width, uint32_t height,
                       uint32_t mips, const UsageAndPool& usage, d3d9::D3DFORMAT format,
                       d3d9::IDirect3DBaseTexture9*& made) {
    // Stays null unless the device hands something back. Whatever is in it after a failure still
    // belongs to the caller, who must release it.
    made = nullptr;
    if (layout == K3Texture::eTextureLayout_Cube) {
        d3d9::IDirect3DCubeTexture9* cube = nullptr;
        const bool ok = d3d9::Succeeded(
            device.CreateCubeTexture(width, mips, usage.mUsage, format, usage.mPool, &cube, nullptr));
        made = cube;
        return ok && cube;
    }
    d3d9::IDirect3DTexture9* texture = nullptr;
    const bool ok = d3d9::Succeeded(
        device.CreateTexture(width, height, mips, usage.mUsage, format, usage.mPool, &texture, nullptr));
    made = texture;
    return ok && texture;
}

// A counted level surface of a 2D or cube texture.
d3d9::IDirect3DSurface9* LevelSurface(d3d9::IDirect3DBaseTexture9& texture, uint32_t level, uint32_t face) {
    // Stays null for a face the texture does not have: 6 and up on a cube, anything but 0 on a 2D
    // texture. Otherwise the caller owns the returned reference.
    d3d9::IDirect3DSurface9* surface = nullptr;
    if (texture.GetType() == d3d9::D3DRTYPE_CUBETEXTURE) {
        if (face >= 6)
            return nullptr;
        static_cast<d3d9::IDirect3DCubeTexture9&>(texture).GetCubeMapSurface(d3d9::D3DCUBEMAP_FACES(face), level,
                                                                             &surface);
    } else if (face == 0) {
        static_cast<d3d9::IDirect3DTexture9&>(texture).GetSurfaceLevel(level, &surface);
    }
    return surface;
}

// Gives its surface reference back when it goes.
class HeldSurface {
public:
    // Takes over a reference that is already counted, such as the one GetSurface returns; null is
    // allowed.
    explicit HeldSurface(d3d9::IDirect3DSurface9* surface) : mpSurface(surface) {}
    ~HeldSurface() {
        if (mpSurface)
            mpSurface->Release();
    }
    // A copy would release the same reference a second time.
    HeldSurface(const HeldSurface&) = delete;
    HeldSurface& operator=(const HeldSurface&) = delete;
    d3d9::IDirect3DSurface9* Get() const { return mpSurface; }

private:
    d3d9::IDirect3DSurface9* mpSurface;
};

} // namespace

bool K3Texture::CreateDeviceObjects(const CreateParams& desc) {
    // The old objects go first, so a call that fails leaves the texture with no device objects and
    // no accounted bytes.
    ReleaseDeviceObjects();
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    // System textures take the direct conversion of the format; the others take the format
    // RenderDevice picks, which is why the accounting below converts the result back.
    const d3d9::D3DFORMAT format = desc.mResourceUsage == eResourceUsage_System
                                       ? RenderDevice::ToD3DFormat(desc.mSurfaceFormat)
                                       : RenderDevice::GetSurfaceFormat(desc.mSurfaceFormat);
    const d3d9::D3DFORMAT depthFormat = DepthSurfaceFormat(desc.mSurfaceFormat);
    if (!device || (format == d3d9::D3DFMT_UNKNOWN && depthFormat == d3d9::D3DFMT_UNKNOWN) || desc.mWidth == 0 ||
        desc.mHeight == 0)
        return false;
    const UsageAndPool usage = ChooseUsageAndPool(desc.mResourceUsage, desc.mSurfaceFormat);
    const K3SurfaceFormatInfo geometry = GetFormatInfo(desc.mSurfaceFormat);
    // Sizes are made whole blocks: with blocks 4 wide, a width of 10 is created as 12. The stored
    // description keeps the size that was asked for.
    const uint32_t width = RoundUp(desc.mWidth, geometry.mBlockWidth);
    const uint32_t height = RoundUp(desc.mHeight, geometry.mBlockHeight);
    // A texture format wins when there is one. A depth format without one becomes a plain
    // depth-stencil surface, which has a single level.
    const bool bTexture = format != d3d9::D3DFMT_UNKNOWN;
    const int32_t accountedFormat = bTexture ? RenderDevice::FromD3DFormat(format) : desc.mSurfaceFormat;
    const int32_t bytes = AccountedTextureBytes(desc.mLayout, accountedFormat, width, height, desc.mMipCount);
    // Stays true for layouts other than 2D and cube, for which no device texture is requested.
    bool bMade = true;
    if (bTexture) {
        if (desc.mLayout == eTextureLayout_2D || desc.mLayout == eTextureLayout_Cube) {
            d3d9::IDirect3DBaseTexture9* made = nullptr;
            bMade = MakeDeviceTexture(*device, desc.mLayout, width, height, desc.mMipCount, usage, format,
                                      made);
            // Stored even after a failure, so the cleanup below releases anything the device did
            // return.
            mDeviceTexture.Reset(made);
        }
    } else {
        d3d9::IDirect3DSurface9* surface = nullptr;
        bMade = d3d9::Succeeded(device->CreateDepthStencilSurface(width, height, depthFormat, d3d9::D3DMULTISAMPLE_NONE,
                                                                  0, false, &surface, nullptr)) &&
                surface;
        mDeviceSurface.Reset(surface);
    }
    if (!bMade) {
        ThreadTempHeap::AddFailedGraphicsBytes(uint32_t(bytes));
        mDeviceSurface.Reset(nullptr);
        mDeviceTexture.Reset(nullptr);
        return false;
    }
    // Reached on success alone, so a refused creation does not change the stored description.
    StoreDescription(desc);
    mNumMipLevelsAllocated = desc.mMipCount;
    SetAccountedBytes(bytes);
    return true;
}

// Makes sure at least the wanted number of mips is allocated, building a larger texture and
// copying the old levels into it. It never shrinks, and on failure the old texture and its counts
// stay in use.
bool K3Texture::GrowMips(uint32_t wanted) {
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    const d3d9::D3DFORMAT format = RenderDevice::GetSurfaceFormat(mSurfaceFormat);
    if (!device || format == d3d9::D3DFMT_UNKNOWN || mNumMipLevels == 0)
        return false;
    // The full chain, largest mips dropped while the sizes stay whole blocks.
    const uint32_t alignment = GetFormatBlockSize(format);
    uint32_t width = RoundUp(mWidth, alignment);
    uint32_t height = RoundUp(mHeight, alignment);
    uint32_t count = mNumMipLevels;
    const uint32_t toDrop = wanted < mNumMipLevels ? mNumMipLevels - wanted : 0;
    // With 64x64, 7 mips, blocks of 4 and 3 wanted, four mips are dropped: 32, 16, 8, 4, leaving 3
    // levels from 4x4 down. With 2 wanted the next size, 2, is not a whole block, so the loop
    // stops and 3 are still allocated.
    for (uint32_t dropped = 0; dropped < toDrop; ++dropped) {
        const uint32_t nextWidth = std::max(width / 2, 1u);
        const uint32_t nextHeight = std::max(height / 2, 1u);
        if (nextWidth % alignment != 0 || nextHeight % alignment != 0)
            break;
        width = nextWidth;
        height = nextHeight;
        --count;
    }
    // Without a device texture nothing is allocated, whatever the count says
    // (a description made in memory counts its mips as allocated).
    if (!HasDeviceTexture())
        mNumMipLevelsAllocated = 0;
    // Compared with the trimmed count, which may exceed the wanted one, so a request that is
    // already covered does not rebuild the texture.
    if (mNumMipLevelsAllocated >= count || mNumMipLevelsAllocated == mNumMipLevels)
        return true;
    // Grown textures are plain: scratch for system usage, else static.
    const UsageAndPool usage = ChooseUsageAndPool(
        mResourceUsage == eResourceUsage_System ? eResourceUsage_System : eResourceUsage_Static, mSurfaceFormat);
    const int32_t bytes =
        AccountedTextureBytes(mTextureLayout, RenderDevice::FromD3DFormat(format), width, height, count);
    d3d9::IDirect3DBaseTexture9* made = nullptr;
    if (!MakeDeviceTexture(*device, mTextureLayout, width, height, count, usage, format, made)) {
        if (made)
            made->Release();
        ThreadTempHeap::AddFailedGraphicsBytes(uint32_t(bytes));
        return false;
    }
    // Matched from the smallest: old level allocated-1-i becomes new level
    // count-1-i, on every face.
    if (d3d9::IDirect3DBaseTexture9* const old = mDeviceTexture.Get()) {
        // With 3 levels allocated and 5 in the new texture, old level 2 goes to new level 4 and
        // old level 0 to new level 2. New levels 0 and 1 receive nothing here and wait for their
        // data to load.
        for (uint32_t face = 0; face < uint32_t(GetFaceCount()); ++face) {
            for (uint32_t i = 0; i < mNumMipLevelsAllocated; ++i) {
                const HeldSurface from(LevelSurface(*old, mNumMipLevelsAllocated - 1 - i, face));
                const HeldSurface to(LevelSurface(*made, count - 1 - i, face));
                if (from.Get() && to.Get())
                    CopySurface(*device, to.Get(), from.Get());
            }
        }
    }
    // Must come after the copy: the old texture is borrowed from this reference, which releases it
    // here.
    mDeviceTexture.Reset(made);
    mNumMipLevelsAllocated = count;
    SetAccountedBytes(bytes);
    return true;
}

// Returns a counted reference that the caller must release, or null when the mip is out of range
// or not allocated.
d3d9::IDirect3DSurface9* K3Texture::GetSurface(uint32_t mip, uint32_t face) const {
    if (mip >= mNumMipLevels)
        return nullptr;
    // A separate surface, made for depth or attached, has one level and answers for mip 0 whatever
    // the face.
    if (d3d9::IDirect3DSurface9* const surface = mDeviceSurface.Get(); surface && mip == 0) {
        surface->AddRef();
        return surface;
    }
    d3d9::IDirect3DBaseTexture9* const texture = mDeviceTexture.Get();
    // Allocated levels are the smallest ones: mip 0 of the texture is level
    // 0 only when every mip is allocated.
    if (!texture || mip + mNumMipLevelsAllocated < mNumMipLevels)
        return nullptr;
    // With 8 mips of which 5 are allocated, mip 3 is level 3 + 5 - 8 = 0 and mip 7 is level 4. Mip
    // 2 was turned away above, since 2 + 5 is less than 8.
    return LevelSurface(*texture, mip + mNumMipLevelsAllocated - mNumMipLevels, face);
}

// Fills the record either with the device's own memory or with a temporary buffer in the requested
// format. On failure the record stays empty and nothing is left locked or allocated.
bool K3Texture::LockSurface(LockRecord& record, const LockRequest& request) {
    record = LockRecord();
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    const HeldSurface surface(GetSurface(request.mMip, request.mFace));
    const K3SurfaceFormatInfo info = GetFormatInfo(request.mFormat);
    if (!device || !surface.Get() || info.mBitsPerBlock == 0)
        return false;
    const d3d9::D3DFORMAT format = RenderDevice::ToD3DFormat(request.mFormat);
    d3d9::D3DSURFACE_DESC desc;
    surface.Get()->GetDesc(&desc);
    const K3SurfaceGeometry blocks = ::GetSurfaceGeometry(request.mFormat, desc.Width, desc.Height);
    // Direct3D does not let a default-pool texture be locked unless it is dynamic; such a surface
    // goes through the temporary buffer even when the formats match.
    const bool bLockable = desc.Pool != d3d9::D3DPOOL_DEFAULT || (desc.Usage & d3d9::D3DUSAGE_DYNAMIC) != 0;
    if (format == desc.Format && bLockable) {
        d3d9::D3DLOCKED_RECT locked;
        if (!d3d9::Succeeded(
                surface.Get()->LockRect(&locked, nullptr, request.mbWrite ? 0 : d3d9::D3DLOCK_READONLY)))
            return false;
        // The device's pitch for every format, ATI1 and ATI2 included: the
        // device reports their rows of blocks in bytes like any other.
        record.mpData = locked.pBits;
        record.mPitch = uint32_t(locked.Pitch);
    } else {
        // Converted: the caller works on unpadded rows in its format.
        const uint64_t size = uint64_t(blocks.mRowBytes) * blocks.mBlockRows;
        // Sizes beyond 32 bits are refused before the cast, which would otherwise allocate too
        // small a buffer.
        void* const buffer = size <= UINT32_MAX ? AsyncHeap::Alloc(uint32_t(size), 16) : nullptr;
        if (!buffer)
            return false;
        // Without mbRead the buffer is not filled from the surface, yet unlocking a write sends
        // the whole of it back. A write-only caller must therefore fill every row.
        if (request.mbRead &&
            !ReadSurfaceData(*device, surface.Get(), desc, buffer, blocks.mBlockRows, blocks.mRowBytes, format)) {
            AsyncHeap::Free(buffer);
            return false;
        }
        record.mpData = buffer;
        // A set mpTempBuffer is what tells UnlockSurface to write back and free instead of calling
        // UnlockRect.
        record.mpTempBuffer = buffer;
        record.mPitch = blocks.mRowBytes;
    }
    record.mFormat = request.mFormat;
    record.mMip = request.mMip;
    record.mFace = request.mFace;
    record.mSurfaceCount = 1;
    record.mBlocksAcross = blocks.mBlocksAcross;
    record.mBlockRows = blocks.mBlockRows;
    record.mBitsPerBlock = info.mBitsPerBlock;
    record.mbRead = request.mbRead;
    record.mbWrite = request.mbWrite;
    return true;
}

void K3Texture::UnlockSurface(LockRecord& record) {
    {
        // The surface is looked up again through the current mip counts, so the device texture
        // must not be grown or replaced between lock and unlock.
        const HeldSurface surface(GetSurface(record.mMip, record.mFace));
        if (record.mpTempBuffer) {
            d3d9::D3DSURFACE_DESC desc;
            if (record.mbWrite && surface.Get() && d3d9::Succeeded(surface.Get()->GetDesc(&desc)))
                WriteSurfaceData(surface.Get(), desc, record.mpTempBuffer, record.mPitch,
                                 RenderDevice::ToD3DFormat(record.mFormat));
            // Freed even when the surface is gone or the lock was read-only, so the buffer does
            // not leak.
            AsyncHeap::Free(record.mpTempBuffer);
        } else if (surface.Get()) {
            surface.Get()->UnlockRect();
        }
    }
    // The GPU never samples a level whose data is not loaded yet.
    d3d9::IDirect3DBaseTexture9* const texture = mDeviceTexture.Get();
    // SetLOD works on managed textures only, and an extended device has none.
    if (record.mbWrite && texture && !RenderDevice::IsExtendedDevice() && mNumMipLevelsAllocated > 0) {
        // Surfaces load smallest mip first with all faces of a mip together, so whole mips are
        // counted: 30 surfaces of a cube are 30 / 6 = 5 mips. With 10 levels allocated, the 5
        // largest are then skipped.
        const uint32_t loadedMips = mNumSurfacesLoaded / uint32_t(GetFaceCount());
        const uint32_t unloaded = mNumMipLevelsAllocated > loadedMips ? mNumMipLevelsAllocated - loadedMips : 0;
        // With nothing loaded the clamp stops at the smallest level, since the last valid index is
        // one below the count.
        texture->SetLOD(std::min(unloaded, mNumMipLevelsAllocated - 1));
    }
    record = LockRecord();
}

// Returns the pixels, or null with nothing locked. A texture allows one lock at a time, and each
// successful call needs an Unlock with the same record.
void* K3Texture::Lock(LockRecord& record, const LockRequest& request) {
    record = LockRecord();
    // A read of a streaming texture first brings what it still wants. On
    // the render thread every lock waits for the pending read, whose
    // completion locks surfaces itself, so the two never overlap.
    const bool bRenderThread = Thread::GetCurrentKind() == eThreadKind_Render;
    const bool bWantsMore = IsStreaming() && mNumSurfacesLoaded < GetWantedSurfaces();
    // Other threads finish the streaming themselves, while the render thread asks for everything
    // and then waits. A write from another thread does neither.
    if (request.mbRead && IsStreaming() && !bRenderThread) {
        if (bWantsMore)
            FinishStreaming();
    } else if (bRenderThread) {
        if (request.mbRead && bWantsMore)
            RequireAll();
        WaitForPendingRead();
    }
    // Tested after the streaming above, which can raise the allocated count. The range test comes
    // first so that the subtraction cannot wrap.
    if (request.mMip >= mNumMipLevels || mNumMipLevels - request.mMip > mNumMipLevelsAllocated || mbLocked)
        return nullptr;
    LockRequest own = request;
    // An unknown format asks for the texture's own format.
    if (own.mFormat == eSurface_Unknown)
        own.mFormat = mSurfaceFormat;
    if (!LockSurface(record, own))
        return nullptr;
    mbLocked = true;
    return record.mpData;
}

// A record that was never locked is just cleared, so a caller may unlock unconditionally, as
// WriteStream does for regions it found in memory.
void K3Texture::Unlock(LockRecord& record) {
    if (!mbLocked || !record.mpData) {
        record = LockRecord();
        return;
    }
    UnlockSurface(record);
    mbLocked = false;
}

// Builds the device texture from regions already read into memory, and returns true at once if
// there is one. Every region must be held and streaming must be over.
bool K3Texture::UploadHeldRegions() {
    if (HasDeviceTexture())
        return true;
    const uint32_t surfaces = GetSurfaceCount();
    if (surfaces == 0 || IsStreaming() || uint32_t(mRegionsHeld) < surfaces || mRegionHeaders.size() < surfaces ||
        mWidth > UINT16_MAX || mHeight > UINT16_MAX || mNumMipLevels > UINT16_MAX)
        return false;
    CreateParams desc;
    desc.mLayout = mTextureLayout;
    desc.mSurfaceFormat = mSurfaceFormat;
    desc.mSurfaceGamma = mSurfaceGamma;
    desc.mResourceUsage = mResourceUsage;
    desc.mCreationMode = mCreationMode;
    // The narrowing is exact, because larger sizes were refused above.
    desc.mWidth = uint16_t(mWidth);
    desc.mHeight = uint16_t(mHeight);
    desc.mMipCount = uint16_t(mNumMipLevels);
    const uint32_t frame = GetLastUsedFrame();
    // After a refusal the device is not asked again while the last used frame stays the same,
    // which spares repeated failing allocations.
    if (mbUploadRefused && mUploadRefusedFrame == frame)
        return false;
    if (!CreateDeviceObjects(desc)) {
        mbUploadRefused = true;
        mUploadRefusedFrame = frame;
        return false;
    }
    mbUploadRefused = false;
    for (uint32_t region = 0; region < surfaces; ++region) {
        const RegionStreamHeader& header = mRegionHeaders[region];
        const std::span<const uint8_t> data = GetRegionData(int32_t(region));
        LockRecord record;
        LockRequest request;
        request.mMip = uint32_t(header.mMipIndex);
        request.mFace = uint32_t(header.mFaceIndex);
        request.mbWrite = true;
        auto* const target = static_cast<uint8_t*>(Lock(record, request));
        if (!target) {
            // A half-filled texture is dropped, or the next call would see a device texture and
            // report success.
            ReleaseDeviceObjects();
            return false;
        }
        // Rows as stored (padded to the region's pitch) into rows as locked.
        const uint64_t rowBytes = (uint64_t(record.mBitsPerBlock) * record.mBlocksAcross + 7) / 8;
        const uint64_t copied = std::min<uint64_t>(rowBytes, uint64_t(std::max(header.mPitch, 0)));
        for (uint32_t row = 0; row < record.mBlockRows; ++row) {
            const uint64_t from = uint64_t(row) * uint64_t(header.mPitch);
            // When the stored data ends early the copy stops before reading past it.
            if (from + copied > data.size())
                break;
            std::memcpy(target + uint64_t(row) * record.mPitch, data.data() + from, copied);
        }
        Unlock(record);
    }
    return true;
}

// Leaves the mip counts as they are, so after this they no longer prove that anything is
// allocated; GrowMips checks for a device texture for that reason.
void K3Texture::ReleaseDeviceObjects() {
    mDeviceSurface.Reset(nullptr);
    mDeviceTexture.Reset(nullptr);
    SetAccountedBytes(0);
}

// Moves in one direction despite the name: this texture's objects are released and the other is
// left with none. Mip counts and description are not moved, so the caller must bring them in line,
// and the other must not be this same texture.
void K3Texture::SwapDeviceObjects(K3Texture& other) {
    ReleaseDeviceObjects();
    mDeviceSurface.Reset(other.mDeviceSurface.Detach());
    mDeviceTexture.Reset(other.mDeviceTexture.Detach());
    // The bytes belong to the objects: they leave the other's counters and
    // join this texture's category.
    const int32_t bytes = other.GetAccountedBytes();
    other.SetAccountedBytes(0);
    SetAccountedBytes(bytes);
}

// Wraps a surface made elsewhere and takes its description from it. The accounted bytes stay at
// zero. The caller must hold its own reference during the call, because the old objects are
// released first.
void K3Texture::AttachDeviceSurface(d3d9::IDirect3DSurface9* surface) {
    ReleaseDeviceObjects();
    if (!surface)
        return;
    surface->AddRef();
    mDeviceSurface.Reset(surface);
    d3d9::D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    mWidth = desc.Width;
    mHeight = desc.Height;
    mSurfaceFormat = RenderDevice::FromD3DFormat(desc.Format);
    mTextureLayout = eTextureLayout_2D;
    mNumMipLevels = 1;
    mNumMipLevelsAllocated = 1;
    // One mip of one face, already loaded, so no streaming is left to ask for.
    mNumSurfacesRequested = 1;
    mNumSurfacesRequired = 1;
    mNumSurfacesLoaded = 1;
    mCreationMode = kCreationAttachedSurface;
    mSurfaceGamma = eSurfaceGamma_sRGB;
    mResourceUsage = kUsageRenderTarget;
}

// Needs both the texture's own gamma setting and the global preference, so turning gamma
// correction off affects every texture.
bool K3Texture::IsReadAsSRGB() const {
    return mSurfaceGamma == eSurfaceGamma_sRGB && RenderDevice::GetRenderPrefs().mbGammaCorrect;
}

void K3Texture::BindTexture(GFXPlatformContext& context, int32_t parameter, uint32_t stage, const K3Texture* texture,
                            uint32_t samplerWord) {
    // A null texture, or one without a device texture, binds null to the stage and never asks for
    // sRGB reads.
    d3d9::IDirect3DBaseTexture9* const deviceTexture = texture ? texture->GetDeviceTexture() : nullptr;
    context.BindStageTexture(int32_t(stage), parameter, deviceTexture, samplerWord,
                             deviceTexture && texture->IsReadAsSRGB());
}
