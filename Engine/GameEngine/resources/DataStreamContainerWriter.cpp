/*
 * Writes a source stream into a container, either as a plain header followed by the bytes or as a
 * table of separately compressed, optionally enciphered chunks. WriteContainer checks the request
 * and picks the form. For the chunked form, Issue starts the read, compress and encrypt jobs of a
 * chunk in a ring slot, and Retire waits for the oldest slot, writes its result and frees its
 * input. The calling thread alone touches the ring and the running data offset, so stored chunks
 * follow one another without gaps. Header and table go out last, once each chunk's offset is
 * known.
 */
#include "GameEngine/resources/DataStreamContainer.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/resources/DataStreamBuffer.h"
#include "GameEngine/resources/DataStreamCipherJobs.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/DataStreamJobs.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Bounds the memory held at once: with 65536-byte chunks, 128 input buffers come to 8 MiB.
constexpr uint32_t kChunksInFlight = 128;
constexpr uint32_t kChunkBufferAlignment = 4;

void ReportWriteFailure(const ContainerWriteRequest& request, const char* reason) {
    const String name = request.mpDest ? request.mpDest->mResourceAddress.ToString() : String();
    ConsolePrintf("Container write to \"%s\" failed: %s\n", name.c_str(), reason);
}

// Returns the container's length including the header, or 0 on failure. An empty source gives a
// header alone, and the copy is skipped.
uint64_t WritePlain(const ContainerWriteRequest& request, uint64_t size) {
    uint8_t header[kContainerPlainHeaderSize];
    std::memcpy(header, kContainerMagicPlain, 4);
    StoreLittleU64(header + 4, size);
    if (!DataStreamCursor(request.mpDest, request.mDestOffset).WriteExact(header, sizeof(header))) {
        ReportWriteFailure(request, "the destination could not be written");
        return 0;
    }
    if (size && request.mpSrc->CopyStream(request.mpDest, request.mDestOffset + sizeof(header), 0, size) != size) {
        ReportWriteFailure(request, "the source could not be copied");
        return 0;
    }
    return sizeof(header) + size;
}

// One chunk in flight: its jobs and its zero-padded input bytes.
struct ChunkSlot {
    JobHandle<DataStreamOp> mhRead;
    JobHandle<DataStreamOp> mhLast;
    void* mpInput = nullptr;
    uint32_t mExpected = 0;  // bytes the read must deliver
};

// The chunked form: reads, compression and encipherment of up to 128 chunks
// run as jobs while the calling thread writes the results in chunk order.
class ChunkedContainerWriter {
public:
    // The header buffer is borrowed and must outlive the writer. Chunk data starts behind a table
    // with one entry more than there are chunks: 3 chunks take 4 entries, or 32 bytes, after the
    // fixed header.
    ChunkedContainerWriter(const ContainerWriteRequest& request, uint64_t sourceSize, uint32_t chunkCount,
                           uint8_t* header)
        : mRequest(request), mSourceSize(sourceSize), mChunkSize(request.mChunkSize), mChunkCount(chunkCount),
          mpHeader(header), mpAllocator(QBAllocator_AsyncHeap::Get()),
          mDataOffset(kContainerChunkedHeaderSize + 8ull * (chunkCount + 1)) {}

    // The container's length, 0 on failure.
    uint64_t Write() {
        while (mRetired < mChunkCount) {
            // Tops up the ring before each wait. After a failure nothing new is issued, but the
            // loop goes on retiring until the ring is empty, because running jobs still use the
            // input buffers.
            while (!mpFailure && mIssued < mChunkCount && mInFlight < kChunksInFlight)
                Issue();
            // Reached with nothing in flight only when issuing failed before it claimed a slot;
            // without this exit, Retire would work on an unused slot.
            if (!mInFlight)
                break;
            Retire();
        }
        if (mpFailure) {
            ReportWriteFailure(mRequest, mpFailure);
            return 0;
        }
        // The extra entry marks the end of the data, so the stored length of chunk i is entry i +
        // 1 minus entry i, for the last chunk as well.
        SetTableEntry(mChunkCount, mDataOffset);
        std::memcpy(mpHeader, mRequest.mbEncipher ? kContainerMagicEncrypted : kContainerMagicCompressed, 4);
        StoreLittleU32(mpHeader + 4, mChunkSize);
        StoreLittleU32(mpHeader + 8, mChunkCount);
        const uint32_t headerSize = kContainerChunkedHeaderSize + 8 * (mChunkCount + 1);
        // The header is written only after every chunk has succeeded, so a failed run leaves no
        // chunked header of its own at the destination.
        if (!DataStreamCursor(mRequest.mpDest, mRequest.mDestOffset).WriteExact(mpHeader, headerSize)) {
            ReportWriteFailure(mRequest, "the destination could not be written");
            return 0;
        }
        return mDataOffset;
    }

private:
    void SetTableEntry(uint32_t chunk, uint64_t offset) {
        StoreLittleU64(mpHeader + kContainerChunkedHeaderSize + 8 * size_t(chunk), offset);
    }

    // Keeps the first reason, since later failures are often mere consequences of it.
    void Fail(const char* reason) {
        if (!mpFailure)
            mpFailure = reason;
    }

    void Issue() {
        const uint64_t chunkStart = uint64_t(mIssued) * mChunkSize;
        // Only the last chunk can be short. With 65536-byte chunks and a source of 150000 bytes,
        // chunk 2 starts at 131072 and has 18928 valid bytes.
        const uint32_t valid = uint32_t(std::min<uint64_t>(mChunkSize, mSourceSize - chunkStart));
        auto* const input = static_cast<uint8_t*>(AsyncHeap::Alloc(mChunkSize, kChunkBufferAlignment));
        // Fails before a slot is claimed, so there is nothing for Retire to clean up.
        if (!input) {
            Fail("no buffer for a chunk");
            return;
        }
        // The next free slot lies just past those in flight, wrapping around: with mFirst at 120
        // and 10 in flight, it is slot 2. From here on Retire frees the input, even if a later
        // step fails.
        ChunkSlot& slot = mRing[(mFirst + mInFlight) % kChunksInFlight];
        slot.mpInput = input;
        ++mInFlight;
        ++mIssued;

        DataStreamOp read;
        read.mPriority = 1;
        if (valid == mChunkSize) {
            read.mpBuffer = input;
            read.mSize = valid;
            read.mOffset = chunkStart;
            mRequest.mpSrc->AsyncRead(slot.mhRead, read);
        } else if (!StartPaddedRead(slot, input, valid, chunkStart)) {
            return;
        }
        // A full chunk is expected even for a short tail, because its job reads the padded copy.
        slot.mExpected = mChunkSize;
        if (slot.mhRead.IsEmpty()) {
            Fail("the source could not be read");
            return;
        }
        // Every job started stays in the slot, so that retiring waits for it
        // before the input buffer goes.
        CodecJobRecord compress;
        compress.mSize = mChunkSize;
        slot.mhLast = StartCompress(slot.mhRead, compress);
        if (slot.mhLast.IsEmpty()) {
            Fail("no job for a chunk");
            return;
        }
        if (mRequest.mbEncipher) {
            // If this fails, mhLast keeps the compress job, so Retire still waits for that before
            // freeing the input.
            JobHandle<DataStreamOp> encrypt = StartEncrypt(slot.mhLast, CipherJobRecord());
            if (encrypt.IsEmpty())
                Fail("no job for a chunk");
            else
                slot.mhLast = std::move(encrypt);
        }
    }

    // The short last chunk is read here and handed to the jobs whole, padded
    // with zeros, so that a chunk stored as it is (or enciphered) covers the
    // full chunk size like every other.
    bool StartPaddedRead(ChunkSlot& slot, uint8_t* input, uint32_t valid, uint64_t chunkStart) {
        // For a tail of 18928 bytes in a 65536-byte chunk, this clears the remaining 46608.
        std::memset(input + valid, 0, mChunkSize - valid);
        DataStreamOp tail;
        tail.mpBuffer = input;
        tail.mSize = valid;
        tail.mOffset = chunkStart;
        if (!mRequest.mpSrc->Read(tail) || tail.mCompleted != valid) {
            Fail("the source could not be read");
            return false;
        }
        const Ptr<DataStream> padded =
            DataStreamBuffer::Create(mRequest.mpSrc->mResourceAddress, input, mChunkSize);
        DataStreamOp read;
        read.mpAllocator = mpAllocator;
        read.mSize = mChunkSize;
        read.mPriority = 1;
        // Without a padded stream the read handle stays empty, which Issue reports as a failure.
        if (padded)
            padded->AsyncRead(slot.mhRead, read);
        return true;
    }

    // Frees the oldest slot, whether or not its chunk succeeded. Waiting on the last job covers
    // the ones before it, as each is started on its predecessor's handle; the read is waited for
    // directly only when no compress job was made.
    void Retire() {
        ChunkSlot& slot = mRing[mFirst];
        const uint32_t chunk = mRetired;
        if (!slot.mhLast.IsEmpty())
            GetJobScheduler()->Wait(slot.mhLast, nullptr);
        else if (!slot.mhRead.IsEmpty())
            GetJobScheduler()->Wait(slot.mhRead, nullptr);
        // Must come before WriteChunk, which moves mDataOffset past this chunk.
        SetTableEntry(chunk, mDataOffset);
        if (!mpFailure)
            WriteChunk(slot);
        // The handles go only after WriteChunk, which reads the jobs' outputs through them.
        slot.mhLast.Release();
        slot.mhRead.Release();
        AsyncHeap::Free(slot.mpInput);
        slot.mpInput = nullptr;
        mFirst = (mFirst + 1) % kChunksInFlight;
        --mInFlight;
        ++mRetired;
    }

    // Runs only while no failure is recorded, so both handles of the slot are filled.
    void WriteChunk(const ChunkSlot& slot) {
        const DataStreamOp* const read = slot.mhRead.GetOutput();
        const DataStreamOp* const output = slot.mhLast.GetOutput();
        if (slot.mhLast.GetResult() != eJobResult_Success || !read || !output ||
            read->mCompleted != slot.mExpected) {
            Fail("a chunk could not be read, compressed or enciphered");
            return;
        }
        // A chunk deflate could not shrink passes through as it is, and is
        // stored in exactly the chunk size; a compressed one is always shorter.
        const bool raw = output->mpBuffer == read->mpBuffer;
        const uint32_t stored = raw ? mChunkSize : output->mCompleted;
        // Keeps the stored length unambiguous: exactly the chunk size means raw, anything shorter
        // means compressed. For 65536-byte chunks, a compressed result of 65536 is refused.
        if (raw ? output->mCompleted != mChunkSize : stored >= mChunkSize) {
            Fail("a chunk came out of its jobs with a wrong length");
            return;
        }
        if (!DataStreamCursor(mRequest.mpDest, mRequest.mDestOffset + mDataOffset).WriteExact(output->mpBuffer, stored)) {
            Fail("the destination could not be written");
            return;
        }
        mDataOffset += stored;
    }

    const ContainerWriteRequest& mRequest;
    const uint64_t mSourceSize;
    const uint32_t mChunkSize;
    const uint32_t mChunkCount;
    uint8_t* const mpHeader;  // header and chunk table, as stored
    QBAllocator* const mpAllocator;  // of the padded copy of a short last chunk
    uint64_t mDataOffset;

    ChunkSlot mRing[kChunksInFlight];
    uint32_t mFirst = 0;  // oldest slot in flight
    uint32_t mInFlight = 0;
    uint32_t mIssued = 0;
    uint32_t mRetired = 0;
    const char* mpFailure = nullptr;
};

} // namespace

// Returns the bytes the container takes up from mDestOffset, or 0 after reporting a failure. A
// plain container needs neither a valid chunk size nor a job scheduler, so those checks come after
// that branch.
uint64_t WriteContainer(const ContainerWriteRequest& request) {
    if (!request.mpDest || !request.mpSrc) {
        ReportWriteFailure(request, "no source or destination");
        return 0;
    }
    if (request.mbEncipher && !request.mbCompress) {
        ReportWriteFailure(request, "enciphering requires compressing");
        return 0;
    }
    const uint64_t sourceSize = request.mpSrc->GetSize();
    // An empty source has no chunks, which no reader accepts: it is stored plain.
    if (!request.mbCompress || sourceSize == 0)
        return WritePlain(request, sourceSize);

    const uint32_t chunkSize = request.mChunkSize;
    if (chunkSize == 0 || chunkSize > kContainerMaxChunkSize) {
        ReportWriteFailure(request, "bad chunk size");
        return 0;
    }
    // Rounds up, so a partial chunk counts: 150000 bytes in 65536-byte chunks make 3. The count
    // stays 64 bits wide until the limit is checked, so narrowing it below cannot drop bits.
    const uint64_t chunkCount = (sourceSize + chunkSize - 1) / chunkSize;
    if (chunkCount > kContainerMaxChunkCount) {
        ReportWriteFailure(request, "the source needs more chunks than a container holds");
        return 0;
    }
    if (!GetJobScheduler()) {
        ReportWriteFailure(request, "no job scheduler");
        return 0;
    }
    // Holds the header and table until Write returns, so it has to be declared before the writer
    // that points into it.
    TempBuffer header;
    const uint32_t headerSize = kContainerChunkedHeaderSize + 8 * uint32_t(chunkCount + 1);
    auto* const headerBytes = static_cast<uint8_t*>(header.Allocate(int32_t(headerSize), 8));
    if (!headerBytes) {
        ReportWriteFailure(request, "no room for the chunk table");
        return 0;
    }
    ChunkedContainerWriter writer(request, sourceSize, uint32_t(chunkCount), headerBytes);
    return writer.Write();
}
