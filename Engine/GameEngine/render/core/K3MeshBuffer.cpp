#include "GameEngine/render/core/K3MeshBuffer.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <algorithm>
#include <cstring>

K3MeshBuffer::~K3MeshBuffer() {
    // A load job still running writes into this buffer.
    Wait();
    ReleasePlatformBuffer();
    if (mpCPUData)
        EngineHeap::Free(mpCPUData);
}

K3MeshBuffer* K3MeshBuffer::CreateVertexBuffer(uint32_t count, uint32_t stride, int32_t resourceUsage) {
    K3MeshBuffer* const buffer = new K3MeshBuffer;
    if (!buffer)
        return nullptr;
    buffer->mResourceUsage = resourceUsage;
    buffer->mBufferUsage = eGFXBuffer_Vertex;
    buffer->mCount = count;
    buffer->mStride = stride;
    return buffer;
}

K3MeshBuffer* K3MeshBuffer::CreateIndexBuffer(uint32_t count, int32_t indexFormat, int32_t resourceUsage) {
    K3MeshBuffer* const buffer = new K3MeshBuffer;
    if (!buffer)
        return nullptr;
    buffer->mResourceUsage = resourceUsage;
    buffer->mBufferUsage = eGFXBuffer_Index;
    buffer->mIndexFormat = indexFormat == 1 ? 1 : 0;
    buffer->mStride = GFXPlatformContext::GetIndexSize(buffer->mIndexFormat);
    buffer->mCount = count;
    return buffer;
}

uint64_t K3MeshBuffer::GetByteSize() const {
    const int32_t deviceBytes = mDeviceBytes.load(std::memory_order_acquire);
    return deviceBytes > 0 ? uint64_t(deviceBytes) : uint64_t(mCount) * mStride;
}

void* K3MeshBuffer::GetCPUData() {
    const uint64_t wideSize = uint64_t(mCount) * mStride;
    if (wideSize == 0 || wideSize > UINT32_MAX)
        return nullptr;
    const uint32_t size = uint32_t(wideSize);
    if (!mpCPUData || mCPUDataSize < size) {
        void* const data = EngineHeap::AllocTagged(eMeshAlloc, size, kCPUDataAlignment);
        if (!data)
            return nullptr;
        if (mpCPUData) {
            std::memcpy(data, mpCPUData, mCPUDataSize);
            EngineHeap::Free(mpCPUData);
        }
        mpCPUData = data;
        mCPUDataSize = size;
    }
    mbCPUDataPending = true;
    return mpCPUData;
}

GFXPlatformBufferDesc K3MeshBuffer::MakePlatformDesc(uint32_t size) const {
    GFXPlatformBufferDesc desc;
    desc.mUsage = mResourceUsage;
    desc.mIndexFormat = std::max(mIndexFormat, 0);
    // A buffer whose type was never set is typed by its index format.
    if (mBufferUsage == eGFXBuffer_Vertex || mBufferUsage == eGFXBuffer_Index ||
        mBufferUsage == eGFXBuffer_SystemMemory)
        desc.mBufferType = mBufferUsage;
    else
        desc.mBufferType = IsIndexBuffer() ? eGFXBuffer_Index : eGFXBuffer_Vertex;
    desc.mSize = size;
    return desc;
}

int32_t K3MeshBuffer::GetMemoryKind() const {
    return GetGFXBufferKind(MakePlatformDesc(0));
}

bool K3MeshBuffer::SetData(uint32_t count, const void* data) {
    const bool bWritten = WriteData(count, data);
    mContentsStamp.fetch_add(bWritten ? 1 : kContentsLost, std::memory_order_release);
    return bWritten;
}

bool K3MeshBuffer::WriteData(uint32_t count, const void* data) {
    GFXPlatformContext* const context = GetGFXPlatformContext();
    // Sized in 64 bits: a count and stride whose product wraps make nothing.
    const uint64_t wideSize = uint64_t(count) * mStride;
    if (!context || !data || wideSize == 0 || wideSize > UINT32_MAX ||
        uint64_t(std::max(count, mCount)) * mStride > UINT32_MAX)
        return false;
    const uint32_t size = uint32_t(wideSize);
    if (mpBuffer && mResourceUsage != eGFXUsage_Static && mpBuffer->mSize >= size)
        return context->UpdateBuffer(mpBuffer, data, size, 0);

    // The old contents go whatever happens: a failed creation leaves no
    // device buffer rather than one with stale data.
    ReleasePlatformBuffer();
    // A static buffer is made with exactly its contents; others with room
    // for the whole count, so later writes go in place.
    const uint32_t capacity = mResourceUsage == eGFXUsage_Static ? size : std::max(count, mCount) * mStride;
    GFXPlatformBufferDesc desc = MakePlatformDesc(capacity);
    desc.mpInitialData = capacity == size ? data : nullptr;
    GFXPlatformBuffer* const buffer = context->CreateBuffer(desc);
    if (!buffer) {
        ThreadTempHeap::AddFailedGraphicsBytes(capacity);
        return false;
    }
    if (!desc.mpInitialData && !context->UpdateBuffer(buffer, data, size, 0)) {
        context->ReleaseBuffer(buffer);
        return false;
    }
    mpBuffer = buffer;
    mDeviceBytes.store(GetGFXObjectSize(buffer), std::memory_order_release);
    return true;
}

bool K3MeshBuffer::HoldsBytes() {
    if (GetHeldCPUData())
        return true;
    Wait();
    return mpPendingData || mpBuffer;
}

K3MeshBuffer::HeldBytes K3MeshBuffer::CopyHeldBytes(void* out, uint32_t size) {
    if (!out || uint64_t(mCount) * mStride != size)
        return HeldBytes::eUnreadable;
    if (const void* const held = GetHeldCPUData()) {
        std::memcpy(out, held, size);
        return HeldBytes::eCopied;
    }
    // The load job reads the pending data and makes the device buffer.
    Wait();
    bool bRead = false;
    if (mpPendingData)
        bRead = DataStreamCursor(mpPendingData).ReadExact(out, size);
    else if (mpBuffer)
        bRead = GFXPlatformContext::ReadBuffer(mpBuffer, out, size);
    else
        return HeldBytes::eNone;
    return bRead ? HeldBytes::eCopied : HeldBytes::eUnreadable;
}

bool K3MeshBuffer::UploadCPUData() {
    if (!mbCPUDataPending)
        return true;
    if (!SetData(mCount, mpCPUData))
        return false;
    mbCPUDataPending = false;
    return true;
}

bool K3MeshBuffer::Update(const void* data, uint32_t size, uint32_t offset) {
    GFXPlatformContext* const context = GetGFXPlatformContext();
    mContentsStamp.fetch_add(kContentsLost, std::memory_order_release);
    return context && mpBuffer && context->UpdateBuffer(mpBuffer, data, size, offset);
}

void K3MeshBuffer::ReleasePlatformBuffer() {
    if (!mpBuffer)
        return;
    if (GFXPlatformContext* const context = GetGFXPlatformContext())
        context->ReleaseBuffer(mpBuffer);
    else
        GFXPlatformContext::ReleaseOrphanBuffer(mpBuffer);
    mpBuffer = nullptr;
    mDeviceBytes.store(0, std::memory_order_release);
    mContentsStamp.fetch_add(kContentsLost, std::memory_order_release);
}

void K3MeshBuffer::ReleaseResources() {
    Wait();
    ReleasePlatformBuffer();
}

namespace {

// Makes a buffer's device buffer from the bytes its dependency read, on
// the device thread. The buffer is not counted: it holds this job in its
// owner (a counted reference would be a cycle) and waits for it before it
// goes.
class K3MeshBufferCreateJob final : public Job {
public:
    static constexpr int32_t kQueue = 1;
    static constexpr uint32_t kFlags = Job::kFlagDevice | Job::kFlagStoreDependencies;

    explicit K3MeshBufferCreateJob(K3MeshBuffer* buffer) : Job(kQueue, 0, 0, kFlags), mpBuffer(buffer) {}

    Job* Run(JobWorker*) override {
        mResult = RunCreation();
        // Kept on failure for the retry's new read.
        if (mResult == eJobResult_Success)
            mpBuffer->SetPendingData(nullptr);
        return nullptr;
    }

private:
    int32_t RunCreation() {
        if (mDependencies.IsEmpty())
            return eJobResult_Failed;
        if (const int32_t result = mDependencies.GetResult(); result != eJobResult_Success)
            return result;
        const auto* const read = static_cast<const DataStreamOp*>(mDependencies.GetSingleOutput());
        const uint64_t size = uint64_t(mpBuffer->mCount) * mpBuffer->mStride;
        if (!read || !read->mpBuffer || read->mCompleted != size)
            return eJobResult_Failed;
        GFXPlatformContext* const context = GetGFXPlatformContext();
        if (!context)
            return eJobResult_OutOfMemory;
        context->BeginCreationJob();
        const bool bMade = mpBuffer->SetData(mpBuffer->mCount, read->mpBuffer);
        context->EndCreationJob();
        return bMade ? eJobResult_Success : eJobResult_OutOfMemory;
    }

    K3MeshBuffer* mpBuffer;
};

} // namespace

JobHandleBase K3MeshBuffer::CreateLoadJob() {
    JobScheduler* const scheduler = JobScheduler::Get();
    if (!scheduler || !mpPendingData)
        return JobHandleBase();
    DataStreamOp read;
    read.mOffset = 0;
    // The stream refuses buffers past 32 bits; the read size may not wrap.
    const uint64_t size = uint64_t(mCount) * mStride;
    read.mSize = size <= UINT32_MAX ? uint32_t(size) : 0;
    JobHandle<DataStreamOp> readJob;
    if (read.mSize > 0)
        mpPendingData->AsyncRead(readJob, read);
    auto* const job = new K3MeshBufferCreateJob(this);
    if (!job)
        return JobHandleBase();
    // An empty read handle leaves the job without a dependency: it fails
    // and the data stays for a retry.
    if (readJob.IsEmpty())
        scheduler->Submit(job);
    else
        scheduler->SubmitWithDependencies(job, readJob, true);
    JobHandleBase handle(job);
    SetJob(handle);
    return handle;
}
