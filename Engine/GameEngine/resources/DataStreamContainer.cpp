/*
 * Opens container files and serves their decoded bytes. Open checks the header and chunk table and
 * builds one DataStreamContainerImpl, which the stream and its sub-streams share along with its
 * chunk entries and current source. In a plain container a request is passed on with the header
 * skipped, while in a chunked one ScheduleChunks fills the buffer, partly through jobs that Read
 * waits for and AsyncRead ties to a task. The helpers at the end swap the current source for a
 * cached copy and back.
 */
#include "GameEngine/resources/DataStreamContainer.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/DataStreamContainerSchedule.h"
#include "GameEngine/resources/DataStreamContainerTask.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/DiskCache.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kTableAlignment = 16;

void RefuseContainer(const Ptr<DataStream>& source, const char* reason) {
    const String name = GetResourceNameText(source->mResourceAddress);
    ConsolePrintf("Container \"%s\" refused: %s\n", name.c_str(), reason);
}

// What is wrong with a chunk table, or null when it is sound: offsets never
// decrease, the first lies right after the table, the last within the
// source, and no chunk is stored in more bytes than deflate can make of it,
// nor in fewer than deflate could expand to its size (so a small source never
// claims more decoded bytes than its chunks could hold).
const char* CheckChunkTable(const uint64_t* offsets, uint32_t count, uint32_t chunkSize, uint64_t sourceSize) {
    // Entry i is where chunk i starts and entry i + 1 where it ends, hence one entry more than
    // there are chunks. With 3 chunks the table takes 32 bytes, and the first offset must be the
    // header size plus 32.
    if (offsets[0] != kContainerChunkedHeaderSize + 8ull * (count + 1))
        return "the first chunk does not start right after the chunk table";
    const uint64_t bound = ContainerStoredChunkBound(chunkSize);
    const uint64_t minimum = ContainerStoredChunkMinimum(chunkSize);
    for (uint32_t i = 0; i < count; ++i) {
        // This test comes first because the sizes below are unsigned differences, which would wrap
        // for a decreasing pair.
        if (offsets[i + 1] < offsets[i])
            return "the chunk offsets decrease";
        if (offsets[i + 1] - offsets[i] > bound)
            return "a chunk is stored in more bytes than its size allows";
        if (offsets[i + 1] - offsets[i] < minimum)
            return "a chunk is stored in fewer bytes than deflate could expand to its size";
    }
    // The offsets never decrease by now, so checking the last one covers them all.
    if (offsets[count] > sourceSize)
        return "the chunks run past the end of the source";
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// DataStream_Container

void DataStream_Container::Open(Ptr<DataStream>& out, const Ptr<DataStream>& src, uint64_t* storedSize) {
    // The output is cleared up front, so every refusal leaves it null. The stored size is written
    // only once an implementation has been made.
    out = nullptr;
    if (!src)
        return;
    const uint64_t sourceSize = src->GetSize();
    DataStreamCursor cursor(src, 0);
    uint8_t header[kContainerChunkedHeaderSize];
    // The first 4 bytes choose the layout, and the next 8 are read only once the magic is known:
    // one 64-bit payload size, or a 32-bit chunk size and a 32-bit chunk count.
    if (!cursor.ReadExact(header, 4)) {
        RefuseContainer(src, "the header is cut short");
        return;
    }

    Ptr<DataStreamContainerImpl> implementation;
    if (std::memcmp(header, kContainerMagicPlain, 4) == 0) {
        if (!cursor.ReadExact(header + 4, 8)) {
            RefuseContainer(src, "the header is cut short");
            return;
        }
        const uint64_t payloadSize = LoadLittleU64(header + 4);
        // The payload is compared with what is left after the header. Adding the header size to it
        // could wrap for a huge value and pass, and the first test keeps the subtraction from
        // wrapping.
        if (sourceSize < kContainerPlainHeaderSize || payloadSize > sourceSize - kContainerPlainHeaderSize) {
            RefuseContainer(src, "the payload runs past the end of the source");
            return;
        }
        // Without chunks or tables, the payload is reached by adding the header size as base
        // offset to each request.
        implementation = new (std::nothrow)
            DataStreamContainerImpl(src, kContainerPlainHeaderSize, 0, 0, payloadSize, nullptr, nullptr, false);
        if (storedSize && implementation)
            *storedSize = payloadSize;
    } else {
        // Both chunked layouts share the same table and checks, and differ here only in the magic
        // and the encrypted flag.
        const bool encrypted = std::memcmp(header, kContainerMagicEncrypted, 4) == 0;
        if (!encrypted && std::memcmp(header, kContainerMagicCompressed, 4) != 0) {
            RefuseContainer(src, "unknown magic");
            return;
        }
        if (!cursor.ReadExact(header + 4, 8)) {
            RefuseContainer(src, "the header is cut short");
            return;
        }
        const uint32_t chunkSize = LoadLittleU32(header + 4);
        const uint32_t chunkCount = LoadLittleU32(header + 8);
        if (chunkSize == 0 || chunkSize > kContainerMaxChunkSize) {
            RefuseContainer(src, "bad chunk size");
            return;
        }
        // The count must be limited before the table size is worked out: in 32 bits, a count of
        // 0xFFFFFFFF plus 1 would wrap to 0.
        if (chunkCount == 0 || chunkCount > kContainerMaxChunkCount) {
            RefuseContainer(src, "bad chunk count");
            return;
        }
        const uint32_t tableBytes = 8 * (chunkCount + 1);
        // Checked before the allocation, so a short source cannot ask for a large table. A count
        // of 1000 needs 8 * 1001 = 8008 bytes.
        if (sourceSize < uint64_t(kContainerChunkedHeaderSize) + tableBytes) {
            RefuseContainer(src, "the chunk table is cut short");
            return;
        }
        auto* const offsets = static_cast<uint64_t*>(EngineHeap::Alloc(tableBytes, kTableAlignment));
        auto* const entries = static_cast<ContainerCacheEntry**>(
            EngineHeap::Alloc(chunkCount * uint32_t(sizeof(ContainerCacheEntry*)), kTableAlignment));
        if (!offsets || !entries) {
            EngineHeap::Free(offsets);
            EngineHeap::Free(entries);
            RefuseContainer(src, "out of memory");
            return;
        }
        const char* fault = nullptr;
        if (!cursor.ReadExact(offsets, tableBytes)) {
            fault = "the chunk table is cut short";
        } else {
            auto* const bytes = reinterpret_cast<const uint8_t*>(offsets);
            // The table is converted in place. Each step reads the 8 bytes of its own entry before
            // overwriting them, so no later entry is disturbed.
            for (uint32_t i = 0; i <= chunkCount; ++i)
                offsets[i] = LoadLittleU64(bytes + 8 * size_t(i));
            fault = CheckChunkTable(offsets, chunkCount, chunkSize, sourceSize);
        }
        if (fault) {
            EngineHeap::Free(offsets);
            EngineHeap::Free(entries);
            RefuseContainer(src, fault);
            return;
        }
        // No chunk has a cache entry yet, and the pointers must not be left as the heap delivered
        // them.
        std::fill_n(entries, chunkCount, nullptr);
        implementation = new (std::nothrow)
            DataStreamContainerImpl(src, 0, chunkSize, chunkCount, 0, offsets, entries, encrypted);
        // The tables are freed here only when no implementation was made to take them. The last
        // offset is the end of the last chunk, so the stored size includes header and table,
        // whereas the plain layout reports the payload alone.
        if (!implementation) {
            EngineHeap::Free(offsets);
            EngineHeap::Free(entries);
        } else if (storedSize) {
            *storedSize = offsets[chunkCount];
        }
    }
    if (!implementation) {
        RefuseContainer(src, "out of memory");
        return;
    }
    // Start 0 and limit 0 make the first stream cover the whole decoded content.
    out = new (std::nothrow) DataStream_Container(src->mResourceAddress, implementation, 0, 0);
}

DataStream_Container::DataStream_Container(const ResourceAddress& address,
                                           const Ptr<DataStreamContainerImpl>& implementation, uint64_t start,
                                           uint64_t sizeLimit)
    : DataStream(address), mpImplementation(implementation), mStart(start), mSizeLimit(sizeLimit) {
    // Counts open streams, sub-streams included, separately from the Ptr references that keep the
    // implementation alive. The destructor uses it to tell when the last stream closes.
    mpImplementation->mOpenCount.fetch_add(1, std::memory_order_acq_rel);
}

DataStream_Container::~DataStream_Container() {
    DataStreamContainerImpl* const implementation = mpImplementation;
    // fetch_sub returns the count before the decrease, so 1 means this was the last stream. The
    // member Ptr is released only after this body, so the raw pointer stays valid to the end.
    if (implementation->mOpenCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The last stream over the container: read the source again, and let the
    // chunk cache reuse this container's entries first.
    implementation->SetCurrent(implementation->mpSource);
    // -1 means no disk caching is requested, which lets SetCacheMode accept a new request.
    implementation->mDiskCacheMode = -1;
    if (DataStreamContainerCache* const cache = DataStreamContainerCache::Get())
        cache->ReleaseImplementation(implementation);
}

// Refused, as is WriteData: decoded bytes are served through Read and AsyncRead.
bool DataStream_Container::ReadData(DataStreamOp& op) {
    op.mCompleted = 0;
    return false;
}

bool DataStream_Container::WriteData(DataStreamOp& op) {
    op.mCompleted = 0;
    return false;
}

void DataStream_Container::GetInfo(DataStreamInfo& info, uint32_t) {
    // The size reported is that of the decoded bytes in this range, not of the stored ones.
    info.mSize = RangeSize(mpImplementation->GetDecodedSize(), mStart, mSizeLimit);
    uint64_t devicePosition = 0;
    mpImplementation->GetCurrentPlacement(info.mKind, devicePosition);
    info.mDevicePosition = devicePosition + mStart;
}

void DataStream_Container::GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) {
    uint64_t start = 0;
    uint64_t size = 0;
    CombineRanges(mStart, mSizeLimit, range.mStart, range.mSize, start, size);
    out = new (std::nothrow) DataStream_Container(range.mResourceAddress, mpImplementation, start, size);
}

// Turns a caller's request into one in decoded container positions, cut first to this range and
// then to the real end. With start 1000, limit 500 and 1450 decoded bytes, 300 bytes at offset 400
// become 50 bytes at 1400.
DataStreamOp DataStream_Container::CutRequest(const DataStreamOp& op) const {
    DataStreamOp cut = op;
    cut.mCompleted = 0;
    CutToRange(cut, mStart, mSizeLimit);
    const uint64_t decodedSize = mpImplementation->GetDecodedSize();
    const uint64_t left = cut.mOffset < decodedSize ? decodedSize - cut.mOffset : 0;
    if (cut.mSize > left)
        cut.mSize = uint32_t(left);
    return cut;
}

bool DataStream_Container::Read(DataStreamOp& op) {
    DataStreamContainerImpl& implementation = *mpImplementation;
    DataStreamOp cut = CutRequest(op);
    op.mCompleted = 0;
    if (!implementation.IsChunked()) {
        cut.mOffset += implementation.mBaseOffset;
        // The source is read directly while it is the current stream. Otherwise the read goes to
        // the stream put in its place, at the same offset, since the base offset applies to
        // either.
        DataStream* const source = implementation.PeekSourceIfCurrent();
        const bool ok = source ? source->Read(cut) : implementation.GetCurrent()->Read(cut);
        op.mCompleted = cut.mCompleted;
        return ok;
    }
    // Unlike AsyncRead, this call does not allocate a buffer, so a request that would move bytes
    // needs one.
    if (!cut.mpBuffer && cut.mSize)
        return false;

    ChunkSchedule schedule;
    // A worker decodes the chunks itself: it would only wait for the jobs,
    // the jobs the workers run are what runs in parallel, and handing every
    // chunk to another worker costs wake-ups and slot changes.
    schedule.mbDecodeHere = Thread::GetCurrentKind() == JobScheduler::kWorkerThreadKind;
    ScheduleChunks(implementation, cut.mOffset, cut.mSize, static_cast<uint8_t*>(cut.mpBuffer), cut, schedule);
    // With no job started, the bytes were delivered during scheduling or the schedule failed, so
    // the answer is known without waiting.
    if (schedule.mHandles.empty()) {
        op.mCompleted = schedule.mCopied;
        return schedule.mFailure == eJobResult_Success;
    }
    // Every started job is waited for, even after a failure: they write into
    // the caller's buffer.
    const JobHandleBase all = JobHandleBase::Combine(schedule.mHandles.data(), uint32_t(schedule.mHandles.size()));
    // The combined handle stands for the jobs from here on, and must last past the wait because
    // SumDelivered reads their outputs through it.
    schedule.mHandles.clear();
    const int32_t result = GetJobScheduler()->Wait(all, static_cast<JobWorker*>(op.mpWaitContext));
    const uint64_t delivered = SumDelivered(all);
    // Jobs can all succeed and still deliver too little, so the byte count is checked too. For 300
    // bytes with 100 copied at once and 200 scheduled, 200 delivered completes 300, while 150
    // delivered fails and reports only the 100.
    if (schedule.mFailure != eJobResult_Success || result != eJobResult_Success || delivered != schedule.mScheduled) {
        op.mCompleted = schedule.mCopied;
        return false;
    }
    op.mCompleted = uint32_t(schedule.mCopied + delivered);
    return true;
}

void DataStream_Container::AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    // Start with an empty handle, which is what the caller gets when a chunked read finds no
    // scheduler.
    out = JobHandle<DataStreamOp>();
    DataStreamContainerImpl& implementation = *mpImplementation;
    DataStreamOp cut = CutRequest(op);
    if (!implementation.IsChunked()) {
        cut.mOffset += implementation.mBaseOffset;
        implementation.GetCurrent()->AsyncRead(out, cut);
        return;
    }
    JobScheduler* const scheduler = GetJobScheduler();
    if (!scheduler)
        return;

    // The request's own buffer, or one that lives as long as the task.
    bool ownsBuffer = cut.mpAllocator != nullptr;
    // A request that names an allocator passes ownership of its buffer to the task, even a buffer
    // it supplied itself. One allocated here is owned by the task as well, from the default
    // allocator if none was named.
    if (!cut.mpBuffer && cut.mSize) {
        if (!cut.mpAllocator)
            cut.mpAllocator = QBAllocator_Default::Get();
        cut.mpBuffer = AllocFrom(cut.mpAllocator, cut.mSize);
        ownsBuffer = true;
        if (!cut.mpBuffer) {
            out = scheduler->GetCompletedJob(eJobResult_OutOfMemory);
            return;
        }
    }
    // Scheduling needs the position in the container, but the task's record must show the offset
    // the caller asked for, so the two are separated here.
    const uint64_t position = cut.mOffset;
    cut.mOffset = op.mOffset;
    // The task is made before any chunk job starts. If the jobs came first, a failure here would
    // free a buffer they are still writing to.
    auto* const task = new DataStreamContainerTask(cut, ownsBuffer);
    if (!task) {
        // Only a buffer allocated above is freed; one supplied by the caller stays, even when
        // ownsBuffer is set for it.
        if (ownsBuffer && !op.mpBuffer)
            FreeTo(cut.mpAllocator, cut.mpBuffer);
        out = scheduler->GetCompletedJob(eJobResult_OutOfMemory);
        return;
    }
    ChunkSchedule schedule;
    ScheduleChunks(implementation, position, cut.mSize, static_cast<uint8_t*>(cut.mpBuffer), cut, schedule);
    // The task needs these totals to judge the outcome, so they are set before the submit, after
    // which it may run at any time.
    task->mScheduled = schedule.mScheduled;
    task->mCopied = schedule.mCopied;
    task->mFailure = schedule.mFailure;
    const JobHandleBase all = JobHandleBase::Combine(schedule.mHandles.data(), uint32_t(schedule.mHandles.size()));
    out = JobHandle<DataStreamOp>(task);
    scheduler->SubmitWithDependencies(task, all, true);
}

// ---------------------------------------------------------------------------
// Helpers over any stream

namespace {

// Null for a null stream as well as for any other kind of stream, which lets the helpers below
// accept either.
DataStreamContainerImpl* ImplementationOf(const Ptr<DataStream>& stream) {
    const auto* const container = dynamic_cast<const DataStream_Container*>(stream.Get());
    return container ? container->GetImplementation() : nullptr;
}

} // namespace

bool IsContainerCompressed(const Ptr<DataStream>& stream) {
    const DataStreamContainerImpl* const implementation = ImplementationOf(stream);
    // The last offset counts header and table too, so the saving must outweigh them: 1000 decoded
    // bytes ending at 600 count as compressed, ending at 1040 they do not.
    return implementation && implementation->IsChunked() &&
           implementation->GetDecodedSize() > implementation->mpChunkOffsets[implementation->mChunkCount];
}

bool IsContainerEncrypted(const Ptr<DataStream>& stream) {
    const DataStreamContainerImpl* const implementation = ImplementationOf(stream);
    return implementation && implementation->mbEncrypted;
}

uint64_t EstimateStoredBytes(const Ptr<DataStream>& stream, uint64_t position, uint64_t length) {
    const auto* const container = dynamic_cast<const DataStream_Container*>(stream.Get());
    // Outside a chunked container, the stored bytes are taken to equal the requested ones.
    if (!container || !container->GetImplementation()->IsChunked())
        return length;
    const DataStreamContainerImpl& implementation = *container->GetImplementation();
    position += container->GetStart();
    uint64_t chunk;
    uint32_t offset;
    LocateChunk(position, implementation.mChunkSize, chunk, offset);
    uint64_t stored = 0;
    while (length && chunk < implementation.mChunkCount) {
        const uint64_t covered = std::min<uint64_t>(implementation.mChunkSize - offset, length);
        // Each chunk adds its stored size in proportion to the part covered. With chunks of 1000,
        // 500 bytes at 800 cover 200 of the first and 300 of the second; stored sizes of 400 and
        // 600 then give 80 + 180 = 260. Multiplying first matters, as 200 / 1000 alone would round
        // to 0.
        stored += covered * implementation.GetStoredChunkSize(uint32_t(chunk)) / implementation.mChunkSize;
        length -= covered;
        ++chunk;
        offset = 0;
    }
    return stored;
}

// True means the stream is a container, not that a cache was set up: a failed copy, a refused
// request or an unknown mode also ends in true.
bool SetCacheMode(const Ptr<DataStream>& stream, int32_t mode) {
    DataStreamContainerImpl* const implementation = ImplementationOf(stream);
    if (!implementation)
        return false;
    // A copy in use or a recorded disk request stands, and a new mode has no effect until Uncache
    // or the last close resets both.
    if (implementation->GetCurrent().Get() != implementation->mpSource.Get() ||
        implementation->mDiskCacheMode != -1)
        return true;
    if (mode == 0) {
        // Mode 0 copies the source into memory during this call. If that fails, the source stays
        // current and a later call may try again.
        const Ptr<DataStream> copy = DataStreamMemory::CreateCopyOf(implementation->mpSource);
        if (copy)
            implementation->SetCurrent(copy);
    } else if ((mode == 1 || mode == 2) && DiskCache::Exists()) {
        const Ptr<DataStream>& source = implementation->mpSource;
        // The mode is recorded only when the disk cache takes the request, so a refusal leaves -1
        // and the way open for another try.
        if (DiskCache::Get()->AddRequest(implementation, {source->mResourceAddress.GetResourceName(), source, mode}))
            implementation->mDiskCacheMode = mode;
    }
    return true;
}

void Uncache(const Ptr<DataStream>& stream) {
    DataStreamContainerImpl* const implementation = ImplementationOf(stream);
    if (!implementation)
        return;
    if (implementation->mDiskCacheMode != -1 && DiskCache::Exists())
        DiskCache::Get()->Cancel(implementation);
    // With the source current and the mode back at -1, both tests in SetCacheMode pass again, so
    // caching can be asked for anew.
    implementation->SetCurrent(implementation->mpSource);
    implementation->mDiskCacheMode = -1;
}

bool IsBeingCached(const Ptr<DataStream>& stream) {
    DataStreamContainerImpl* const implementation = ImplementationOf(stream);
    return implementation && DiskCache::Exists() && DiskCache::Get()->IsQueued(implementation);
}

bool PromoteCaching(const Ptr<DataStream>& stream) {
    DataStreamContainerImpl* const implementation = ImplementationOf(stream);
    // Only a mode 2 request can be promoted, and the mode changes only after the disk cache
    // agrees. A second call therefore finds mode 1 and returns false.
    if (!implementation || implementation->mDiskCacheMode != 2 || !DiskCache::Exists() ||
        !DiskCache::Get()->Promote(implementation))
        return false;
    implementation->mDiskCacheMode = 1;
    return true;
}
