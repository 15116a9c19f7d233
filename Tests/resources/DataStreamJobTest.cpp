/*
 * Runs stream reads and copies as jobs, and the synchronous calls beside them. A caller fills an
 * op, receives a handle, waits on the scheduler for the result and reads the finished op through
 * the handle, which also keeps alive a buffer that the job allocated. The fixture starts and stops
 * the shared scheduler around each test; handles are locals of the test bodies, so they are gone
 * before it stops. FailingStream supplies the errors, and CountingAllocator shows how long a
 * buffer lives.
 */
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/resources/DataStreamBuffer.h"
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "CountingAllocator.h"

#include "TestSourceStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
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
    // Reports half the size together with the failure, so a count passed on to the caller can be
    // told from one that was reset: a read of 10 fails with 5.
    bool ReadData(DataStreamOp& op) override {
        op.mCompleted = op.mSize / 2;
        return false;
    }
    bool WriteData(DataStreamOp& op) override {
        op.mCompleted = 0;
        return false;
    }
    // A size of 100 puts the reads of 10 and 50 bytes made here inside the stream, so their range
    // gives no reason to refuse them.
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = 100;
        info.mKind = 0;
    }
};

// What a completion call on the main queue saw of a read job.
struct DeliveredRead {
    // Keeps the job's output, and with it the buffer, alive until the completion call has copied
    // the bytes.
    JobHandle<DataStreamOp> mJob;
    std::vector<uint8_t> mBytes;
    int mCalls = 0;
};

// Runs on the thread that drains the queue, here the test's own, so the fields need no lock.
void KeepDeliveredRead(void* data) {
    auto* const read = static_cast<DeliveredRead*>(data);
    const DataStreamOp* const op = read->mJob.GetOutput();
    if (op && op->mpBuffer) {
        const auto* const bytes = static_cast<const uint8_t*>(op->mpBuffer);
        read->mBytes.assign(bytes, bytes + op->mCompleted);
    }
    // Counted even when there was no buffer, so a delivery without data ends the drain loop and
    // then fails on the bytes.
    ++read->mCalls;
}

} // namespace

// A whole file read by a job whose completion call waits on the main queue:
// the call runs once, only when the main thread drains the queue, and sees
// every byte of the file.
TEST_F(DataStreamJobTest, FileReadByAJobIsDeliveredWhenTheMainQueueDrains) {
    const std::string path = testing::TempDir() + "datastream_job_delivery";
    const std::vector<uint8_t> bytes = SteppedBytes(5000);
    {
        // The inner scope closes the written file before it is opened again for reading.
        Ptr<DataStream> file = DataStreamFile_Win::OpenFile(path.c_str(), Win32::kFileAccessWrite,
                                                            Win32::eFileCreateAlways);
        ASSERT_TRUE(file);
        DataStreamOp write;
        write.mpBuffer = const_cast<uint8_t*>(bytes.data());
        write.mSize = uint32_t(bytes.size());
        ASSERT_TRUE(file->Write(write));
    }
    ASSERT_TRUE(AsyncCallQueue::Initialize());
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    {
        Ptr<DataStream> file = DataStreamFile_Win::OpenFile(path.c_str(), Win32::kFileAccessRead,
                                                            Win32::eFileOpenExisting);
        ASSERT_TRUE(file);
        // The queue gets only the address of this object, so it has to stay in place until the
        // call has run. The scope also releases the job before the queue is shut down.
        DeliveredRead read;
        // No buffer is set, so the job allocates one for the 5000 bytes.
        DataStreamOp op;
        op.mSize = uint32_t(file->GetSize());
        file->AsyncRead(read.mJob, op);
        ASSERT_FALSE(read.mJob.IsEmpty());
        queue->PostWhenDone(read.mJob, &KeepDeliveredRead, &read, AsyncCallQueue::kMainQueue);
        EXPECT_EQ(eJobResult_Success, GetJobScheduler()->Wait(read.mJob, nullptr));
        EXPECT_EQ(read.mCalls, 0) << "nothing runs before the main thread drains its queue";
        // A finished job does not yet mean that its call is queued, so the queue is drained
        // repeatedly. The limit turns a lost call into a failed test and not an endless loop.
        for (int drains = 0; read.mCalls == 0 && drains < 5000; ++drains) {
            queue->Drain(AsyncCallQueue::kMainQueue);
            Thread::Sleep(1);
        }
        EXPECT_EQ(read.mCalls, 1);
        EXPECT_EQ(read.mBytes, bytes);
        // One more drain shows that the call was taken off the queue and does not run again.
        queue->Drain(AsyncCallQueue::kMainQueue);
        EXPECT_EQ(read.mCalls, 1);
    }
    AsyncCallQueue::Shutdown();
    std::remove(path.c_str());
}

TEST_F(DataStreamJobTest, ReadJobAllocatesItsBufferAndFreesItWithTheLastHandle) {
    const std::vector<uint8_t> bytes = SteppedBytes(300);
    Ptr<DataStream> stream = MemoryWith(bytes, 64);
    // Declared outside the scope of the handle because the buffer is returned to it when that
    // handle goes.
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
        // The job is done, but its block stays out for as long as the handle does.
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
    // With all three numbers zero the whole source is copied, 100 bytes.
    EXPECT_EQ(100u, source->CopyStream(dest, 0, 0, 0));
    EXPECT_EQ(bytes, target);

    // The base Read runs a read job in place.
    Ptr<DataStream> failing(new FailingStream);
    uint8_t out[10];
    DataStreamOp op;
    op.mpBuffer = out;
    op.mSize = 10;
    // FailingStream does not override Read, so the base class form runs. Both the failure and the
    // partial count, 10 / 2 = 5, come back in the caller's op.
    EXPECT_FALSE(failing->Read(op));
    EXPECT_EQ(5u, op.mCompleted);
    op.mpBuffer = nullptr;
    // Unlike a read job, this form does not allocate a buffer of its own.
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
    // Of the 200 bytes asked for, the source has 100 - 40 = 60 after the offset. The short read is
    // a success, and the write takes its length from it.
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
    // One more than a 32-bit op size can hold. Cut to 32 bits it would be 0, and the copy would
    // seem to succeed with nothing done.
    huge.mSize = 0x100000000ull;
    source->AsyncCopy(handle, huge);
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(handle, nullptr));
}

// First a read that fails inside a copy, then copy jobs chained to a read by its handle.
TEST_F(DataStreamJobTest, FailuresTravelDownAChain) {
    Ptr<DataStream> failing(new FailingStream);
    Ptr<DataStream> dest = DataStreamMemory::Create(Symbol("dest"), 64);
    DataStreamCopyOp copy;
    copy.mpDestStream = dest;
    copy.mSize = 50;
    JobHandle<DataStreamOp> handle;
    failing->AsyncCopy(handle, copy);
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(handle, nullptr));
    // The read gave 25 of its 50 bytes before it failed. The write after it must not store them,
    // so the copy reports 0 and the target stays empty.
    EXPECT_EQ(0u, handle.GetOutput()->mCompleted);
    EXPECT_EQ(0u, dest->GetSize());

    // A copy job takes a part of its input's buffer, inside what was read only.
    const std::vector<uint8_t> bytes = SteppedBytes(100);
    Ptr<DataStream> source = MemoryWith(bytes, 64);
    DataStreamOp read;
    read.mSize = 100;
    // Not waited for directly: the copy below takes this handle as its input, and waiting for the
    // copy covers both.
    JobHandle<DataStreamOp> readHandle = StartRead(source, read);
    CopyJobRecord part;
    part.mSrcOffset = 10;
    part.mSize = 20;
    JobHandle<DataStreamOp> partHandle = StartCopy(readHandle, part);
    EXPECT_EQ(eJobResult_Success, GetJobScheduler()->Wait(partHandle, nullptr));
    const DataStreamOp* out = partHandle.GetOutput();
    ASSERT_EQ(20u, out->mCompleted);
    // The part's buffer starts at the source offset, so its first byte is byte 10 of what was
    // read.
    EXPECT_EQ(bytes[10], static_cast<uint8_t*>(out->mpBuffer)[0]);

    CopyJobRecord outside;
    // 90 + 20 = 110 passes the 100 bytes read. The job fails as a whole and does not settle for
    // the 10 bytes that are there.
    outside.mSrcOffset = 90;
    outside.mSize = 20;
    // The same read serves as input a second time, which works because readHandle still holds its
    // output.
    JobHandle<DataStreamOp> outsideHandle = StartCopy(readHandle, outside);
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(outsideHandle, nullptr));
}
