#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/resources/DataStreamBuffer.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "CountingAllocator.h"

#include "TestSourceStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DataStreamJobTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(JobScheduler::Initialize(2)); }
    void TearDown() override { JobScheduler::Shutdown(); }
};

// Fails every read after giving a few bytes.
class FailingStream final : public DataStream {
public:
    FailingStream() : DataStream(ResourceAddress()) {}
    bool ReadData(DataStreamOp& op) override {
        op.mCompleted = op.mSize / 2;
        return false;
    }
    bool WriteData(DataStreamOp& op) override {
        op.mCompleted = 0;
        return false;
    }
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = 100;
        info.mKind = 0;
    }
};

} // namespace

TEST_F(DataStreamJobTest, ReadJobAllocatesItsBufferAndFreesItWithTheLastHandle) {
    const std::vector<uint8_t> bytes = SteppedBytes(300);
    Ptr<DataStream> stream = MemoryWith(bytes, 64);
    CountingAllocator allocator;
    {
        DataStreamOp op;
        op.mpAllocator = &allocator;
        op.mSize = 200;
        op.mOffset = 50;
        JobHandle<DataStreamOp> handle;
        stream->AsyncRead(handle, op);
        ASSERT_FALSE(handle.IsEmpty());
        EXPECT_EQ(eJobResult_Success, GetJobScheduler()->Wait(handle, nullptr));
        const DataStreamOp* out = handle.GetOutput();
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(200u, out->mCompleted);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 50, bytes.begin() + 250),
                  std::vector<uint8_t>(static_cast<uint8_t*>(out->mpBuffer),
                                       static_cast<uint8_t*>(out->mpBuffer) + 200));
        EXPECT_EQ(1, allocator.mLive);
    }
    EXPECT_EQ(0, allocator.mLive);

    // No buffer and nothing asked: nothing allocated, success.
    DataStreamOp empty;
    JobHandle<DataStreamOp> handle;
    stream->AsyncRead(handle, empty);
    EXPECT_EQ(eJobResult_Success, GetJobScheduler()->Wait(handle, nullptr));
    EXPECT_EQ(nullptr, handle.GetOutput()->mpBuffer);
}

TEST_F(DataStreamJobTest, SynchronousFormsRunAsJobsAndReportFailures) {
    const std::vector<uint8_t> bytes = SteppedBytes(100);
    std::vector<uint8_t> target(100);
    Ptr<DataStream> dest = DataStreamBuffer::Create(Symbol("t"), target.data(), target.size());
    Ptr<DataStream> source = MemoryWith(bytes, 64);
    EXPECT_EQ(100u, source->CopyStream(dest, 0, 0, 0));
    EXPECT_EQ(bytes, target);

    // The base Read runs a read job in place.
    Ptr<DataStream> failing(new FailingStream);
    uint8_t out[10];
    DataStreamOp op;
    op.mpBuffer = out;
    op.mSize = 10;
    EXPECT_FALSE(failing->Read(op));
    EXPECT_EQ(5u, op.mCompleted);
    op.mpBuffer = nullptr;
    EXPECT_FALSE(failing->Read(op));  // a synchronous read needs a buffer
}

TEST_F(DataStreamJobTest, AsyncCopyWritesOnlyTheBytesRead) {
    const std::vector<uint8_t> bytes = SteppedBytes(100);
    Ptr<DataStream> source = MemoryWith(bytes, 64);
    Ptr<DataStream> dest = DataStreamMemory::Create(Symbol("dest"), 64);

    DataStreamCopyOp copy;
    copy.mpDestStream = dest;
    copy.mSrcOffset = 40;
    copy.mDestOffset = 5;
    copy.mSize = 200;  // more than the source holds
    JobHandle<DataStreamOp> handle;
    source->AsyncCopy(handle, copy);
    ASSERT_FALSE(handle.IsEmpty());
    EXPECT_EQ(eJobResult_Success, GetJobScheduler()->Wait(handle, nullptr));
    EXPECT_EQ(60u, handle.GetOutput()->mCompleted);
    EXPECT_EQ(65u, dest->GetSize());  // not 205: no undefined tail was written

    std::vector<uint8_t> check(60);
    DataStreamOp read;
    read.mpBuffer = check.data();
    read.mSize = 60;
    read.mOffset = 5;
    ASSERT_TRUE(dest->Read(read));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.end()), check);

    // A copy that needs more than one request fails instead of being cut short.
    DataStreamCopyOp huge;
    huge.mpDestStream = dest;
    huge.mSize = 0x100000000ull;
    source->AsyncCopy(handle, huge);
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(handle, nullptr));
}

TEST_F(DataStreamJobTest, FailuresTravelDownAChain) {
    Ptr<DataStream> failing(new FailingStream);
    Ptr<DataStream> dest = DataStreamMemory::Create(Symbol("dest"), 64);
    DataStreamCopyOp copy;
    copy.mpDestStream = dest;
    copy.mSize = 50;
    JobHandle<DataStreamOp> handle;
    failing->AsyncCopy(handle, copy);
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(handle, nullptr));
    EXPECT_EQ(0u, handle.GetOutput()->mCompleted);
    EXPECT_EQ(0u, dest->GetSize());

    // A copy job takes a part of its input's buffer, inside what was read only.
    const std::vector<uint8_t> bytes = SteppedBytes(100);
    Ptr<DataStream> source = MemoryWith(bytes, 64);
    DataStreamOp read;
    read.mSize = 100;
    JobHandle<DataStreamOp> readHandle = StartRead(source, read);
    CopyJobRecord part;
    part.mSrcOffset = 10;
    part.mSize = 20;
    JobHandle<DataStreamOp> partHandle = StartCopy(readHandle, part);
    EXPECT_EQ(eJobResult_Success, GetJobScheduler()->Wait(partHandle, nullptr));
    const DataStreamOp* out = partHandle.GetOutput();
    ASSERT_EQ(20u, out->mCompleted);
    EXPECT_EQ(bytes[10], static_cast<uint8_t*>(out->mpBuffer)[0]);

    CopyJobRecord outside;
    outside.mSrcOffset = 90;
    outside.mSize = 20;
    JobHandle<DataStreamOp> outsideHandle = StartCopy(readHandle, outside);
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(outsideHandle, nullptr));
}
