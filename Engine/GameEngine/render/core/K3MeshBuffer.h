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
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/JobOwner.h"
#include "GameEngine/render/core/K3GFXResource.h"

#include <atomic>
#include <cstdint>
#include <utility>

class MetaClassDescription;
class MetaStream;
struct MetaObjectOperations;
template <class T>
struct MetaClassBuilder;

// The job owner holds the job that makes the device buffer from pending
// data; readers of the CPU copy wait for it first.
class K3MeshBuffer : public K3GFXResource, public JobOwnerBase {
public:
    static constexpr uint32_t kCPUDataAlignment = 32;

    // A buffer of no type (mBufferUsage 0), no elements and index format -1.
    K3MeshBuffer() = default;
    ~K3MeshBuffer() override;

    // A vertex buffer of `count` elements of `stride` bytes, used as
    // resourceUsage says (GFXBufferUsage); no data and no device buffer
    // until the first SetData.
    static K3MeshBuffer* CreateVertexBuffer(uint32_t count, uint32_t stride, int32_t resourceUsage);
    // A buffer of `count` indices, 16-bit (format 0) or 32-bit (1).
    static K3MeshBuffer* CreateIndexBuffer(uint32_t count, int32_t indexFormat, int32_t resourceUsage);
    // Whether writing newCount elements to a buffer holding currentCount
    // needs a new device buffer: always for a static one, else when it
    // grows. The frame's buffer-update queue asks.
    static bool NeedsRecreate(int32_t resourceUsage, uint32_t currentCount, uint32_t newCount) {
        return resourceUsage == eGFXUsage_Static || newCount > currentCount;
    }

    bool IsIndexBuffer() const { return mIndexFormat >= 0; }
    // The bytes the device accounts for the device buffer, else mCount x
    // mStride (in 64 bits: a count and stride may multiply past 32). Any
    // thread may ask.
    uint64_t GetByteSize() const;

    // The CPU copy of mCount x mStride bytes, made on demand and kept over
    // count changes (contents up to the old size stay); null when the
    // memory cannot be had or the size passes 32 bits. Asking for it marks it to be uploaded.
    void* GetCPUData();
    bool HasPendingCPUData() const { return mbCPUDataPending; }

    // Makes the device buffer hold `count` elements from data: in place
    // when it exists, is not static and is large enough, else in a new
    // device buffer (of at least mCount elements unless static) that
    // replaces the old one. False when nothing can be written or the new
    // device buffer cannot be made; the buffer then has none (the bytes
    // lacked are recorded as a graphics shortfall).
    bool SetData(uint32_t count, const void* data);
    // SetData with the CPU copy when it was asked for since the last
    // upload; true when there is nothing to upload.
    bool UploadCPUData();
    // size bytes at a byte offset of the existing device buffer.
    bool Update(const void* data, uint32_t size, uint32_t offset) override;

    GFXPlatformBuffer* GetPlatformBuffer() const { return mpBuffer; }
    // Counts the device buffer's changes: whole writes in the low 32 bits,
    // losses (a failed write, a partial update, the device buffer going) in
    // the high 32 bits. Any thread may ask.
    static constexpr uint64_t kContentsLost = uint64_t(1) << 32;
    uint64_t GetContentsStamp() const { return mContentsStamp.load(std::memory_order_acquire); }
    // The kind the device buffer's memory counts under.
    int32_t GetMemoryKind() const;

    // The CPU copy when there is one holding all mCount elements; unlike
    // GetCPUData it neither makes one nor marks it for upload.
    const void* GetHeldCPUData() const {
        return mpCPUData && mCPUDataSize >= uint64_t(mCount) * mStride ? mpCPUData : nullptr;
    }
    // Copies the mCount x mStride bytes the buffer holds into out (size
    // bytes): its CPU copy, else the bytes a read left pending, else the
    // device buffer's, once its load job is over.
    enum class HeldBytes { eNone, eCopied, eUnreadable };
    HeldBytes CopyHeldBytes(void* out, uint32_t size);
    // Whether CopyHeldBytes has bytes to copy (after the load job is over):
    // a buffer read without them holds none, whatever its count says.
    bool HoldsBytes();
    // The bytes a read left for the device buffer, until it is made.
    const Ptr<DataStream>& GetPendingData() const { return mpPendingData; }
    void SetPendingData(Ptr<DataStream> data) { mpPendingData = std::move(data); }
    // Reads the pending data asynchronously and makes the device buffer from
    // it in a job on the device thread, recorded in this buffer's owner. The
    // pending data goes once the buffer is made and stays for a retry when
    // the read (2) or the creation (3) failed. Empty when there is no
    // pending data or no scheduler.
    JobHandleBase CreateLoadJob();

    // The five fields, with the bytes it holds (CopyHeldBytes) in the
    // asynchronous section on writing and kept as pending data on reading
    // (the vertex state's stream holds its buffers so). A buffer holding no
    // bytes writes its fields only; one whose bytes cannot be read is
    // refused with a message. A read whose fields do not make a vertex or
    // index buffer, or whose bytes the section lacks, is refused with a
    // message and leaves the buffer as it was.
    int32_t Serialize(MetaStream& stream);

    // GFXBufferUsage: 0 made anew on every change, 1 rewritten in place, 2
    // rewritten in place with a discarding lock.
    int32_t mResourceUsage = eGFXUsage_Static;
    // GFXBufferType: 1 vertex, 2 index, 4 plain memory block; 0 until set.
    int32_t mBufferUsage = 0;
    // -1 for vertex buffers, else 0 (16-bit) or 1 (32-bit).
    int32_t mIndexFormat = -1;
    uint32_t mCount = 0;
    uint32_t mStride = 0;

protected:
    void ReleaseResources() override;

private:
    GFXPlatformBufferDesc MakePlatformDesc(uint32_t size) const;
    // SetData without the stamp.
    bool WriteData(uint32_t count, const void* data);
    void ReleasePlatformBuffer();

    GFXPlatformBuffer* mpBuffer = nullptr;
    // The device buffer's accounted bytes, kept beside it for threads that
    // measure the buffer while the device thread makes or drops it.
    std::atomic<int32_t> mDeviceBytes{0};
    std::atomic<uint64_t> mContentsStamp{0};
    Ptr<DataStream> mpPendingData;
    void* mpCPUData = nullptr;
    uint32_t mCPUDataSize = 0;
    bool mbCPUDataPending = false;
};

ENGINE_CLASS_TYPE_NAME(K3MeshBuffer);

// mResourceUsage, mBufferUsage, mIndexFormat (enumerations), mCount,
// mStride and the buffer's own serialise operation. Buffers are made by
// the engine only: no object operations.
template <>
struct MetaClassBuilder<K3MeshBuffer> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
