#include "GameEngine/resources/DataStreamContainerSchedule.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/resources/DataStreamCipherJobs.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/DataStreamJobs.h"

#include <algorithm>
#include <cstring>

namespace {

// Names a buffer its caller owns: a job handed it never frees that buffer.
class CallerBufferAllocator final : public QBAllocator {
public:
    void* Alloc(uint32_t, uint32_t) override { return nullptr; }
    void Free(void*) override {}
};

CallerBufferAllocator gCallerBuffer;

// The jobs that decode one chunk: into dest, or, when dest is null, into a
// buffer of their own (a page of the chunk cache). A chunk stored in exactly
// the chunk size is stored as it is: it is read, and deciphered, in place.
JobHandleBase StartChunkPipeline(DataStreamContainerImpl& implementation, const Ptr<DataStream>& current,
                                 uint32_t chunk, void* dest, const DataStreamOp& request) {
    DataStreamContainerCache* const cache = DataStreamContainerCache::Get();
    QBAllocator* const pageAllocator = cache;
    const uint32_t stored = uint32_t(implementation.GetStoredChunkSize(chunk));
    const bool raw = stored == implementation.mChunkSize;

    DataStreamOp read;
    read.mSize = stored;
    read.mOffset = implementation.mBaseOffset + implementation.mpChunkOffsets[chunk];
    read.mPriority = request.mPriority;
    read.mSubPriority = request.mSubPriority;
    if (raw) {
        read.mpBuffer = dest;
        read.mpAllocator = dest ? nullptr : pageAllocator;
    }
    JobHandle<DataStreamOp> handle;
    current->AsyncRead(handle, read);
    if (handle.IsEmpty())
        return handle;
    if (implementation.mbEncrypted) {
        CipherJobRecord record;
        record.mPriority = request.mPriority;
        record.mSubPriority = request.mSubPriority;
        handle = StartDecrypt(handle, record);
        if (handle.IsEmpty())
            return handle;
    }
    if (!raw) {
        CodecJobRecord record;
        record.mpAllocator = dest ? &gCallerBuffer : pageAllocator;
        record.mpBuffer = dest;
        record.mSize = implementation.mChunkSize;
        record.mPriority = request.mPriority;
        record.mSubPriority = request.mSubPriority;
        handle = StartDecompress(handle, record);
    }
    return handle;
}

} // namespace

void ScheduleChunks(DataStreamContainerImpl& implementation, uint64_t position, uint32_t size, uint8_t* dest,
                    const DataStreamOp& request, ChunkSchedule& schedule) {
    const Ptr<DataStream> current = implementation.GetCurrent();
    DataStreamContainerCache* const cache = DataStreamContainerCache::Get();
    const uint32_t chunkSize = implementation.mChunkSize;
    uint64_t chunk;
    uint32_t offset;
    LocateChunk(position, chunkSize, chunk, offset);
    uint32_t remaining = size;
    while (remaining && chunk < implementation.mChunkCount) {
        const uint32_t n = std::min(remaining, chunkSize - offset);
        if (offset == 0 && n == chunkSize) {
            JobHandleBase handle = StartChunkPipeline(implementation, current, uint32_t(chunk), dest, request);
            if (handle.IsEmpty()) {
                schedule.mFailure = eJobResult_OutOfMemory;
                return;
            }
            schedule.mHandles.push_back(std::move(handle));
            schedule.mScheduled += n;
        } else {
            JobHandle<DataStreamOp> decoded;
            if (cache)
                decoded = cache->Lookup(&implementation, uint32_t(chunk));
            if (decoded.IsEmpty()) {
                decoded = StartChunkPipeline(implementation, current, uint32_t(chunk), nullptr, request);
                if (decoded.IsEmpty()) {
                    schedule.mFailure = eJobResult_OutOfMemory;
                    return;
                }
                if (cache)
                    decoded = cache->Insert(&implementation, uint32_t(chunk), decoded);
            }
            if (decoded.IsComplete()) {
                const int32_t result = decoded.GetResult();
                const DataStreamOp* const output = decoded.GetOutput();
                if (result != eJobResult_Success) {
                    schedule.mFailure = result;
                    return;
                }
                if (!output || !output->mpBuffer || output->mCompleted < uint64_t(offset) + n) {
                    schedule.mFailure = eJobResult_Failed;
                    return;
                }
                std::memcpy(dest, static_cast<const uint8_t*>(output->mpBuffer) + offset, n);
                schedule.mCopied += n;
            } else {
                CopyJobRecord record;
                record.mpAllocator = &gCallerBuffer;
                record.mpBuffer = dest;
                record.mSrcOffset = offset;
                record.mSize = n;
                record.mPriority = request.mPriority;
                record.mSubPriority = request.mSubPriority;
                JobHandleBase copy = StartCopy(decoded, record);
                if (copy.IsEmpty()) {
                    schedule.mFailure = eJobResult_OutOfMemory;
                    return;
                }
                schedule.mHandles.push_back(std::move(copy));
                schedule.mScheduled += n;
            }
        }
        dest += n;
        remaining -= n;
        ++chunk;
        offset = 0;
    }
}
