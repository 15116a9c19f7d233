#pragma once

// The objects a device makes besides plain surfaces: textures with their
// level surfaces, vertex and index buffers, shaders, vertex declarations and
// queries. Each keeps what a test needs to see (bytes, lock records, the
// elements it was made from). Objects are made only by the device
// (IDirect3DDevice9::Create*).

#include "Platform/d3d9/Surface.h"

#include <vector>

namespace d3d9 {

// A 2D texture: a chain of level surfaces, each held once by the texture.
// GetSurfaceLevel gives the caller a reference of its own on the level.
class IDirect3DTexture9 : public DeviceObject {
public:
    uint32_t GetLevelCount() const { return static_cast<uint32_t>(mLevels.size()); }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const;
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface);
    // Whole levels only; not for default-pool textures unless dynamic.
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    HRESULT UnlockRect(uint32_t level);

    // Direct access for the device, the picture and tests; null past the
    // last level or once released.
    IDirect3DSurface9* Level(uint32_t level) const;
    D3DFORMAT Format() const { return mFormat; }
    uint32_t Usage() const { return mUsage; }
    D3DPOOL Pool() const { return mPool; }

private:
    friend class IDirect3DDevice9;
    IDirect3DTexture9(D3DFORMAT format, uint32_t usage, D3DPOOL pool);
    void OnFinalRelease() override;

    const D3DFORMAT mFormat;
    const uint32_t mUsage;
    const D3DPOOL mPool;
    std::vector<IDirect3DSurface9*> mLevels;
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
