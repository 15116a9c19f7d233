#pragma once

// What the container and inflater fuzzers do with one input, shared with the
// regression test that replays their saved inputs. Each answers false when
// the code under test gave an inconsistent result; crashes and sanitizer
// reports are findings on their own.
//
// Container input: a flags byte, four reads of (offset, size) as
// little-endian u32 pairs, then the container bytes.
// Inflater input: the expected length as a little-endian u32, then the data.
// With its top bit set the length is relative: the low 16 bits, signed,
// added to the length zlib inflates the data to, so that outputs that end a
// few bytes early or late are tried as often as exact ones.

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/Deflate.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ContainerFuzz {

constexpr uint32_t kReadCount = 4;
constexpr size_t kContainerPrefixSize = 1 + 8 * kReadCount;
// Reads and expected lengths stay below these, so one input stays cheap
// (a read still spans more than two of the largest seeds' chunks).
constexpr uint32_t kMaxReadSize = 1u << 18;
constexpr uint32_t kMaxInflateLength = 1u << 18;
// Offsets may reach this far past the decoded bytes.
constexpr uint32_t kPastEnd = 64;
constexpr uint32_t kRelativeLength = 0x80000000u;

// Flags byte
constexpr uint8_t kFlagAsync = 1;        // each read also as an AsyncRead, same bytes expected
constexpr uint8_t kFlagSubStream = 2;    // also read a sub stream over the first read's range
constexpr uint8_t kFlagMemoryCopy = 4;   // read from a memory copy of the source (cache mode 0)
constexpr uint8_t kFlagEstimate = 8;     // ask the stored size of each read's range
constexpr uint8_t kFlagOnWorker = 16;    // each read also inside a job, same bytes expected

inline uint32_t LoadU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

struct ReadRequest {
    uint32_t offset;
    uint32_t size;
};

// A container input, for seeds.
inline std::vector<uint8_t> MakeContainerInput(uint8_t flags, const ReadRequest (&reads)[kReadCount],
                                               const std::vector<uint8_t>& container) {
    std::vector<uint8_t> input{flags};
    for (const ReadRequest& read : reads) {
        AppendU32(input, read.offset);
        AppendU32(input, read.size);
    }
    input.insert(input.end(), container.begin(), container.end());
    return input;
}

inline std::vector<uint8_t> MakeInflateInput(uint32_t expectedLength, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> input;
    AppendU32(input, expectedLength);
    input.insert(input.end(), data.begin(), data.end());
    return input;
}
inline std::vector<uint8_t> MakeRelativeInflateInput(int16_t delta, const std::vector<uint8_t>& data) {
    return MakeInflateInput(kRelativeLength | uint16_t(delta), data);
}

// One page as large as the bytes (a default page would be cleared for
// every small input).
inline Ptr<DataStream> MemoryStreamOf(const uint8_t* data, size_t size) {
    const uint64_t pageSize = std::bit_ceil(std::max<uint64_t>(size, 64));
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("fuzz-input"), pageSize);
    if (size) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data);
        op.mSize = uint32_t(size);
        if (!stream->Write(op))
            return nullptr;
    }
    return stream;
}

inline std::vector<uint8_t> BytesOf(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(size_t(stream->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    stream->Read(op);
    bytes.resize(op.mCompleted);
    return bytes;
}

// How a read is made: on the calling thread, as an AsyncRead, or as a plain
// read inside a job, where a worker decodes the chunks itself.
enum class ReadWay { Direct, Async, OnWorker };

struct WorkerRead {
    DataStream* stream;
    DataStreamOp* op;
    bool ok;
};

inline void ReadInJob(void* userData, JobWorker*) {
    WorkerRead* const read = static_cast<WorkerRead*>(userData);
    read->ok = read->stream->Read(*read->op);
}

// One read; false when its result is inconsistent: more bytes than asked,
// or fewer on success.
inline bool ReadOnce(const Ptr<DataStream>& stream, uint64_t offset, uint32_t size, ReadWay way,
                     std::vector<uint8_t>& out, bool& ok) {
    out.assign(size, 0xA5);
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = size;
    op.mOffset = offset;
    if (way == ReadWay::Async) {
        JobHandle<DataStreamOp> handle;
        stream->AsyncRead(handle, op);
        if (handle.IsEmpty()) {
            ok = false;
            out.clear();
            return true;
        }
        ok = GetJobScheduler()->Wait(handle, nullptr) == eJobResult_Success;
        const DataStreamOp* const done = handle.GetOutput();
        op.mCompleted = done ? done->mCompleted : 0;
    } else if (way == ReadWay::OnWorker) {
        WorkerRead read{stream.Get(), &op, false};
        const JobHandleBase job = GetJobScheduler()->SubmitGenericJob(&ReadInJob, &read, 1, 0, 0.0f, 0, 0);
        if (job.IsEmpty() || GetJobScheduler()->Wait(job, nullptr) != eJobResult_Success) {
            ok = false;
            out.clear();
            return true;
        }
        ok = read.ok;
    } else {
        ok = stream->Read(op);
    }
    const uint64_t streamSize = stream->GetSize();
    const uint64_t expected = offset < streamSize ? std::min<uint64_t>(size, streamSize - offset) : 0;
    if (op.mCompleted > size || (ok && op.mCompleted != expected))
        return false;
    out.resize(op.mCompleted);
    return true;
}

// Needs the job scheduler, the chunk cache and the keyed shared cipher.
inline bool ReadContainerInput(const uint8_t* data, size_t size) {
    if (size < kContainerPrefixSize)
        return true;
    const Ptr<DataStream> source = MemoryStreamOf(data + kContainerPrefixSize, size - kContainerPrefixSize);
    if (!source)
        return true;
    Ptr<DataStream> container;
    uint64_t storedSize = 0;
    DataStream_Container::Open(container, source, &storedSize);
    if (!container)
        return true;

    const uint8_t flags = data[0];
    if (flags & kFlagMemoryCopy)
        SetCacheMode(container, 0);
    IsContainerCompressed(container);
    IsContainerEncrypted(container);

    const uint64_t decodedSize = container->GetSize();
    const uint64_t offsetRange = decodedSize + kPastEnd;
    const uint64_t sizeRange = std::min<uint64_t>(offsetRange, kMaxReadSize) + 1;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> again;
    ReadRequest first{};
    for (uint32_t i = 0; i < kReadCount; ++i) {
        const uint8_t* const field = data + 1 + 8 * i;
        const uint32_t offset = uint32_t(LoadU32(field) % offsetRange);
        const uint32_t length = uint32_t(LoadU32(field + 4) % sizeRange);
        if (i == 0)
            first = {offset, length};
        if (flags & kFlagEstimate)
            EstimateStoredBytes(container, offset, length);
        bool ok = false;
        if (!ReadOnce(container, offset, length, ReadWay::Direct, bytes, ok))
            return false;
        for (const ReadWay way : {ReadWay::Async, ReadWay::OnWorker}) {
            if (!(flags & (way == ReadWay::Async ? kFlagAsync : kFlagOnWorker)))
                continue;
            bool okAgain = false;
            if (!ReadOnce(container, offset, length, way, again, okAgain))
                return false;
            // The second read may come from the chunk cache: it must agree.
            if (ok && okAgain && bytes != again)
                return false;
        }
    }
    if (flags & kFlagSubStream) {
        const Ptr<DataStream> sub = container->GetSubStream(first.offset, first.size);
        if (sub) {
            const uint32_t length = uint32_t(std::min<uint64_t>(sub->GetSize(), kMaxReadSize));
            bool ok = false;
            if (!ReadOnce(sub, 0, length, ReadWay::Direct, bytes, ok))
                return false;
            bool okWhole = false;
            if (!ReadOnce(container, first.offset, length, ReadWay::Direct, again, okWhole))
                return false;
            if (ok && okWhole && bytes != again)
                return false;
        }
    }
    Uncache(container);
    return true;
}

// zlib's answer for the same data: the bytes when exactly expectedLength
// came out and the final block ended.
inline bool InflateWithZlib(const uint8_t* data, uint32_t size, uint32_t expectedLength, std::vector<uint8_t>& out) {
    out.assign(size_t(expectedLength) + 1, 0);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = size;
    z.next_out = out.data();
    z.avail_out = expectedLength;
    const int result = inflate(&z, Z_FINISH);
    const bool done = result == Z_STREAM_END && z.total_out == expectedLength;
    inflateEnd(&z);
    out.resize(expectedLength);
    return done;
}

// False when the engine's inflater and zlib disagree.
inline bool InflateInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return true;
    const uint32_t field = LoadU32(data);
    const uint32_t srcLength = uint32_t(size - 4);
    // Exact-size copies, so that any access past either end is reported.
    std::vector<uint8_t> src(data + 4, data + size);
    uint32_t expectedLength = field % (kMaxInflateLength + 1);
    if (field & kRelativeLength) {
        std::vector<uint8_t> scratch(kMaxInflateLength);
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK)
            return true;
        z.next_in = src.data();
        z.avail_in = srcLength;
        z.next_out = scratch.data();
        z.avail_out = kMaxInflateLength;
        inflate(&z, Z_FINISH);
        const int64_t length = int64_t(z.total_out) + int16_t(field & 0xFFFF);
        inflateEnd(&z);
        expectedLength = uint32_t(std::clamp<int64_t>(length, 0, kMaxInflateLength));
    }
    std::vector<uint8_t> dest(expectedLength);
    const bool ok = DecompressRawDeflate(dest.data(), expectedLength, src.empty() ? nullptr : src.data(), srcLength);
    std::vector<uint8_t> reference;
    const bool zlibOk = InflateWithZlib(src.data(), srcLength, expectedLength, reference);
    return ok == zlibOk && (!ok || dest == reference);
}

} // namespace ContainerFuzz
