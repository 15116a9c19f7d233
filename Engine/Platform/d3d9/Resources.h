#pragma once

// The objects a device makes besides plain surfaces: textures with their
// level surfaces, vertex and index buffers, shaders, vertex declarations and
// queries. Each keeps what a test needs to see (bytes, lock records, the
// elements it was made from). Objects are made only by the device
// (IDirect3DDevice9::Create*).

#include "Platform/d3d9/Surface.h"

#include <vector>

namespace d3d9 {

// What 2D and cube textures share: format, usage, pool and level surfaces,
// face by face (one face for a 2D texture, six for a cube), each held once
// by the texture. Level surfaces keep their rows a padded pitch apart
// (kTexturePitchAlignment), as drivers do, so callers must use the pitch a
// lock gives. A texture in the default pool locks only when made dynamic.
//
// SetLOD clamps the largest level sampled; it works on managed textures
// only (the others answer 0 and keep 0), and answers the previous value.
class IDirect3DBaseTexture9 : public DeviceObject {
public:
    uint32_t GetLevelCount() const { return mLevelCount; }
    uint32_t SetLOD(uint32_t lod);
    uint32_t GetLOD() const { return mLod; }
    D3DRESOURCETYPE GetType() const { return mType; }

    D3DFORMAT Format() const { return mFormat; }
    uint32_t Usage() const { return mUsage; }
    D3DPOOL Pool() const { return mPool; }
    uint32_t FaceCount() const { return mType == D3DRTYPE_CUBETEXTURE ? 6u : 1u; }
    // Direct access for the device, the picture and tests; null past the
    // last level or face, or once released.
    IDirect3DSurface9* Level(uint32_t level, uint32_t face = 0) const;
    // SetLOD calls that changed the value.
    uint32_t LodChanges() const { return mLodChanges; }

protected:
    IDirect3DBaseTexture9(D3DRESOURCETYPE type, D3DFORMAT format, uint32_t usage, D3DPOOL pool);
    void OnFinalRelease() override;
    // Makes every face's chain; false (nothing kept) when a level surface
    // cannot be made.
    bool MakeLevels(uint32_t width, uint32_t height, uint32_t levelCount);
    HRESULT GetLevelDesc(uint32_t level, uint32_t face, D3DSURFACE_DESC* desc) const;
    HRESULT GetLevelSurface(uint32_t level, uint32_t face, IDirect3DSurface9** surface);
    HRESULT LockLevel(uint32_t level, uint32_t face, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    HRESULT UnlockLevel(uint32_t level, uint32_t face);

private:
    friend class IDirect3DDevice9;

    const D3DRESOURCETYPE mType;
    const D3DFORMAT mFormat;
    const uint32_t mUsage;
    const D3DPOOL mPool;
    uint32_t mLevelCount = 0;
    uint32_t mLod = 0;
    uint32_t mLodChanges = 0;
    // Face-major: face f, level l at f * mLevelCount + l.
    std::vector<IDirect3DSurface9*> mLevels;
};

// The row alignment of texture level surfaces.
constexpr uint32_t kTexturePitchAlignment = 64;

// A 2D texture. GetSurfaceLevel gives the caller a reference of its own.
class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const
    {
        return IDirect3DBaseTexture9::GetLevelDesc(level, 0, desc);
    }
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) { return GetLevelSurface(level, 0, surface); }
    // Whole levels only.
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags)
    {
        return LockLevel(level, 0, locked, rect, flags);
    }
    HRESULT UnlockRect(uint32_t level) { return UnlockLevel(level, 0); }

private:
    friend class IDirect3DDevice9;
    IDirect3DTexture9(D3DFORMAT format, uint32_t usage, D3DPOOL pool);
};

// A cube texture: six square faces, D3DCUBEMAP_FACE_POSITIVE_X to
// NEGATIVE_Z, each with the same chain.
class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const
    {
        return IDirect3DBaseTexture9::GetLevelDesc(level, 0, desc);
    }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface)
    {
        return GetLevelSurface(level, face, surface);
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                     uint32_t flags)
    {
        return LockLevel(level, face, locked, rect, flags);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) { return UnlockLevel(level, face); }

private:
    friend class IDirect3DDevice9;
    IDirect3DCubeTexture9(D3DFORMAT format, uint32_t usage, D3DPOOL pool);
};

// One lock of a buffer, as asked.
struct BufferLock {
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
    uint32_t mFlags = 0;
};

// Bytes with Lock and Unlock, shared by vertex and index buffers.
//
// Lock takes an offset and a size (size 0: to the end); a range past the end
// fails. DISCARD and NOOVERWRITE are accepted on dynamic buffers only.
// DISCARD hands out a fresh store whose bytes are undefined (the stand-in
// fills them with 0xCD), so a caller that relies on old contents after a
// discard is seen. One lock at a time.
class DeviceBuffer : public DeviceObject {
public:
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();

    const uint8_t* Bytes() const { return mBytes.data(); }
    uint32_t Size() const { return mSize; }
    uint32_t Usage() const { return mUsage; }
    D3DPOOL Pool() const { return mPool; }
    bool IsLocked() const { return mbLocked; }
    const std::vector<BufferLock>& Locks() const { return mLocks; }

    // The byte DISCARD fills a fresh store with.
    static constexpr uint8_t kDiscardedByte = 0xCD;

protected:
    DeviceBuffer(ObjectKind kind, uint32_t size, uint32_t usage, D3DPOOL pool);
    void OnFinalRelease() override;

private:
    const uint32_t mSize;
    const uint32_t mUsage;
    const D3DPOOL mPool;
    bool mbLocked = false;
    std::vector<uint8_t> mBytes;
    std::vector<BufferLock> mLocks;
};

class IDirect3DVertexBuffer9 : public DeviceBuffer {
public:
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) const;

private:
    friend class IDirect3DDevice9;
    IDirect3DVertexBuffer9(uint32_t size, uint32_t usage, uint32_t fvf, D3DPOOL pool);
    const uint32_t mFvf;
};

class IDirect3DIndexBuffer9 : public DeviceBuffer {
public:
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) const;
    D3DFORMAT Format() const { return mFormat; }

private:
    friend class IDirect3DDevice9;
    IDirect3DIndexBuffer9(uint32_t size, uint32_t usage, D3DFORMAT format, D3DPOOL pool);
    const D3DFORMAT mFormat;
};

// A shader keeps the bytes it was made from; the stand-in runs none of them
// (the picture reads what it understands, see the draw observer).
class ShaderObject : public DeviceObject {
public:
    // With null data: the size in *size. Otherwise *size is the room at data;
    // too little room fails.
    HRESULT GetFunction(void* data, uint32_t* size) const;
    const std::vector<uint8_t>& Bytecode() const { return mBytecode; }

protected:
    ShaderObject(ObjectKind kind, const void* bytecode, uint32_t byteSize);
    void OnFinalRelease() override;

private:
    std::vector<uint8_t> mBytecode;
};

class IDirect3DVertexShader9 : public ShaderObject {
private:
    friend class IDirect3DDevice9;
    IDirect3DVertexShader9(const void* bytecode, uint32_t byteSize);
};

class IDirect3DPixelShader9 : public ShaderObject {
private:
    friend class IDirect3DDevice9;
    IDirect3DPixelShader9(const void* bytecode, uint32_t byteSize);
};

class IDirect3DVertexDeclaration9 : public DeviceObject {
public:
    // With null elements: *count = the elements with the end marker.
    // Otherwise *count is the room at elements (in elements); the elements and
    // the end marker are written and *count set to their number; too little
    // room fails and writes nothing.
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count) const;
    // The elements without the end marker.
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return mElements; }

private:
    friend class IDirect3DDevice9;
    explicit IDirect3DVertexDeclaration9(std::vector<D3DVERTEXELEMENT9> elements);
    void OnFinalRelease() override;

    std::vector<D3DVERTEXELEMENT9> mElements;
};

// An event query. Issue(END) marks the point; GetData answers S_FALSE while
// the device's injected delay lasts (or while queries are held) and S_OK
// after, writing TRUE when given 4 bytes. A query never issued answers S_OK.
// On a lost device GetData answers D3DERR_DEVICELOST.
class IDirect3DQuery9 : public DeviceObject {
public:
    D3DQUERYTYPE GetType() const { return mType; }
    uint32_t GetDataSize() const { return sizeof(BOOL); }
    HRESULT Issue(uint32_t flags);
    HRESULT GetData(void* data, uint32_t size, uint32_t flags);

    uint32_t IssueCount() const { return mIssues.load(); }
    uint32_t PollCount() const { return mPolls.load(); }

private:
    friend class IDirect3DDevice9;
    explicit IDirect3DQuery9(D3DQUERYTYPE type);

    const D3DQUERYTYPE mType;
    std::atomic<uint32_t> mIssues{0};
    std::atomic<uint32_t> mPolls{0};
    // Polls left that answer S_FALSE for the last issue.
    std::atomic<uint32_t> mPendingPolls{0};
};

} // namespace d3d9
