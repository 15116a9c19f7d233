/*
 * Writes containers to memory, opens them again and compares what comes out with the payload, in
 * plain, compressed and encrypted form. A chunked container is a four-byte magic, a 32-bit chunk
 * size, a 32-bit chunk count, count + 1 64-bit offsets and then the chunks; a plain one is a
 * magic, a 64-bit length and the payload. Chunked containers decode to whole chunks, so expected
 * bytes come from Padded rather than from the payload itself. Reads are checked directly, inside a
 * job, through a sub-range and asynchronously. The refusal tests spoil a good container byte by
 * byte, and the writer tests use a source that fails on purpose.
 */
#include "ContainerTestSupport.h"

#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/DataStreamJobs.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace ContainerTest;

namespace {

// Gives these tests a suite of their own. The fixture is built anew for each test, so scheduler,
// heap, chunk cache and cipher start up before it and go down after it.
class ContainerStream : public EngineServices {};

// The read done inside a job: a worker decodes the chunks itself.
bool ReadOnWorker(const Ptr<DataStream>& stream, uint64_t offset, uint32_t size, std::vector<uint8_t>& out) {
    // Lives on the caller's stack and is reached by the job through a bare pointer, so it must
    // outlive the job. mbOk starts as false, so a job that never ran counts as a failed read.
    struct Request {
        const Ptr<DataStream>* mpStream;
        uint64_t mOffset;
        uint32_t mSize;
        std::vector<uint8_t>* mpOut;
        bool mbOk;
    } request{&stream, offset, size, &out, false};
    // Captures nothing: what the job needs arrives through data.
    const auto run = [](void* data, JobWorker*) {
        auto* const r = static_cast<Request*>(data);
        r->mbOk = ReadAt(*r->mpStream, r->mOffset, r->mSize, *r->mpOut);
    };
    const JobHandleBase job = GetJobScheduler()->SubmitGenericJob(run, &request, kProcessingJobQueue, 0, 0.0f, 0, 0);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this function
    // returns a bool.
    EXPECT_FALSE(job.IsEmpty());
    // Must come before the return: until the job is done it writes to request and to the caller's
    // vector.
    GetJobScheduler()->Wait(job, nullptr);
    return request.mbOk;
}

// The first four bytes expected of a container in each mode; the tests also use them to label
// their traces.
const char* MagicOf(Mode mode) {
    switch (mode) {
    case Mode::Plain: return "NCQB";
    case Mode::Compressed: return "ZCQB";
    case Mode::Encrypted: return "ECQB";
    }
    // Reached only by a value outside the enumerators; it gives the function a result on every
    // path.
    return "";
}

struct RoundTripCase {
    const char* name;
    Mode mode;
    uint32_t chunkSize;
    std::vector<uint8_t> payload;
};

// Builds the same payloads once for each mode, so a size that breaks just one mode shows up beside
// the modes that handle it.
std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    for (const Mode mode : {Mode::Plain, Mode::Compressed, Mode::Encrypted}) {
        cases.push_back({"empty", mode, 4096, {}});
        cases.push_back({"one byte", mode, 4096, {0x5A}});
        cases.push_back({"exactly one chunk", mode, 4096, Pattern(4096)});
        // 36987 bytes make ten chunks: nine full ones and a last one with 123 payload bytes and
        // 3973 zeros.
        cases.push_back({"many chunks, short last", mode, 4096, Pattern(4096 * 9 + 123)});
        // Chunk sizes that are not multiples of the cipher block leave a tail.
        cases.push_back({"odd chunk size", mode, 1003, Pattern(1003 * 4 + 5, 3)});
        // Three chunks of pure noise are followed by one with 77 noise bytes and 4019 zeros, so
        // the last chunk can still shrink.
        cases.push_back({"chunks that do not shrink", mode, 4096, Noise(4096 * 3 + 77)});
        cases.push_back({"odd chunks that do not shrink", mode, 1003, Noise(1003 * 2 + 9, 7)});
        // A short last chunk that does not shrink either: stored whole, padding included.
        cases.push_back({"short last chunk that does not shrink", mode, 4096, Noise(4096 * 2 + 4000, 5)});
        // The last chunk has 998 noise bytes and 5 zeros. At 1003 bytes it also leaves a 3-byte
        // tail after the last whole 8-byte cipher block.
        cases.push_back({"short odd last chunk that does not shrink", mode, 1003, Noise(1003 + 998, 9)});
        // The noise goes in at a chunk border and fills one chunk, so chunk 1 is raw between two
        // that shrink.
        cases.push_back({"shrinking and raw chunks mixed", mode, 4096, WithNoise(Pattern(4096 * 2), 4096, 4096)});
    }
    return cases;
}

TEST_F(ContainerStream, WriterOutputReadsBackInEveryModeAndSize) {
    for (const RoundTripCase& c : RoundTripCases()) {
        SCOPED_TRACE(std::string(c.name) + " as " + MagicOf(c.mode));
        uint64_t length = 0;
        const std::vector<uint8_t> stored = WriteAs(c.payload, c.mode, c.chunkSize, &length);
        ASSERT_EQ(length, stored.size());
        // A failed write gives length 0 and no bytes, which would pass the check above. Twelve
        // bytes is the plain header alone, the least a written container can have, and it makes
        // reading the magic below valid.
        ASSERT_GE(stored.size(), 12u);
        // An empty source is always stored plain: a chunked container needs a chunk.
        const char* const magic = c.payload.empty() ? "NCQB" : MagicOf(c.mode);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), 4), magic);

        uint64_t storedSize = 0;
        Ptr<DataStream> container;
        DataStream_Container::Open(container, MemoryWith(stored), &storedSize);
        ASSERT_TRUE(container);
        // A plain container keeps the exact length, while a chunked one shows its zero padding:
        // the one-byte payload reads back as 0x5A and 4095 zeros.
        const std::vector<uint8_t> expected =
            c.mode == Mode::Plain || c.payload.empty() ? c.payload : Padded(c.payload, c.chunkSize);
        // The size Open reports covers the payload alone for a plain container, but header, table
        // and chunks for a chunked one.
        EXPECT_EQ(storedSize, c.mode == Mode::Plain || c.payload.empty() ? c.payload.size() : stored.size());
        EXPECT_EQ(container->GetSize(), expected.size());
        EXPECT_EQ(BytesOf(container), expected);
        // An empty payload asked for as encrypted was stored plain, so it must not report itself
        // as encrypted.
        EXPECT_EQ(IsContainerEncrypted(container), c.mode == Mode::Encrypted && !c.payload.empty());
    }
}

// Undoes one stored chunk with zlib and the cipher directly.
std::vector<uint8_t> DecodeChunkWithZlib(std::vector<uint8_t> stored, uint32_t chunkSize, bool encrypted) {
    // Deciphering comes first since raw chunks are enciphered too. Only whole 8-byte blocks are
    // covered: of 1003 bytes the first 1000 are deciphered and the last 3 are taken as they are.
    if (encrypted)
        Blowfish::GetInstance()->DecryptBuffer(stored.data(), uint32_t(stored.size()) & ~7u);
    // A stored length equal to the chunk size is the only mark of a raw chunk; inflating one would
    // fail.
    if (stored.size() == chunkSize)
        return stored;
    // One byte more than a chunk, so a stream that decodes to too much shows as a wrong length
    // instead of just running out of room.
    std::vector<uint8_t> out(chunkSize + 1);
    z_stream z{};
    // Negative window bits select raw deflate, without the zlib header and checksum, with a 32 KiB
    // window.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = stored.data();
    z.avail_in = uInt(stored.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // The whole chunk is given in one call, so anything but Z_STREAM_END means it is cut short,
    // damaged or too long for the buffer.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

TEST_F(ContainerStream, WrittenChunksInflateWithZlib) {
    for (const Mode mode : {Mode::Compressed, Mode::Encrypted}) {
        for (const uint32_t chunkSize : {4096u, 1003u}) {
            SCOPED_TRACE(std::string(MagicOf(mode)) + " chunk " + std::to_string(chunkSize));
            // Three pattern chunks come first, then chunkSize + 17 noise bytes: one full noise
            // chunk and a fifth chunk with 17 noise bytes and zeros.
            const std::vector<uint8_t> payload = WithNoise(Pattern(chunkSize * 3), chunkSize * 3, chunkSize + 17);
            const std::vector<uint8_t> stored = WriteAs(payload, mode, chunkSize);
            ASSERT_FALSE(stored.empty());
            ASSERT_EQ(LoadU32(stored, 4), chunkSize);
            const uint32_t count = LoadU32(stored, 8);
            ASSERT_EQ(count, 5u);
            // The chunks start right after the table: 12 header bytes and 6 entries of 8 bytes put
            // the first one at 60.
            EXPECT_EQ(LoadU64(stored, 12), 20u + 8u * count);
            // The extra last entry is the end of the last chunk, and nothing is stored after it.
            EXPECT_EQ(LoadU64(stored, 12 + 8 * size_t(count)), stored.size());

            const std::vector<uint8_t> padded = Padded(payload, chunkSize);
            for (uint32_t i = 0; i < count; ++i) {
                const uint64_t begin = LoadU64(stored, 12 + 8 * size_t(i));
                // Chunk i ends where chunk i + 1 begins; the extra entry makes this hold for the
                // last chunk as well.
                const uint64_t end = LoadU64(stored, 12 + 8 * size_t(i + 1));
                const std::vector<uint8_t> chunk(stored.begin() + begin, stored.begin() + end);
                // Pattern chunks and the mostly padded last one shrink; the
                // noise chunk is stored as it is.
                EXPECT_EQ(chunk.size() == chunkSize, i == 3) << "chunk " << i;
                const std::vector<uint8_t> decoded = DecodeChunkWithZlib(chunk, chunkSize, mode == Mode::Encrypted);
                // Both ends of both ranges are given, so a chunk of the wrong length fails here
                // too.
                EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), padded.begin() + size_t(i) * chunkSize,
                                       padded.begin() + size_t(i + 1) * chunkSize))
                    << "chunk " << i;
            }
        }
    }
}

TEST_F(ContainerStream, OneChunkHasATableOfTwoEntries) {
    const std::vector<uint8_t> stored = WriteAs(Pattern(4096), Mode::Compressed, 4096);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(LoadU32(stored, 8), 1u);
    // 12 header bytes and two 8-byte entries.
    EXPECT_EQ(LoadU64(stored, 12), 28u);
    EXPECT_EQ(LoadU64(stored, 20), stored.size());
}

TEST_F(ContainerStream, ReadsAtAnyOffsetAndLength) {
    constexpr uint32_t kChunk = 4096;
    // The noise fills chunks 2 and 3 exactly. The payload is 33768 bytes, which pad to nine chunks
    // or 36864 bytes, so the last 3096 decoded bytes are zeros.
    const std::vector<uint8_t> payload = WithNoise(Pattern(kChunk * 6 + 1000), kChunk * 2, kChunk * 2);
    const std::vector<uint8_t> decoded = Padded(payload, kChunk);

    struct Span {
        uint64_t offset;
        uint32_t size;
    };
    // Offsets and sizes refer to decoded bytes. The mixed case reads 8182 to 12298: 10 bytes of
    // chunk 1, all of raw chunk 2 and 10 bytes of chunk 3.
    const Span spans[] = {
        {0, 1},                         // first byte
        {kChunk - 1, 1},                // last byte of a chunk
        {kChunk - 1, 2},                // across one border
        {kChunk, kChunk},               // one whole aligned chunk
        {kChunk * 2 - 10, kChunk + 20}, // partial, whole raw chunk, partial
        {100, kChunk * 5},              // many borders
        {kChunk * 2 + 5, 300},          // inside a raw chunk
        {0, uint32_t(decoded.size())},  // everything
        {decoded.size() - 7, 7},        // the zero padding at the end
        {decoded.size() - 7, 100},      // past the end: short, not a failure
        {decoded.size() + 50, 10},      // beyond the end: nothing
        {1234, 0},                      // nothing asked
    };
    for (const Mode mode : {Mode::Compressed, Mode::Encrypted}) {
        const Ptr<DataStream> container = OpenBytes(WriteAs(payload, mode, kChunk));
        ASSERT_TRUE(container);
        for (const Span& span : spans) {
            SCOPED_TRACE(std::string(MagicOf(mode)) + " at " + std::to_string(span.offset) + " size " +
                         std::to_string(span.size));
            // Cuts the span at the decoded end. The start is then held to that end as well, so a
            // span wholly past it gives an empty range instead of iterators out of order.
            const uint64_t end = std::min<uint64_t>(span.offset + span.size, decoded.size());
            const std::vector<uint8_t> expected(decoded.begin() + std::min<uint64_t>(span.offset, end),
                                                decoded.begin() + end);
            std::vector<uint8_t> got;
            EXPECT_TRUE(ReadAt(container, span.offset, span.size, got));
            EXPECT_EQ(got, expected);

            // The same on a worker, through a range of the container and asynchronously.
            EXPECT_TRUE(ReadOnWorker(container, span.offset, span.size, got));
            EXPECT_EQ(got, expected);

            // A size of 0 asks for everything from the offset on; the span's own size is then read
            // from the start of the range and must give the same bytes, even when the range starts
            // past the end.
            const Ptr<DataStream> range = container->GetSubStream(span.offset, 0);
            EXPECT_TRUE(ReadAt(range, 0, span.size, got));
            EXPECT_EQ(got, expected);

            // No buffer is set here, so the bytes are looked for in the buffer of the job's
            // output.
            DataStreamOp op;
            op.mOffset = span.offset;
            op.mSize = span.size;
            JobHandle<DataStreamOp> handle;
            container->AsyncRead(handle, op);
            ASSERT_FALSE(handle.IsEmpty());
            // Wait gives 0 for a read that succeeded; a failed one gives 2, as
            // CorruptChunkDataFailsTheRead checks.
            EXPECT_EQ(GetJobScheduler()->Wait(handle, nullptr), 0);
            const DataStreamOp* const output = handle.GetOutput();
            ASSERT_TRUE(output);
            ASSERT_EQ(output->mCompleted, expected.size());
            if (!expected.empty()) {
                // memcmp runs only for a non-empty result, as an empty one need not have a buffer.
                EXPECT_EQ(std::memcmp(output->mpBuffer, expected.data(), expected.size()), 0);
            }
        }
    }
}

TEST_F(ContainerStream, PlainContainerReadsThroughRangesAndJobs) {
    const std::vector<uint8_t> payload = Pattern(5000);
    std::vector<uint8_t> stored = WriteAs(payload, Mode::Plain, 4096);
    // Bytes after the payload are not part of it.
    stored.resize(stored.size() + 64, 0xEE);
    const Ptr<DataStream> container = OpenBytes(stored);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->GetSize(), payload.size());
    std::vector<uint8_t> got;
    // Only 10 of the 100 bytes are left. The 0xEE bytes that follow in the source must not fill up
    // the rest.
    EXPECT_TRUE(ReadAt(container, 4990, 100, got));
    EXPECT_EQ(got, std::vector<uint8_t>(payload.end() - 10, payload.end()));

    const Ptr<DataStream> range = container->GetSubStream(1000, 50);
    EXPECT_EQ(range->GetSize(), 50u);
    // The range ends at its own 50 bytes, so 40 come back, although the payload goes on.
    EXPECT_TRUE(ReadAt(range, 10, 100, got));
    EXPECT_EQ(got, std::vector<uint8_t>(payload.begin() + 1010, payload.begin() + 1050));

    std::vector<uint8_t> buffer(20);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = 20;
    op.mOffset = 7;
    JobHandle<DataStreamOp> handle;
    range->AsyncRead(handle, op);
    EXPECT_EQ(GetJobScheduler()->Wait(handle, nullptr), 0);
    // Offsets add up through the range: 1000 for its start and 7 for the read.
    EXPECT_EQ(buffer, std::vector<uint8_t>(payload.begin() + 1007, payload.begin() + 1027));
}

TEST_F(ContainerStream, ConcurrentReadersGetTheirBytes) {
    constexpr uint32_t kChunk = 4096;
    // Chunks 5 to 7 are raw. The payload pads to 24 chunks, 98304 decoded bytes.
    const std::vector<uint8_t> payload = WithNoise(Pattern(kChunk * 20 + 77), kChunk * 5, kChunk * 3);
    const std::vector<uint8_t> decoded = Padded(payload, kChunk);

    for (const Mode mode : {Mode::Compressed, Mode::Encrypted}) {
        SCOPED_TRACE(MagicOf(mode));
        const Ptr<DataStream> container = OpenBytes(WriteAs(payload, mode, kChunk));
        ASSERT_TRUE(container);
        // The readers only count mismatches, and the test judges the total once they have joined.
        std::atomic<int> mismatches{0};
        std::vector<std::thread> readers;
        for (uint32_t t = 0; t < 4; ++t) {
            // t is captured by value because the loop changes it while the thread runs; the rest
            // is captured by reference and stays alive until the join.
            readers.emplace_back([&, t] {
                // A fixed seed for each reader makes it ask for the same offsets and sizes in each
                // run.
                std::mt19937 random(t + 11);
                // Each reader also reads through a range of its own.
                const Ptr<DataStream> range = container->GetSubStream(t * 100, 0);
                for (int i = 0; i < 150; ++i) {
                    const bool useRange = (i & 1) != 0;
                    const uint64_t base = useRange ? t * 100 : 0;
                    // Taking off the base keeps each offset inside the stream it is used on: for
                    // reader 3 the range starts at 300, so its offsets stay below 98004.
                    const uint64_t offset = random() % (decoded.size() - base);
                    const uint32_t size = uint32_t(1 + random() % (kChunk * 3));
                    std::vector<uint8_t> got;
                    // Half the readers read inside jobs, decoding on the workers.
                    const Ptr<DataStream>& stream = useRange ? range : container;
                    const bool ok = (t & 1) != 0 ? ReadOnWorker(stream, offset, size, got)
                                                 : ReadAt(stream, offset, size, got);
                    const uint64_t begin = base + offset;
                    // Reads of up to three chunks may run past the end, where a short result is
                    // right.
                    const uint64_t end = std::min<uint64_t>(begin + size, decoded.size());
                    if (!ok || got.size() != end - begin ||
                        !std::equal(got.begin(), got.end(), decoded.begin() + begin))
                        ++mismatches;
                }
            });
        }
        for (std::thread& reader : readers)
            reader.join();
        EXPECT_EQ(mismatches.load(), 0);
    }
}

// Bytes deflate shrinks by little: their compressed chunks take several
// times a worker's scratch heap, so a worker reads their stored bytes in
// several pieces.
std::vector<uint8_t> SevenBitNoise(size_t size) {
    std::vector<uint8_t> bytes = Noise(size, 3);
    for (uint8_t& byte : bytes)
        byte &= 0x7F;
    return bytes;
}

TEST_F(ContainerStream, AWorkerReadsLongRunsOfCompressedChunks) {
    constexpr uint32_t kChunk = 0x10000;
    // 42 chunks once padded, with chunk 17 pure noise and therefore raw in the middle of the run.
    const std::vector<uint8_t> payload = WithNoise(SevenBitNoise(kChunk * 40 + 999), kChunk * 17, kChunk);
    const std::vector<uint8_t> decoded = Padded(payload, kChunk);
    for (const Mode mode : {Mode::Compressed, Mode::Encrypted}) {
        SCOPED_TRACE(MagicOf(mode));
        const std::vector<uint8_t> stored = WriteAs(payload, mode, kChunk);
        // These two checks guard the premise: the data as a whole shrinks, but by less than half.
        ASSERT_GT(stored.size(), decoded.size() / 2);
        ASSERT_LT(stored.size(), decoded.size());
        const Ptr<DataStream> container = OpenBytes(stored);
        ASSERT_TRUE(container);
        std::vector<uint8_t> got;
        EXPECT_TRUE(ReadOnWorker(container, 0, uint32_t(decoded.size()), got));
        EXPECT_EQ(got, decoded);
        // Starts and ends 7 bytes inside the data, so the first and last chunks are needed only in
        // part.
        EXPECT_TRUE(ReadOnWorker(container, 7, uint32_t(decoded.size()) - 14, got));
        // This compares just as many bytes as were read; the size check after it catches a short
        // read.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), decoded.begin() + 7));
        EXPECT_EQ(got.size(), decoded.size() - 14);
    }
}

// A valid two-chunk container to spoil.
std::vector<uint8_t> TwoChunkContainer() { return WriteAs(Pattern(8192), Mode::Compressed, 4096); }

TEST_F(ContainerStream, RefusesCorruptHeadersAndTables) {
    // With two chunks the table entries lie at 12, 20 and 28, and the first chunk starts at 36.
    // The corruptions below rely on these positions.
    const std::vector<uint8_t> good = TwoChunkContainer();
    ASSERT_EQ(LoadU32(good, 8), 2u);
    ASSERT_TRUE(OpenBytes(good));
    const uint64_t bound = ContainerStoredChunkBound(4096);

    struct Corruption {
        const char* name;
        // A plain function pointer, so the lambdas can capture nothing and get the bound as a
        // parameter.
        void (*spoil)(std::vector<uint8_t>& bytes, uint64_t bound);
    };
    // Each entry spoils one rule. A count of 0xFFFFF needs a table of 8 MiB, far more than the
    // source holds; cutting the source to 28 bytes leaves two of three entries; the first offset
    // becomes 37 instead of 36, and the decreasing one 35.
    const Corruption corruptions[] = {
        {"bad magic", [](std::vector<uint8_t>& b, uint64_t) { b[0] = 'X'; }},
        {"header cut short", [](std::vector<uint8_t>& b, uint64_t) { b.resize(3); }},
        {"chunked header cut short", [](std::vector<uint8_t>& b, uint64_t) { b.resize(10); }},
        {"chunk size 0", [](std::vector<uint8_t>& b, uint64_t) { StoreU32(b, 4, 0); }},
        {"chunk size too big", [](std::vector<uint8_t>& b, uint64_t) { StoreU32(b, 4, 0x100000); }},
        {"chunk count 0", [](std::vector<uint8_t>& b, uint64_t) { StoreU32(b, 8, 0); }},
        {"chunk count too big", [](std::vector<uint8_t>& b, uint64_t) { StoreU32(b, 8, 0x100000); }},
        {"count larger than the table", [](std::vector<uint8_t>& b, uint64_t) { StoreU32(b, 8, 0xFFFFF); }},
        {"table cut short", [](std::vector<uint8_t>& b, uint64_t) { b.resize(12 + 8 * 2); }},
        {"first offset wrong", [](std::vector<uint8_t>& b, uint64_t) { StoreU64(b, 12, LoadU64(b, 12) + 1); }},
        {"decreasing offsets",
         [](std::vector<uint8_t>& b, uint64_t) { StoreU64(b, 20, LoadU64(b, 12) - 1); }},
        {"last offset beyond the source",
         [](std::vector<uint8_t>& b, uint64_t) { StoreU64(b, 28, b.size() + 1); }},
        {"stored length too big",
         [](std::vector<uint8_t>& b, uint64_t bound) {
             // The table stays inside the source, which is padded to hold it.
             const uint64_t first = LoadU64(b, 12);
             // Makes the first chunk one byte longer than the bound allows.
             StoreU64(b, 20, first + bound + 1);
             StoreU64(b, 28, first + bound + 2);
             b.resize(first + bound + 2, 0);
         }},
        {"zero-length chunk",
         [](std::vector<uint8_t>& b, uint64_t) {
             // The last two entries become equal, so the second chunk has no bytes.
             StoreU64(b, 28, LoadU64(b, 20));
         }},
        {"chunk shorter than deflate could expand to its size",
         [](std::vector<uint8_t>& b, uint64_t) {
             // Leaves the second chunk one byte short of the minimum.
             StoreU64(b, 28, LoadU64(b, 20) + ContainerStoredChunkMinimum(4096) - 1);
         }},
        {"small source claiming a gigabyte in empty chunks",
         [](std::vector<uint8_t>& b, uint64_t) {
             // 1024 chunks of 0xFFFFF bytes claim almost 1 GiB, while the source is only the
             // header and 1025 entries, 8212 bytes. Each offset is 8212, the end of the source, so
             // no entry points outside it.
             const uint32_t count = 1024;
             const uint64_t first = 12 + 8ull * (count + 1);
             StoreU32(b, 4, 0xFFFFF);
             StoreU32(b, 8, count);
             b.resize(first);
             for (uint32_t i = 0; i <= count; ++i)
                 StoreU64(b, 12 + 8 * size_t(i), first);
         }},
        {"plain payload beyond the source",
         [](std::vector<uint8_t>& b, uint64_t) {
             // The length field says 4, but only 3 payload bytes follow.
             b.assign({'N', 'C', 'Q', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3});
             StoreU64(b, 4, 4);
         }},
    };
    ConsoleCapture console;
    for (const Corruption& corruption : corruptions) {
        SCOPED_TRACE(corruption.name);
        // A fresh copy each time, so corruptions do not add up.
        std::vector<uint8_t> bytes = good;
        corruption.spoil(bytes, bound);
        // Without this the message of an earlier case would satisfy the check.
        console.Clear();
        // Starts with a live stream, so a null result proves that Open clears the output on
        // refusal.
        Ptr<DataStream> out = MemoryWith({1});
        DataStream_Container::Open(out, MemoryWith(bytes));
        EXPECT_FALSE(out);
        EXPECT_NE(console.Text().find("refused"), std::string::npos) << console.Text();
    }
}

// A refusal names the file by its text, not by the number of its Symbol.
TEST_F(ContainerStream, RefusalNamesTheFileByItsText) {
    // The first case has the 12 bytes of a full plain header, so its magic is what gets refused;
    // the second ends inside the magic.
    const struct {
        std::vector<uint8_t> mBytes;
        const char* mpReason;
    } cases[] = {
        {{'<', 'f', 'x', '>', 0, 0, 0, 0, 0, 0, 0, 0}, "unknown magic"},
        {{'N', 'C'}, "the header is cut short"},
    };
    const Symbol name("bare.k3fxpack");
    SymbolTexts::Remember(name, "bare.k3fxpack");
    ConsoleCapture console;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpReason);
        Ptr<DataStream> source = DataStreamMemory::Create(name);
        DataStreamOp op;
        // The op's buffer pointer is not const because the same type carries reads, which write to
        // it.
        op.mpBuffer = const_cast<uint8_t*>(c.mBytes.data());
        op.mSize = uint32_t(c.mBytes.size());
        ASSERT_TRUE(source->Write(op));
        console.Clear();
        Ptr<DataStream> out;
        DataStream_Container::Open(out, source);
        EXPECT_FALSE(out);
        EXPECT_EQ(console.Text(), std::string("Container \"bare.k3fxpack\" refused: ") + c.mpReason + "\n");
    }
}

TEST_F(ContainerStream, AcceptsTheLimitsOfTheFormat) {
    // The largest chunk size, and stored lengths right at the bound and at the
    // fewest bytes deflate could expand to a chunk.
    const std::vector<uint8_t> payload = Pattern(3000);
    const Ptr<DataStream> big = OpenBytes(WriteAs(payload, Mode::Compressed, 0xFFFFF));
    ASSERT_TRUE(big);
    // 3000 payload bytes still show as one whole chunk of 1048575.
    EXPECT_EQ(big->GetSize(), 0xFFFFFu);
    std::vector<uint8_t> got;
    EXPECT_TRUE(ReadAt(big, 0, 3000, got));
    EXPECT_EQ(got, payload);

    std::vector<uint8_t> bytes = TwoChunkContainer();
    const uint64_t first = LoadU64(bytes, 12);
    const uint64_t bound = ContainerStoredChunkBound(4096);
    const uint64_t end = first + bound + ContainerStoredChunkMinimum(4096);
    // Moves the borders so that the first chunk has the longest stored length allowed and the
    // second the shortest. No read follows, so the chunk contents need not be valid.
    StoreU64(bytes, 20, first + bound);
    StoreU64(bytes, 28, end);
    // The source ends exactly at the last offset.
    bytes.resize(end, 0);
    EXPECT_TRUE(OpenBytes(bytes));
}

TEST_F(ContainerStream, CorruptChunkDataFailsTheRead) {
    std::vector<uint8_t> bytes = TwoChunkContainer();
    const uint64_t second = LoadU64(bytes, 20);
    // Spoil the second chunk's deflate data (a reserved block type).
    bytes[second] = 0xFF;
    const Ptr<DataStream> container = OpenBytes(bytes);
    // The table is intact, so opening succeeds and the damage shows only when the chunk is
    // decoded.
    ASSERT_TRUE(container);
    std::vector<uint8_t> got;
    EXPECT_TRUE(ReadAt(container, 0, 4096, got));
    EXPECT_FALSE(ReadAt(container, 4096, 4096, got));
    // Takes 96 bytes from the good chunk and 104 from the spoiled one; one bad chunk fails the
    // whole read.
    EXPECT_FALSE(ReadAt(container, 4000, 200, got));
    EXPECT_FALSE(ReadAt(container, 5000, 10, got));
    // A worker decoding the chunks itself fails the same reads.
    const Ptr<DataStream> fresh = OpenBytes(bytes);
    EXPECT_TRUE(ReadOnWorker(fresh, 0, 4096, got));
    EXPECT_FALSE(ReadOnWorker(fresh, 4096, 4096, got));
    EXPECT_FALSE(ReadOnWorker(fresh, 4000, 200, got));
    EXPECT_FALSE(ReadOnWorker(fresh, 5000, 10, got));

    DataStreamOp op;
    // Reads 100 to 8100, which again needs the spoiled second chunk.
    op.mOffset = 100;
    op.mSize = 8000;
    JobHandle<DataStreamOp> handle;
    container->AsyncRead(handle, op);
    EXPECT_EQ(GetJobScheduler()->Wait(handle, nullptr), 2);
}

TEST_F(ContainerStream, AChunkStoredInItsFullSizeReadsAsStored) {
    // Raw chunks read as stored: only the table says they are raw.
    std::vector<uint8_t> bytes = WriteAs(Noise(4096), Mode::Compressed, 4096);
    ASSERT_EQ(LoadU64(bytes, 20) - LoadU64(bytes, 12), 4096u);
    const Ptr<DataStream> container = OpenBytes(bytes);
    EXPECT_EQ(BytesOf(container), Noise(4096));
    // The container was written as compressed, but its only chunk is raw, so the answer is no; the
    // same request with a pattern that shrinks gives yes.
    EXPECT_FALSE(IsContainerCompressed(container));
    EXPECT_TRUE(IsContainerCompressed(OpenBytes(WriteAs(Pattern(4096), Mode::Compressed, 4096))));
}

TEST_F(ContainerStream, WritesThroughAContainerFail) {
    const Ptr<DataStream> container = OpenBytes(TwoChunkContainer());
    uint8_t byte = 1;
    DataStreamOp op;
    op.mpBuffer = &byte;
    op.mSize = 1;
    EXPECT_FALSE(container->Write(op));
    EXPECT_EQ(op.mCompleted, 0u);
}

TEST_F(ContainerStream, CopiesOutSynchronouslyAndAsynchronously) {
    const std::vector<uint8_t> payload = Pattern(4096 * 3);
    const Ptr<DataStream> container = OpenBytes(WriteAs(payload, Mode::Encrypted, 4096));
    const Ptr<DataStream> dest = DataStreamMemory::Create(Symbol("copy"));
    // Bytes 10 to 5010 of the decoded data land at the start of the destination and cross one
    // chunk border.
    EXPECT_EQ(container->CopyStream(dest, 0, 10, 5000), 5000u);
    EXPECT_EQ(BytesOf(dest), std::vector<uint8_t>(payload.begin() + 10, payload.begin() + 5010));

    const Ptr<DataStream> asyncDest = DataStreamMemory::Create(Symbol("copy-async"));
    DataStreamCopyOp copy;
    copy.mpDestStream = asyncDest;
    // Bytes 4000 to 10000 touch all three chunks.
    copy.mSrcOffset = 4000;
    copy.mSize = 6000;
    JobHandle<DataStreamOp> handle;
    container->AsyncCopy(handle, copy);
    EXPECT_EQ(GetJobScheduler()->Wait(handle, nullptr), 0);
    EXPECT_EQ(BytesOf(asyncDest), std::vector<uint8_t>(payload.begin() + 4000, payload.begin() + 10000));
}

TEST_F(ContainerStream, EstimatesStoredBytesOfARange) {
    const std::vector<uint8_t> bytes = WriteAs(Noise(4096 * 2), Mode::Compressed, 4096);
    const Ptr<DataStream> container = OpenBytes(bytes);
    // Raw chunks: stored bytes equal decoded bytes.
    EXPECT_EQ(EstimateStoredBytes(container, 100, 5000), 5000u);
    EXPECT_EQ(EstimateStoredBytes(container, 0, 0), 0u);
    const Ptr<DataStream> plain = MemoryWith(Pattern(10));
    // A stream that is no container gives back the size asked for.
    EXPECT_EQ(EstimateStoredBytes(plain, 3, 7), 7u);
}

TEST_F(ContainerStream, ReadsFromAMemoryCopyOnceCached) {
    const std::vector<uint8_t> payload = Pattern(4096 * 2);
    const Ptr<DataStream> source = MemoryWith(WriteAs(payload, Mode::Compressed, 4096));
    Ptr<DataStream> container;
    DataStream_Container::Open(container, source);
    // The copy must be made before the source is overwritten below.
    ASSERT_TRUE(SetCacheMode(container, 0));
    // Spoiling the source no longer matters.
    std::vector<uint8_t> zeros(size_t(source->GetSize()), 0);
    DataStreamOp op;
    op.mpBuffer = zeros.data();
    op.mSize = uint32_t(zeros.size());
    ASSERT_TRUE(source->Write(op));
    EXPECT_EQ(BytesOf(container), payload);
    Uncache(container);
    std::vector<uint8_t> got;
    // Back on the zeroed source, the read fails: zeros begin a stored deflate block whose length
    // and complement do not match. The chunks decoded just before must not answer it either.
    EXPECT_FALSE(ReadAt(container, 0, 4096, got));
}

// ---------------------------------------------------------------------------
// Writer failures

// Reads fail after the first `good` bytes.
class FailingSource final : public DataStream {
public:
    explicit FailingSource(uint64_t size, uint64_t good) : DataStream(ResourceAddress()), mSize(size), mGood(good) {}
    bool ReadData(DataStreamOp& op) override {
        op.mCompleted = 0;
        // A read that crosses the limit fails as a whole with nothing completed, rather than
        // coming back short.
        if (op.mOffset + op.mSize > mGood)
            return false;
        std::memset(op.mpBuffer, 7, op.mSize);
        op.mCompleted = op.mSize;
        return true;
    }
    // Fails each write, so the class also serves as a failing destination.
    bool WriteData(DataStreamOp& op) override {
        op.mCompleted = 0;
        return false;
    }
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        // Reports the full size even where it exceeds the readable bytes, so a writer learns of
        // the failure only on reading.
        info.mSize = mSize;
        info.mKind = DataStreamInfo::kKindMemory;
    }

private:
    uint64_t mSize;
    uint64_t mGood;
};

TEST_F(ContainerStream, WriterReportsFailureInsteadOfALength) {
    ConsoleCapture console;
    struct Case {
        const char* name;
        Ptr<DataStream> source;
        bool compress;
        bool encipher;
        uint32_t chunkSize;
    };
    // The first source breaks at chunk 200 of 300, the second at the 10 bytes after two full
    // chunks. The last one asks for 0x400000 / 4 = 0x100000 chunks.
    const Case cases[] = {
        {"a chunk in the middle fails to read", new FailingSource(4096 * 300, 4096 * 200), true, false, 4096},
        {"the last, short chunk fails to read", new FailingSource(4096 * 2 + 10, 4096 * 2), true, true, 4096},
        {"the plain copy fails", new FailingSource(5000, 100), false, false, 4096},
        {"enciphering without compressing", MemoryWith(Pattern(100)), false, true, 4096},
        {"chunk size 0", MemoryWith(Pattern(100)), true, false, 0},
        {"chunk size too big", MemoryWith(Pattern(100)), true, false, 0x100000},
        {"too many chunks", new FailingSource(0x100000ull * 4, 0), true, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.Clear();
        ContainerWriteRequest request;
        request.mpSrc = c.source;
        request.mpDest = DataStreamMemory::Create(Symbol("failed-out"));
        request.mbCompress = c.compress;
        request.mbEncipher = c.encipher;
        request.mChunkSize = c.chunkSize;
        // 0 can stand for failure because even an empty payload writes a 12-byte header.
        EXPECT_EQ(WriteContainer(request), 0u);
        EXPECT_NE(console.Text().find("failed"), std::string::npos);
    }
}

TEST_F(ContainerStream, WriterFailsCleanlyWithoutChunkBuffers) {
    // The heap of chunk buffers is gone: every chunk buffer comes back null.
    AsyncHeap::Shutdown();
    ContainerWriteRequest request;
    request.mpSrc = MemoryWith(Pattern(10000));
    request.mpDest = DataStreamMemory::Create(Symbol("no-heap"));
    // EXPECT lets the test go on to start the heap again, which TearDown then shuts down.
    EXPECT_EQ(WriteContainer(request), 0u);
    ASSERT_TRUE(AsyncHeap::Initialize());
}

TEST_F(ContainerStream, WriterFailsWhenTheDestinationFails) {
    ContainerWriteRequest request;
    request.mpSrc = MemoryWith(Pattern(10000));
    // Used as the destination here: the source reads well and each write fails.
    request.mpDest = new FailingSource(0, 0);
    EXPECT_EQ(WriteContainer(request), 0u);
}

} // namespace
