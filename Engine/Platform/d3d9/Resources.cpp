/*
 * Implements the sizes, contents and lifetimes of the device's textures, buffers, shaders, vertex
 * declarations and queries. A texture builds its level surfaces once, face by face, and level
 * calls find the surface through Level before handing the work to it. Buffers, shaders and
 * declarations own their bytes or elements in vectors, which the final release empties. Locks,
 * SetLOD and the query calls take the DeviceLock first, while descriptions and content reads do
 * not. A query's Issue loads a countdown that later GetData calls use up.
 */
#include "Platform/d3d9/Resources.h"

#include "Platform/d3d9/DeviceShared.h"

#include <algorithm>
#include <cstring>

namespace d3d9 {

// Bytes one vertex element of this type takes. A type not listed gives 0, which no listed type
// does.
uint32_t DeclTypeBytes(uint8_t type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
    }
}

// --- Textures ---

IDirect3DBaseTexture9::IDirect3DBaseTexture9(D3DRESOURCETYPE type, D3DFORMAT format, uint32_t usage, D3DPOOL pool)
    : DeviceObject(ObjectKind::Texture), mType(type), mFormat(format), mUsage(usage), mPool(pool)
{
}

IDirect3DTexture9::IDirect3DTexture9(D3DFORMAT format, uint32_t usage, D3DPOOL pool)
    : IDirect3DBaseTexture9(D3DRTYPE_TEXTURE, format, usage, pool)
{
}

IDirect3DCubeTexture9::IDirect3DCubeTexture9(D3DFORMAT format, uint32_t usage, D3DPOOL pool)
    : IDirect3DBaseTexture9(D3DRTYPE_CUBETEXTURE, format, usage, pool)
{
}

// Each side halves per level and stops at 1: a 256 by 64 chain has 4 by 1 at level 6 and 1 by 1 at
// level 8. The shift is on 32-bit values, so levelCount must not exceed 32.
bool IDirect3DBaseTexture9::MakeLevels(uint32_t width, uint32_t height, uint32_t levelCount)
{
    for (uint32_t face = 0; face < FaceCount(); ++face) {
        for (uint32_t level = 0; level < levelCount; ++level) {
            D3DSURFACE_DESC desc;
            desc.Format = mFormat;
            desc.Usage = mUsage;
            desc.Pool = mPool;
            desc.Width = std::max(width >> level, 1u);
            desc.Height = std::max(height >> level, 1u);
            IDirect3DSurface9* const surface = IDirect3DSurface9::CreateTextureLevel(desc, kTexturePitchAlignment);
            if (!surface) {
                // Gives back the surfaces made so far, on earlier faces too, so a failed chain
                // leaves the texture empty.
                OnFinalRelease();
                return false;
            }
            mLevels.push_back(surface);
        }
    }
    // Set only once every face is complete; until then Level finds no level in range and answers
    // null.
    mLevelCount = levelCount;
    return true;
}

// Drops the texture's one reference to each level; a surface handed out by GetLevelSurface still
// has its caller's reference. The zero count makes later level lookups answer null.
void IDirect3DBaseTexture9::OnFinalRelease()
{
    for (IDirect3DSurface9* level : mLevels)
        level->Release();
    mLevels.clear();
    mLevelCount = 0;
}

IDirect3DSurface9* IDirect3DBaseTexture9::Level(uint32_t level, uint32_t face) const
{
    // With 4 levels, face 2 level 1 is entry 9. The level needs its own check: level 5 of face 0
    // would otherwise land on level 1 of face 1.
    return level < mLevelCount && face < FaceCount() ? mLevels[face * mLevelCount + level] : nullptr;
}

uint32_t IDirect3DBaseTexture9::SetLOD(uint32_t lod)
{
    const DeviceLock lock(Device());
    if (mPool != D3DPOOL_MANAGED)
        return 0;
    const uint32_t previous = mLod;
    // The zero case keeps mLevelCount - 1 from wrapping once the levels are gone. The change count
    // compares the clamped value: with 4 levels and a LOD of 3, asking for 9 changes nothing and
    // answers 3.
    const uint32_t clamped = mLevelCount == 0 ? 0 : std::min(lod, mLevelCount - 1);
    if (clamped != mLod)
        ++mLodChanges;
    mLod = clamped;
    return previous;
}

HRESULT IDirect3DBaseTexture9::GetLevelDesc(uint32_t level, uint32_t face, D3DSURFACE_DESC* desc) const
{
    IDirect3DSurface9* const surface = Level(level, face);
    return surface ? surface->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DBaseTexture9::GetLevelSurface(uint32_t level, uint32_t face, IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = Level(level, face);
    // On this failure the caller's pointer has already been set to null.
    if (!*surface)
        return D3DERR_INVALIDCALL;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DBaseTexture9::LockLevel(uint32_t level, uint32_t face, D3DLOCKED_RECT* locked, const RECT* rect,
                                         uint32_t flags)
{
    const DeviceLock lock(Device());
    IDirect3DSurface9* const surface = Level(level, face);
    return surface ? surface->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DBaseTexture9::UnlockLevel(uint32_t level, uint32_t face)
{
    const DeviceLock lock(Device());
    IDirect3DSurface9* const surface = Level(level, face);
    return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

// --- Buffers ---

DeviceBuffer::DeviceBuffer(ObjectKind kind, uint32_t size, uint32_t usage, D3DPOOL pool)
    : DeviceObject(kind), mSize(size), mUsage(usage), mPool(pool), mBytes(size, 0)
{
}

void DeviceBuffer::OnFinalRelease()
{
    // Swapping with an empty vector frees the memory, which clear() need not do. mSize keeps its
    // value, so Lock has to refuse a released buffer by itself.
    std::vector<uint8_t>().swap(mBytes);
    std::vector<BufferLock>().swap(mLocks);
}

HRESULT DeviceBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    const DeviceLock lock(Device());
    // These refusals leave *data untouched; the later ones leave it null.
    if (!data || mbLocked || IsReleased())
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    // In a 100-byte buffer, offset 40 with size 0 gives 60 bytes. Offset 120 gives 0 here instead
    // of a wrapped difference, and the range check then refuses it.
    const uint32_t length = size == 0 ? (offset <= mSize ? mSize - offset : 0) : size;
    // Compared in 64 bits: an offset past the end fails instead of wrapping.
    if (offset > mSize || static_cast<uint64_t>(offset) + length > mSize)
        return D3DERR_INVALIDCALL;
    const bool dynamic = (mUsage & D3DUSAGE_DYNAMIC) != 0;
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !dynamic)
        return D3DERR_INVALIDCALL;
    // Runs after every check, so a refused lock keeps the old contents. The whole buffer is
    // filled, not just the range asked for.
    if (flags & D3DLOCK_DISCARD)
        std::fill(mBytes.begin(), mBytes.end(), kDiscardedByte);
    mbLocked = true;
    // Keeps the size as passed, so a lock to the end is recorded as 0. Records pile up until the
    // final release.
    mLocks.push_back({offset, size, flags});
    *data = mBytes.data() + offset;
    return D3D_OK;
}

HRESULT DeviceBuffer::Unlock()
{
    const DeviceLock lock(Device());
    if (!mbLocked)
        return D3DERR_INVALIDCALL;
    mbLocked = false;
    return D3D_OK;
}

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(uint32_t size, uint32_t usage, uint32_t fvf, D3DPOOL pool)
    : DeviceBuffer(ObjectKind::VertexBuffer, size, usage, pool), mFvf(fvf)
{
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = D3DFMT_UNKNOWN;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = Usage();
    desc->Pool = Pool();
    desc->Size = Size();
    desc->FVF = mFvf;
    return D3D_OK;
}

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(uint32_t size, uint32_t usage, D3DFORMAT format, D3DPOOL pool)
    : DeviceBuffer(ObjectKind::IndexBuffer, size, usage, pool), mFormat(format)
{
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = mFormat;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = Usage();
    desc->Pool = Pool();
    desc->Size = Size();
    return D3D_OK;
}

// --- Shaders ---

ShaderObject::ShaderObject(ObjectKind kind, const void* bytecode, uint32_t byteSize)
    : DeviceObject(kind), mBytecode(static_cast<const uint8_t*>(bytecode),
                                    static_cast<const uint8_t*>(bytecode) + byteSize)
{
}

void ShaderObject::OnFinalRelease() { std::vector<uint8_t>().swap(mBytecode); }

// For a 120-byte shader, null data sets *size to 120, room for 100 fails with *size still 100, and
// room for 200 copies 120 bytes and sets *size to 120.
HRESULT ShaderObject::GetFunction(void* data, uint32_t* size) const
{
    if (!size)
        return D3DERR_INVALIDCALL;
    const uint32_t held = static_cast<uint32_t>(mBytecode.size());
    if (!data) {
        *size = held;
        return D3D_OK;
    }
    if (*size < held)
        return D3DERR_INVALIDCALL;
    std::memcpy(data, mBytecode.data(), held);
    *size = held;
    return D3D_OK;
}

IDirect3DVertexShader9::IDirect3DVertexShader9(const void* bytecode, uint32_t byteSize)
    : ShaderObject(ObjectKind::VertexShader, bytecode, byteSize)
{
}

IDirect3DPixelShader9::IDirect3DPixelShader9(const void* bytecode, uint32_t byteSize)
    : ShaderObject(ObjectKind::PixelShader, bytecode, byteSize)
{
}

// --- Declarations ---

IDirect3DVertexDeclaration9::IDirect3DVertexDeclaration9(std::vector<D3DVERTEXELEMENT9> elements)
    : DeviceObject(ObjectKind::VertexDeclaration), mElements(std::move(elements))
{
}

void IDirect3DVertexDeclaration9::OnFinalRelease() { std::vector<D3DVERTEXELEMENT9>().swap(mElements); }

HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count) const
{
    if (!count)
        return D3DERR_INVALIDCALL;
    // One more than the stored elements, for the end marker: 3 elements need room for 4.
    const uint32_t needed = static_cast<uint32_t>(mElements.size()) + 1;
    if (!elements) {
        *count = needed;
        return D3D_OK;
    }
    if (*count < needed)
        return D3DERR_INVALIDCALL;
    std::copy(mElements.begin(), mElements.end(), elements);
    elements[needed - 1] = D3DDECL_END;
    *count = needed;
    return D3D_OK;
}

// --- Queries ---

IDirect3DQuery9::IDirect3DQuery9(D3DQUERYTYPE type) : DeviceObject(ObjectKind::Query), mType(type) {}

// Only END by itself is accepted. Issuing again reloads the countdown, so a wait still under way
// starts over.
HRESULT IDirect3DQuery9::Issue(uint32_t flags)
{
    const DeviceLock lock(Device());
    if (flags != D3DISSUE_END || IsReleased())
        return D3DERR_INVALIDCALL;
    ++mIssues;
    mPendingPolls.store(Device() ? Device()->QueryDelay() : 0);
    return D3D_OK;
}

HRESULT IDirect3DQuery9::GetData(void* data, uint32_t size, uint32_t flags)
{
    const DeviceLock lock(Device());
    // Null data must come with size 0, and a buffer larger than a BOOL is fine. Calls refused here
    // are not counted as polls, while those on a lost device are.
    if ((data && size < GetDataSize()) || (!data && size != 0) || (flags & ~D3DGETDATA_FLUSH) || IsReleased())
        return D3DERR_INVALIDCALL;
    ++mPolls;
    const std::shared_ptr<DeviceShared>& device = Device();
    if (device && device->mbLost.load())
        return D3DERR_DEVICELOST;
    if (mIssues.load() != 0) {
        // Checked before the countdown, so polls made while queries are held do not use it up.
        if (device && device->AreQueriesHeld())
            return S_FALSE;
        uint32_t pending = mPendingPolls.load();
        // With a delay of 2, two polls answer S_FALSE and the third S_OK. A failed exchange
        // reloads `pending` and tries again, so each waiting poll takes exactly one and the count
        // cannot pass below zero.
        while (pending > 0)
            if (mPendingPolls.compare_exchange_weak(pending, pending - 1))
                return S_FALSE;
    }
    // Reached only when the query is done; a poll that answers S_FALSE leaves data as it was.
    if (data) {
        const BOOL done = 1;
        std::memcpy(data, &done, sizeof(done));
    }
    return S_OK;
}

} // namespace d3d9
