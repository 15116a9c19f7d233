/*
 * Runs enciphering and deciphering as scheduler jobs behind a read and compares them with direct
 * calls on the shared Blowfish object. A cipher job works in the buffer of its predecessor and
 * hands that buffer on as its own output, so a chain shares one block of memory. When the
 * predecessor fails, its result becomes the result of the cipher job. The jobs use the shared
 * cipher, which therefore has to be keyed before they run.
 */
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamCipherJobs.h"
#include "GameEngine/resources/DataStreamJobs.h"

#include "TestSourceStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The scheduler comes up before the cipher is keyed and goes down after the cipher is released. A
// failed assertion in SetUp keeps the test body from running.
class CipherJobTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(JobScheduler::Initialize(2));
        Blowfish::InitSharedKey();
    }
    void TearDown() override {
        Blowfish::ReleaseShared();
        JobScheduler::Shutdown();
    }
};

// A read job over the bytes that allocates its own buffer.
JobHandle<DataStreamOp> ReadAll(const std::vector<uint8_t>& bytes) {
    DataStreamOp read;
    read.mSize = uint32_t(bytes.size());
    return StartRead(new TestSourceStream(bytes), read);
}

} // namespace

TEST_F(CipherJobTest, DecipheringThirteenBytesChangesOnlyTheFirstEight) {
    const std::vector<uint8_t> bytes = RandomBytes(13, 1);
    JobHandle<DataStreamOp> read = ReadAll(bytes);
    // The job rounds the length down itself: of 13 bytes it deciphers 8. Passing 13 straight to
    // DecryptBuffer would change nothing at all. mCompleted still reports 13, as the five tail
    // bytes are part of the data.
    JobHandle<DataStreamOp> decrypt = StartDecrypt(read, CipherJobRecord());
    ASSERT_FALSE(decrypt.IsEmpty());
    EXPECT_EQ(eJobResult_Success, GetJobScheduler()->Wait(decrypt, nullptr));

    // In place: the output is the read's buffer.
    EXPECT_EQ(read.GetOutput()->mpBuffer, decrypt.GetOutput()->mpBuffer);
    EXPECT_EQ(13u, decrypt.GetOutput()->mCompleted);
    std::vector<uint8_t> expected = bytes;
    Blowfish::GetInstance()->DecryptBuffer(expected.data(), 8);
    EXPECT_EQ(expected, OutputBytes(decrypt));
    // Makes sure that deciphering changed something, so the comparison above cannot pass on
    // untouched bytes.
    EXPECT_FALSE(std::equal(bytes.begin(), bytes.begin() + 8, expected.begin()));

    uint32_t count = 0;
    Job* const* jobs = decrypt.GetJobs(&count);
    ASSERT_EQ(1u, count);
    EXPECT_EQ(kProcessingJobQueue, jobs[0]->mQueue);
    // The output points into the read's buffer, so the job must keep its dependency after it has
    // finished; otherwise the buffer could go while the output is still in use.
    EXPECT_EQ(Job::kFlagStoreDependencies | Job::kFlagKeepDependencies,
              jobs[0]->mFlags & (Job::kFlagStoreDependencies | Job::kFlagKeepDependencies));
}

TEST_F(CipherJobTest, EncipherThenDecipherRestoresTheBytes) {
    // The five bytes past the last whole block must pass through both jobs unchanged.
    const std::vector<uint8_t> bytes = RandomBytes(4096 + 5, 2);
    JobHandle<DataStreamOp> encrypt =
        StartEncrypt(ReadAll(bytes), CipherJobRecord{3, 0.5f});
    ASSERT_EQ(eJobResult_Success, GetJobScheduler()->Wait(encrypt, nullptr));
    // The copy has to be taken before deciphering starts, because that job overwrites the same
    // buffer.
    const std::vector<uint8_t> enciphered = OutputBytes(encrypt);
    EXPECT_NE(bytes, enciphered);
    EXPECT_TRUE(std::equal(bytes.end() - 5, bytes.end(), enciphered.end() - 5));

    // Only the last job's handle is held: the read's buffer lives on through it.
    JobHandle<DataStreamOp> decrypt = StartDecrypt(encrypt, CipherJobRecord());
    encrypt.Release();
    ASSERT_EQ(eJobResult_Success, GetJobScheduler()->Wait(decrypt, nullptr));
    EXPECT_EQ(bytes, OutputBytes(decrypt));
}

TEST_F(CipherJobTest, FailedInputPassesItsResultOnWithAnEmptyOutput) {
    for (const int32_t result : {int32_t(eJobResult_Failed), int32_t(eJobResult_OutOfMemory)}) {
        SCOPED_TRACE(result);
        // This job is already finished with the given result and carries no stream data, so the
        // cipher job must look at the result before it touches any input.
        const JobHandleBase failed = GetJobScheduler()->GetCompletedJob(result);
        for (const bool encipher : {true, false}) {
            JobHandle<DataStreamOp> job =
                encipher ? StartEncrypt(failed, CipherJobRecord()) : StartDecrypt(failed, CipherJobRecord());
            EXPECT_EQ(result, GetJobScheduler()->Wait(job, nullptr));
            const DataStreamOp* const out = job.GetOutput();
            EXPECT_EQ(nullptr, out->mpBuffer);
            EXPECT_EQ(0u, out->mSize);
            EXPECT_EQ(0u, out->mCompleted);
        }
    }

    // A read that fails ends a read, decipher chain with the read's result.
    Ptr<TestSourceStream> failing(new TestSourceStream(RandomBytes(16, 3)));
    // Makes the stream fail from offset 0, so the read delivers nothing.
    failing->mFailFrom = 0;
    DataStreamOp read;
    read.mSize = 16;
    JobHandle<DataStreamOp> chain = StartDecrypt(StartRead(failing.Get(), read), CipherJobRecord());
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(chain, nullptr));
    EXPECT_EQ(nullptr, chain.GetOutput()->mpBuffer);
    EXPECT_EQ(0u, chain.GetOutput()->mCompleted);

    // An empty handle as input still gives a job that can be waited for, and that job fails.
    JobHandle<DataStreamOp> noInput = StartDecrypt(JobHandleBase(), CipherJobRecord());
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(noInput, nullptr));
}

TEST_F(CipherJobTest, UnkeyedSharedCipherFailsInsteadOfWritingUnreadableBytes) {
    const std::vector<uint8_t> bytes = RandomBytes(16, 3);
    Blowfish::ReleaseShared();
    JobHandle<DataStreamOp> absent = StartEncrypt(ReadAll(bytes), CipherJobRecord());
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(absent, nullptr));
    EXPECT_EQ(0u, absent.GetOutput()->mCompleted);

    ASSERT_NE(nullptr, Blowfish::GetInstance());  // made, not keyed
    // The read's handle is kept so that its buffer can be looked at afterwards. The failed job
    // must have left the bytes as they were read.
    JobHandle<DataStreamOp> read = ReadAll(bytes);
    JobHandle<DataStreamOp> unkeyed = StartEncrypt(read, CipherJobRecord());
    EXPECT_EQ(eJobResult_Failed, GetJobScheduler()->Wait(unkeyed, nullptr));
    EXPECT_EQ(bytes, OutputBytes(read));
}
