#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/DataStreamLegacyEncrypted.h"

#include "TestSourceStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The values the older writers used for each layout; they are the format.
struct LayoutValues {
    int32_t layout;
    uint32_t blockSize;
    uint32_t cipherInterval;
    uint32_t plainInterval;
};
constexpr LayoutValues kLayouts[] = {{1, 64, 8, 3}, {2, 128, 12, 5}, {0, 256, 16, 7}};

constexpr uint32_t kHeaderSize = 11;

// A header followed by the body in the legacy layout.
std::vector<uint8_t> WriteLegacy(const Blowfish& cipher, const LayoutValues& layout, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(kHeaderSize, 0xEE);
    for (size_t start = 0, k = 0; start < body.size(); start += layout.blockSize, ++k) {
        std::vector<uint8_t> block(body.begin() + start,
                                   body.begin() + std::min<size_t>(start + layout.blockSize, body.size()));
        if (block.size() == layout.blockSize) {
            if (k % layout.cipherInterval == 0) {
                cipher.EncryptBuffer(block.data(), uint32_t(block.size()));
            } else if (k % layout.plainInterval != 0) {
                for (uint8_t& byte : block)
                    byte = uint8_t(~byte);
            }
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

struct Sample {
    std::vector<uint8_t> body;
    Ptr<TestSourceStream> source;
    Ptr<DataStream> stream;
};

Sample MakeSample(const Ptr<Blowfish>& cipher, const LayoutValues& layout, size_t bodySize) {
    Sample sample;
    sample.body = RandomBytes(bodySize, layout.blockSize);
    sample.source = new TestSourceStream(WriteLegacy(*cipher, layout, sample.body));
    sample.stream =
        DataStreamLegacyEncrypted::Create(sample.source.Get(), ResourceAddress(), cipher, layout.layout, kHeaderSize);
    return sample;
}

// Reads at an offset into the body; out keeps the bytes delivered.
bool ReadBody(const Ptr<DataStream>& stream, uint64_t offset, uint32_t size, std::vector<uint8_t>& out) {
    out.assign(size, 0);
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = size;
    op.mOffset = kHeaderSize + offset;
    const bool ok = stream->Read(op);
    out.resize(op.mCompleted);
    return ok;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t size) {
    if (offset >= bytes.size())
        return {};
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + std::min<uint64_t>(offset + size, bytes.size()));
}

class LegacyEncryptedStreamTest : public testing::Test {
protected:
    // A cipher of the stream's own, as a meta stream may pass one.
    Ptr<Blowfish> mpCipher = new Blowfish("legacy tools");
};

} // namespace

TEST_F(LegacyEncryptedStreamTest, ReadsBackAtAnyOffsetAndSize) {
    for (const LayoutValues& layout : kLayouts) {
        SCOPED_TRACE(layout.layout);
        const uint32_t b = layout.blockSize;
        // Enough blocks for every way of storing one, and a short last block.
        const size_t bodySize = 20 * b + 37;
        const Sample sample = MakeSample(mpCipher, layout, bodySize);
        ASSERT_TRUE(sample.stream);
        struct Read {
            uint64_t offset;
            uint32_t size;
        };
        const Read reads[] = {
            {0, uint32_t(bodySize)},  // everything, through the short block
            {0, 1},
            {b - 3, 10},              // the end of one block and the start of the next
            {5, 3 * b},               // across several
            {8 * b + 1, b},
            {20 * b, 37},             // the short block alone, as stored
            {bodySize - 5, 100},      // past the end: only what is there
            {bodySize, 10},
            {bodySize + 1000, 4},
            {3 * b + 7, 0},
        };
        for (const Read& read : reads) {
            SCOPED_TRACE(read.offset);
            std::vector<uint8_t> out;
            EXPECT_TRUE(ReadBody(sample.stream, read.offset, read.size, out));
            EXPECT_EQ(Slice(sample.body, read.offset, read.size), out);
        }
    }
}

TEST_F(LegacyEncryptedStreamTest, DecodesEachBlockOnce) {
    const LayoutValues& layout = kLayouts[0];
    const Sample sample = MakeSample(mpCipher, layout, 10 * layout.blockSize);
    std::vector<uint8_t> out;
    for (uint32_t part = 0; part < 4; ++part) {
        ASSERT_TRUE(ReadBody(sample.stream, layout.blockSize + part * 16, 16, out));
        EXPECT_EQ(Slice(sample.body, layout.blockSize + part * 16, 16), out);
    }
    EXPECT_EQ(1, sample.source->mReads);
    ASSERT_TRUE(ReadBody(sample.stream, layout.blockSize + 60, 8, out));
    EXPECT_EQ(Slice(sample.body, layout.blockSize + 60, 8), out);
    EXPECT_EQ(2, sample.source->mReads);
}

TEST_F(LegacyEncryptedStreamTest, FailedSourceReadsEndTheRequestWithTheBytesSoFar) {
    const LayoutValues& layout = kLayouts[1];
    const uint32_t b = layout.blockSize;
    const Sample sample = MakeSample(mpCipher, layout, 6 * b);
    sample.source->mFailFrom = kHeaderSize + 2 * b;

    std::vector<uint8_t> out;
    EXPECT_FALSE(ReadBody(sample.stream, 10, 4 * b, out));
    EXPECT_EQ(Slice(sample.body, 10, 2 * b - 10), out);

    // The block buffer the failed read spoilt is not taken for the block it
    // held before; once the source recovers everything decodes right.
    sample.source->mFailFrom = ~0ull;
    EXPECT_TRUE(ReadBody(sample.stream, b + 1, 2 * b, out));
    EXPECT_EQ(Slice(sample.body, b + 1, 2 * b), out);
}

TEST_F(LegacyEncryptedStreamTest, RefusesRequestsItCannotServe) {
    const LayoutValues& layout = kLayouts[2];
    const Sample sample = MakeSample(mpCipher, layout, 2 * layout.blockSize);
    uint8_t bytes[16] = {};

    DataStreamOp header;  // the header is the meta stream's, read from the source
    header.mpBuffer = bytes;
    header.mSize = 16;
    header.mOffset = kHeaderSize - 1;
    EXPECT_FALSE(sample.stream->Read(header));
    EXPECT_EQ(0u, header.mCompleted);

    DataStreamOp noBuffer;
    noBuffer.mSize = 16;
    noBuffer.mOffset = kHeaderSize;
    EXPECT_FALSE(sample.stream->ReadData(noBuffer));

    DataStreamOp wrapping;
    wrapping.mpBuffer = bytes;
    wrapping.mSize = 16;
    wrapping.mOffset = ~0ull - 8;
    EXPECT_FALSE(sample.stream->ReadData(wrapping));
    EXPECT_EQ(0u, wrapping.mCompleted);

    DataStreamOp write;
    write.mpBuffer = bytes;
    write.mSize = 16;
    write.mOffset = kHeaderSize;
    EXPECT_FALSE(sample.stream->Write(write));
    EXPECT_EQ(0, sample.source->mReads);

    EXPECT_FALSE(DataStreamLegacyEncrypted::Create(nullptr, ResourceAddress(), mpCipher, 1, 0));
    EXPECT_FALSE(DataStreamLegacyEncrypted::Create(sample.source.Get(), ResourceAddress(), nullptr, 1, 0));
}

TEST_F(LegacyEncryptedStreamTest, TruncatedBodyReadsWhatIsStoredWithoutOverrunning) {
    const LayoutValues& layout = kLayouts[0];
    const uint32_t b = layout.blockSize;
    std::vector<uint8_t> body = RandomBytes(4 * b, 9);
    std::vector<uint8_t> stored = WriteLegacy(*mpCipher, layout, body);
    stored.resize(kHeaderSize + 2 * b + 10);  // cut inside block 2
    Ptr<DataStream> source(new TestSourceStream(stored));
    Ptr<DataStream> stream = DataStreamLegacyEncrypted::Create(source, ResourceAddress(), mpCipher, 1, kHeaderSize);

    std::vector<uint8_t> out;
    // Inside the cut block, beyond what it holds: nothing, and no stale bytes.
    EXPECT_TRUE(ReadBody(stream, 2 * b + 20, 8, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(ReadBody(stream, 2 * b + 4, 30, out));
    EXPECT_EQ(std::vector<uint8_t>(stored.end() - 6, stored.end()), out);
    EXPECT_TRUE(ReadBody(stream, 0, 4 * b, out));
    EXPECT_EQ(2 * b + 10, out.size());
    EXPECT_EQ(Slice(body, 0, 2 * b), Slice(out, 0, 2 * b));
}

TEST_F(LegacyEncryptedStreamTest, InfoIsTheSourcesWithTheReservedWordCleared) {
    const Sample sample = MakeSample(mpCipher, kLayouts[0], 100);
    DataStreamInfo info;
    sample.stream->GetInfo(info, DataStreamInfo::kFlagSize);
    EXPECT_EQ(kHeaderSize + 100u, info.mSize);
    EXPECT_EQ(0u, info.mReserved);
}

namespace {

struct ReadArgs {
    Ptr<DataStream> stream;
    uint32_t size;
    std::vector<uint8_t> out;
    bool ok = false;
};

void ReadWholeBody(void* self, JobWorker*) {
    ReadArgs* args = static_cast<ReadArgs*>(self);
    args->ok = ReadBody(args->stream, 0, args->size, args->out);
}

} // namespace

// Every block the stream decodes is a synchronous read of the file, itself a
// job of the single-slot file queue. Reading the stream from a job of that
// queue, or from a thread that already runs a read of it, must not wait for
// the slot it holds.
TEST_F(LegacyEncryptedStreamTest, ReadsOverAFileFromInsideAFileQueueJob) {
    const std::string path = testing::TempDir() + "legacy_over_file.bin";
    const LayoutValues& layout = kLayouts[1];
    const std::vector<uint8_t> body = RandomBytes(9 * layout.blockSize + 5, 3);
    {
        const std::vector<uint8_t> file = WriteLegacy(*mpCipher, layout, body);
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, out);
        ASSERT_EQ(file.size(), std::fwrite(file.data(), 1, file.size(), out));
        std::fclose(out);
    }
    if (!EventPool::IsInitialized())
        EventPool::Initialize();
    ASSERT_TRUE(JobScheduler::Initialize(2));
    JobScheduler* const scheduler = JobScheduler::Get();
    const Ptr<DataStream> file =
        DataStreamFile_Win::OpenFile(path.c_str(), Win32::kFileAccessRead, Win32::eFileOpenExisting);
    ASSERT_TRUE(file);
    const Ptr<DataStream> stream =
        DataStreamLegacyEncrypted::Create(file, ResourceAddress(), mpCipher, layout.layout, kHeaderSize);

    struct Case {
        const char* name;
        int32_t queue;  // -1: read on this thread
    };
    const Case cases[] = {{"this thread", -1}, {"file queue job", kFileJobQueue}, {"other queue job", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadArgs args{stream, uint32_t(body.size()), {}};
        if (c.queue < 0) {
            ReadWholeBody(&args, nullptr);
        } else {
            JobHandleBase job = scheduler->SubmitGenericJob(&ReadWholeBody, &args, c.queue, 0, 0.0f, 0, 0);
            EXPECT_EQ(eJobResult_Success, scheduler->Wait(job, nullptr));
        }
        EXPECT_TRUE(args.ok);
        EXPECT_EQ(body, args.out);
    }
    JobScheduler::Shutdown();
    std::remove(path.c_str());
}
