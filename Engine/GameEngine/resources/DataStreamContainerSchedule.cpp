#include "GameEngine/resources/DataStreamContainerSchedule.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/resources/DataStreamCipherJobs.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/Deflate.h"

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

// The read of the stored bytes of chunks [first, first + count), which lie
// one after another, at the request's priority.
DataStreamOp StoredChunksRead(const DataStreamContainerImpl& implementation, uint32_t first, uint32_t count,
                              const DataStreamOp& request) {
    const uint64_t start = implementation.mpChunkOffsets[first];
    DataStreamOp read;
    read.mSize = uint32_t(implementation.mpChunkOffsets[first + count] - start);
    read.mOffset = implementation.mBaseOffset + start;
    read.mPriority = request.mPriority;
    read.mSubPriority = request.mSubPriority;
    return read;
}

// The jobs that decode one chunk: into dest, or, when dest is null, into a
// buffer of their own (a page of the chunk cache). A chunk stored in exactly
// the chunk size is stored as it is: it is read, and deciphered, in place.
JobHandleBase StartChunkPipeline(DataStreamContainerImpl& implementation, const Ptr<DataStream>& current,
                                 uint32_t chunk, void* dest, const DataStreamOp& request) {
    DataStreamContainerCache* const cache = DataStreamContainerCache::Get();
    QBAllocator* const pageAllocator = cache;
    DataStreamOp read = StoredChunksRead(implementation, chunk, 1, request);
    const bool raw = read.mSize == implementation.mChunkSize;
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

// The stored bytes of chunks [first, first + count), read into buffer.
bool ReadStoredChunks(DataStreamContainerImpl& implementation, DataStream& current, uint32_t first, uint32_t count,
                      void* buffer, const DataStreamOp& request) {
    DataStreamOp read = StoredChunksRead(implementation, first, count, request);
    read.mpBuffer = buffer;
    read.mpWaitContext = request.mpWaitContext;
    return current.Read(read) && read.mCompleted == read.mSize;
}

// Scratch for the stored bytes of chunks decoded on the calling thread: as
// much of the thread's scratch heap as they need, up to the limit, or one
// chunk's worth from the engine heap when the scratch heap cannot hold that.
constexpr uint32_t kDecodeScratchLimit = 0x80000;
constexpr uint32_t kDecodeScratchAlignment = 32;

// Decodes the whole chunks [first, first + count) into dest on the calling
// thread: the stored bytes of consecutive compressed chunks, which lie one
// after another, are read at once as far as the scratch buffer holds, and
// inflated from it; a chunk stored as it is is read straight into place.
bool DecodeChunksHere(DataStreamContainerImpl& implementation, uint32_t first, uint32_t count, uint8_t* dest,
                      const DataStreamOp& request) {
    const Ptr<DataStream> current = implementation.GetCurrent();
    if (!current)
        return false;
    const uint32_t chunkSize = implementation.mChunkSize;
    const uint64_t* const offsets = implementation.mpChunkOffsets;
    const uint32_t end = first + count;
    const uint32_t least = uint32_t(ContainerStoredChunkBound(chunkSize));
    const uint32_t scratchFree = ThreadTempHeap::HasBlock() ? ThreadTempHeap::GetFree() : 0;
    const uint64_t storedTotal = offsets[end] - offsets[first];
    uint32_t scratchSize = uint32_t(std::min<uint64_t>(least, storedTotal));
    if (scratchFree >= least + kDecodeScratchAlignment)
        scratchSize = uint32_t(std::min<uint64_t>(
            {scratchFree - kDecodeScratchAlignment, std::max(kDecodeScratchLimit, least), storedTotal}));
    TempBuffer scratch;
    auto* const buffer = static_cast<uint8_t*>(scratch.Allocate(int32_t(scratchSize), kDecodeScratchAlignment));
    if (!buffer)
        return false;

    for (uint32_t chunk = first; chunk < end;) {
        if (implementation.GetStoredChunkSize(chunk) == chunkSize) {
            uint8_t* const place = dest + size_t(chunk - first) * chunkSize;
            if (!ReadStoredChunks(implementation, *current, chunk, 1, place, request) ||
                (implementation.mbEncrypted && !RunSharedCipher(place, chunkSize, false)))
                return false;
            ++chunk;
            continue;
        }
        uint32_t runEnd = chunk + 1;
        while (runEnd < end && implementation.GetStoredChunkSize(runEnd) != chunkSize &&
               offsets[runEnd + 1] - offsets[chunk] <= scratchSize)
            ++runEnd;
        if (!ReadStoredChunks(implementation, *current, chunk, runEnd - chunk, buffer, request))
            return false;
        const uint64_t runStart = offsets[chunk];
        for (; chunk < runEnd; ++chunk) {
            uint8_t* const stored = buffer + (offsets[chunk] - runStart);
            const uint32_t length = uint32_t(implementation.GetStoredChunkSize(chunk));
            if ((implementation.mbEncrypted && !RunSharedCipher(stored, length, false)) ||
                !DecompressRawDeflate(dest + size_t(chunk - first) * chunkSize, chunkSize, stored, length))
                return false;
        }
    }
    return true;
}

// Decodes one chunk into a buffer of its own (a page of the chunk cache) on
// the thread that runs it, so that the chunk cache can hold it like the
// output of a pipeline.
class DecodeChunkJob final : public OwnBufferJob {
public:
    DecodeChunkJob(DataStreamContainerImpl& implementation, uint32_t chunk, const DataStreamOp& request)
        : OwnBufferJob(DataStreamContainerCache::Get(), nullptr, implementation.mChunkSize, request.mPriority,
                       request.mSubPriority),
          mpImplementation(&implementation), mChunk(chunk), mRequest(request) {}

    Job* Run(JobWorker* worker) override {
        mOutput.mCompleted = 0;
        if (!EnsureBuffer())
            return nullptr;
        DataStreamOp request = mRequest;
        request.mpWaitContext = worker;
        if (!DecodeChunksHere(*mpImplementation, mChunk, 1, static_cast<uint8_t*>(mpBuffer), request)) {
            mResult = eJobResult_Failed;
            return nullptr;
        }
        mOutput.mCompleted = mSize;
        mResult = eJobResult_Success;
        return nullptr;
    }

private:
    Ptr<DataStreamContainerImpl> mpImplementation;
    uint32_t mChunk;
    DataStreamOp mRequest;
};

// The chunk decoded on the calling thread, as a completed job.
JobHandle<DataStreamOp> DecodeChunkNow(DataStreamContainerImpl& implementation, uint32_t chunk,
                                       const DataStreamOp& request) {
    JobScheduler* const scheduler = GetJobScheduler();
    if (!scheduler)
        return {};
    auto* const job = new DecodeChunkJob(implementation, chunk, request);
    if (!job)
        return {};
    JobHandle<DataStreamOp> handle(job);
    scheduler->Execute(job, static_cast<JobWorker*>(request.mpWaitContext));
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
        if (offset == 0 && n == chunkSize && schedule.mbDecodeHere) {
            // The whole chunks from here on, at once.
            const uint32_t whole =
                uint32_t(std::min<uint64_t>(remaining / chunkSize, implementation.mChunkCount - chunk));
            if (!DecodeChunksHere(implementation, uint32_t(chunk), whole, dest, request)) {
                schedule.mFailure = eJobResult_Failed;
                return;
            }
            schedule.mCopied += whole * chunkSize;
            dest += size_t(whole) * chunkSize;
            remaining -= whole * chunkSize;
            chunk += whole;
            continue;
        }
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
                decoded = schedule.mbDecodeHere
                              ? DecodeChunkNow(implementation, uint32_t(chunk), request)
                              : StartChunkPipeline(implementation, current, uint32_t(chunk), nullptr, request);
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
