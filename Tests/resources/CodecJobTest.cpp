/*
 * Runs raw deflate compression and decompression as scheduler jobs behind a read, and checks
 * sizes, buffer ownership and failures. A codec job takes the bytes its predecessor delivered and
 * writes to a buffer of its own, or to one given in its record. That buffer goes back through the
 * record's allocator, which the counting allocators make visible. If compression does not pay, the
 * input buffer is passed on instead and must be kept alive.
 */
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/Deflate.h"

#include "CountingAllocator.h"
#include "TestSourceStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CodecJobTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(JobScheduler::Initialize(2)); }
    // Handles and allocators are locals of the test bodies, so they are gone before the scheduler
    // shuts down.
    void TearDown() override { JobScheduler::Shutdown(); }

    static int32_t Wait(const JobHandleBase& handle) { return GetJobScheduler()->Wait(handle, nullptr); }
};

// Stands for buffers that belong to the caller: allocates nothing, frees
// nothing, counts the frees.
class CallerBuffer final : public QBAllocator {
public:
    // Returns null so that a job which asked for memory, instead of using the buffer given to it,
    // would fail.
    void* Alloc(uint32_t, uint32_t) override { return nullptr; }
    void Free(void*) override { ++mFrees; }
    int mFrees = 0;
};

std::vector<uint8_t> Text(size_t size) {
    std::string text;
    // The line number runs from 0 to 96 and starts again, so the text repeats and compresses well,
    // and it is the same on every run.
    for (uint32_t i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i % 97) + ": the door is locked\n";
    // The loop may overshoot by part of a line; the cut gives exactly the size asked for.
    return std::vector<uint8_t>(text.begin(), text.begin() + ptrdiff_t(size));
}

JobHandle<DataStreamOp> ReadAll(const Ptr<DataStream>& stream, uint32_t size, QBAllocator* allocator = nullptr) {
    DataStreamOp read;
    read.mSize = size;
    read.mpAllocator = allocator;
    return StartRead(stream, read);
}

// For decompression the size must be exactly that of the unpacked data. For compression the tests
// give at least the number of bytes the read delivers.
CodecJobRecord Record(uint32_t size, QBAllocator* allocator = nullptr) {
    CodecJobRecord record;
    record.mSize = size;
    record.mpAllocator = allocator;
    return record;
}

} // namespace

TEST_F(CodecJobTest, CompressThenDecompressGivesTheBytesBackAndFreesTheBuffers) {
    const std::vector<uint8_t> bytes = Text(60000);
    Ptr<DataStream> source(new TestSourceStream(bytes));
    CountingAllocator allocator;
    {
        JobHandle<DataStreamOp> compressed =
            StartCompress(ReadAll(source, 60000), Record(60000, &allocator));
        ASSERT_EQ(eJobResult_Success, Wait(compressed));
        const DataStreamOp* const packed = compressed.GetOutput();
        EXPECT_LT(packed->mCompleted, 60000u / 4);
        // The output's size is the packed length and not the 60000 bytes asked for, so the next
        // job sees just the packed data.
        EXPECT_EQ(packed->mSize, packed->mCompleted);
        // The read uses another allocator, so the one live block is the compressed output.
        EXPECT_EQ(1, allocator.mLive);

        JobHandle<DataStreamOp> restored = StartDecompress(compressed, Record(60000, &allocator));
        ASSERT_EQ(eJobResult_Success, Wait(restored));
        EXPECT_EQ(60000u, restored.GetOutput()->mSize);
        EXPECT_EQ(bytes, OutputBytes(restored));
        // The compressed handle is still held, so its buffer lives beside the restored one. Both
        // go back when the scope ends.
        EXPECT_EQ(2, allocator.mLive);
    }
    EXPECT_EQ(0, allocator.mLive);

    // Into a buffer the caller gives, handed back through the record's
    // allocator with the job.
    std::vector<uint8_t> target(60000);
    CallerBuffer caller;
    CodecJobRecord into = Record(60000, &caller);
    into.mpBuffer = target.data();
    {
        JobHandle<DataStreamOp> compressed = StartCompress(ReadAll(source, 60000), Record(60000));
        // CallerBuffer cannot allocate, so success here means that the job wrote to target.
        JobHandle<DataStreamOp> restored = StartDecompress(compressed, into);
        ASSERT_EQ(eJobResult_Success, Wait(restored));
        EXPECT_EQ(target.data(), restored.GetOutput()->mpBuffer);
    }
    EXPECT_EQ(bytes, target);
    // The given buffer is handed back exactly once, when the job goes. Free does nothing to the
    // memory, so target can still be read above.
    EXPECT_EQ(1, caller.mFrees);
}

TEST_F(CodecJobTest, CompressionTakesOnlyTheBytesThePredecessorDelivered) {
    // The read asks for more than the source holds: it delivers 3000 bytes
    // into a larger buffer, and only those are data.
    const std::vector<uint8_t> bytes = Text(3000);
    Ptr<DataStream> source(new TestSourceStream(bytes));
    CountingAllocator readBuffers;
    JobHandle<DataStreamOp> read = ReadAll(source, 60000, &readBuffers);
    JobHandle<DataStreamOp> compressed = StartCompress(read, Record(60000));
    ASSERT_EQ(eJobResult_Success, Wait(compressed));
    // A read that comes up short still succeeds; mCompleted and not mSize tells how much is data.
    ASSERT_EQ(3000u, read.GetOutput()->mCompleted);
    EXPECT_LT(compressed.GetOutput()->mCompleted, 3000u);

    // Had all 60000 bytes of the buffer been compressed, unpacking to exactly 3000 would fail.
    JobHandle<DataStreamOp> restored = StartDecompress(compressed, Record(3000));
    ASSERT_EQ(eJobResult_Success, Wait(restored));
    EXPECT_EQ(bytes, OutputBytes(restored));
}

TEST_F(CodecJobTest, DataThatDoesNotShrinkPassesOnUnchangedAndStaysAlive) {
    // Deflate finds nothing to save in random bytes, which forces the case where the input is
    // passed on.
    const std::vector<uint8_t> noise = RandomBytes(65536, 5);
    Ptr<DataStream> source(new TestSourceStream(noise));
    CountingAllocator readBuffers;
    CountingAllocator ownBuffers;
    // Declared outside the inner scope so that it outlives the read's handle, and after the
    // allocators so that it is destroyed before them.
    JobHandle<DataStreamOp> compressed;
    const void* readBuffer = nullptr;
    {
        JobHandle<DataStreamOp> read = ReadAll(source, 65536, &readBuffers);
        compressed = StartCompress(read, Record(65536, &ownBuffers));
        ASSERT_EQ(eJobResult_Success, Wait(compressed));
        readBuffer = read.GetOutput()->mpBuffer;
    }
    // The read job's last other holder is gone; its buffer lives on with the
    // compression job, whose own buffer went back at once.
    EXPECT_EQ(1, readBuffers.mLive);
    EXPECT_EQ(0, ownBuffers.mLive);
    EXPECT_EQ(readBuffer, compressed.GetOutput()->mpBuffer);
    EXPECT_EQ(noise, OutputBytes(compressed));
    // The compression job was the last holder of the read, so releasing it frees the read's buffer
    // too.
    compressed.Release();
    EXPECT_EQ(0, readBuffers.mLive);
}

TEST_F(CodecJobTest, DecompressionSucceedsOnlyAtTheExactSize) {
    const std::vector<uint8_t> bytes = Text(5000);
    std::vector<uint8_t> packed(5000);
    // Goes in as the capacity of packed and comes back as the length written.
    uint32_t packedLength = 5000;
    ASSERT_TRUE(CompressRawDeflate(packed.data(), packedLength, bytes.data(), 5000));
    packed.resize(packedLength);
    Ptr<DataStream> source(new TestSourceStream(packed));

    // The stream unpacks to 5000 bytes. Expecting 5001 leaves the output one byte short, and
    // expecting 4999 leaves one byte too many; both fail and report nothing completed.
    const struct {
        uint32_t expected;
        int32_t result;
    } cases[] = {{5000, eJobResult_Success}, {5001, eJobResult_Failed}, {4999, eJobResult_Failed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        JobHandle<DataStreamOp> restored = StartDecompress(ReadAll(source, packedLength), Record(c.expected));
        EXPECT_EQ(c.result, Wait(restored));
        EXPECT_EQ(c.result == eJobResult_Success ? c.expected : 0u, restored.GetOutput()->mCompleted);
    }
}

TEST_F(CodecJobTest, FailuresTravelThroughCompressionAndDecompression) {
    const std::vector<uint8_t> bytes = Text(8000);
    // The raw pointer is kept beside the Ptr so that the failure point can be moved later in the
    // test. The Ptr owns the stream.
    auto* const failing = new TestSourceStream(bytes);
    failing->mFailFrom = 0;
    Ptr<DataStream> source(failing);
    CountingAllocator noMemory;
    noMemory.mbFail = true;

    // A failed read, and a read that cannot get its buffer (result 3).
    for (QBAllocator* readAllocator : {static_cast<QBAllocator*>(nullptr), static_cast<QBAllocator*>(&noMemory)}) {
        // With a null allocator the read gets its buffer and then fails on the stream. With
        // noMemory it fails before that, for want of a buffer.
        const int32_t expected = readAllocator ? eJobResult_OutOfMemory : eJobResult_Failed;
        JobHandle<DataStreamOp> compressed = StartCompress(ReadAll(source, 8000, readAllocator), Record(8000));
        JobHandle<DataStreamOp> restored = StartDecompress(compressed, Record(8000));
        EXPECT_EQ(expected, Wait(restored));
        // The job in the middle must carry the same result, not just the end of the chain.
        EXPECT_EQ(expected, compressed.GetResult());
        EXPECT_EQ(0u, compressed.GetOutput()->mCompleted);
        EXPECT_EQ(0u, restored.GetOutput()->mCompleted);
    }

    // Jobs that cannot get their own buffer fail with result 3.
    failing->mFailFrom = ~0ull;
    JobHandle<DataStreamOp> read = ReadAll(source, 8000);
    JobHandle<DataStreamOp> compressed = StartCompress(read, Record(8000, &noMemory));
    // The read delivers plain text and not deflate data, so getting OutOfMemory rather than Failed
    // means the missing buffer was noticed before any decoding.
    JobHandle<DataStreamOp> restored = StartDecompress(read, Record(8000, &noMemory));
    EXPECT_EQ(eJobResult_OutOfMemory, Wait(compressed));
    EXPECT_EQ(eJobResult_OutOfMemory, Wait(restored));
}
