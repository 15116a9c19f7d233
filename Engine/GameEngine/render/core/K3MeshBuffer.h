#pragma once

// A vertex or index buffer of a mesh: element count and stride, how the
// device buffer is used, an optional CPU copy that writers fill, and the
// device buffer itself (GFXPlatformContext). Counted like every GPU object
// (Ptr<K3MeshBuffer>); the device buffer goes with the deferred deletion.
//
// Writers fill the CPU copy on the thread building a frame; the upload to
// the device runs on the thread holding the device (the frame's upload
// queue), or at start-up on the main thread before any frame exists.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/JobOwner.h"
#include "GameEngine/render/core/K3GFXResource.h"

#include <cstdint>
#include <utility>

// The job owner holds the job that makes the device buffer from pending
// data; readers of the CPU copy wait for it first.
class K3MeshBuffer : public K3GFXResource, public JobOwnerBase {
public:
    static constexpr uint32_t kCPUDataAlignment = 32;

    K3MeshBuffer() = default;
    ~K3MeshBuffer() override;

    // A buffer of `count` indices, 16-bit (format 0) or 32-bit (1); no
    // device buffer until the first upload.
    static K3MeshBuffer* CreateIndexBuffer(uint32_t count, int32_t indexFormat, int32_t usage);

    bool IsIndexBuffer() const { return mIndexFormat >= 0; }
    // In 64 bits: a count and stride may multiply past 32.
    uint64_t GetByteSize() const { return uint64_t(mCount) * mStride; }

    // The CPU copy of mCount x mStride bytes, made on demand and kept over
    // count changes (contents up to the old size stay); null when the
    // memory cannot be had or the size passes 32 bits. Asking for it marks it to be uploaded.
    void* GetCPUData();
    bool HasPendingCPUData() const { return mbCPUDataPending; }

    // Writes `count` elements to the device buffer: in place when it exists,
    // is not static and is large enough, else into a new device buffer of
    // at least mCount elements made with them. False when the device
    // buffer cannot be made (the bytes lacked are recorded as a graphics
    // shortfall) or nothing can be written.
    bool Upload(uint32_t count, const void* data);
    // Uploads the CPU copy when it was asked for since the last upload.
    bool UploadPending();
    // size bytes at a byte offset of the existing device buffer.
    bool Update(const void* data, uint32_t size, uint32_t offset) override;

    GFXPlatformBuffer* GetPlatformBuffer() const { return mpBuffer; }

    // The CPU copy when there is one holding all mCount elements; unlike
    // GetCPUData it neither makes one nor marks it for upload.
    const void* GetHeldCPUData() const {
        return mpCPUData && mCPUDataSize >= uint64_t(mCount) * mStride ? mpCPUData : nullptr;
    }
    // The bytes a read left for the device buffer, until it is made.
    const Ptr<DataStream>& GetPendingData() const { return mpPendingData; }
    void SetPendingData(Ptr<DataStream> data) { mpPendingData = std::move(data); }
    // Reads the pending data asynchronously and makes the device buffer from
    // it in a job on the device thread, recorded in this buffer's owner. The
    // pending data goes once the buffer is made and stays for a retry when
    // the read (2) or the creation (3) failed. Empty when there is no
    // pending data or no scheduler.
    JobHandleBase CreateLoadJob();

    // The memory kind the device buffer counts under; eGFXKind_Unknown lets
    // the usage decide.
    int32_t mResourceUsage = eGFXKind_Unknown;
    int32_t mBufferUsage = eGFXUsage_Static;
    // -1 for vertex buffers, else 0 (16-bit) or 1 (32-bit).
    int32_t mIndexFormat = -1;
    uint32_t mCount = 0;
    uint32_t mStride = 0;

protected:
    void ReleaseResources() override;

private:
    void ReleasePlatformBuffer();

    GFXPlatformBuffer* mpBuffer = nullptr;
    Ptr<DataStream> mpPendingData;
    void* mpCPUData = nullptr;
    uint32_t mCPUDataSize = 0;
    bool mbCPUDataPending = false;
};

// Counted references to GPU objects (Ptr).
inline void PtrModifyRefCount(K3GFXResource* resource, int32_t delta) {
    resource->ModifyRefCount(delta);
}
