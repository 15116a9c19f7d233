// Mesh buffers made on the d3d9 stand-in by their load jobs: the bytes read
// from pending data become device buffers (measured safely meanwhile), a
// failed read or creation keeps the data and is retried, and a frame
// drawing a state waits for it and for the states it was cloned from.

#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "DeviceContextFixture.h"
#include "GatedJob.h"

#include "../../fuzz/VertexStateFuzzInputs.h"
#include "../../metastream/MetaStreamTestSupport.h"
#include "../../support/ConsoleCapture.h"

#include "GameEngine/core/Event.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "Platform/d3d9/Faults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

using namespace d3d9;
using MetaStreamTest::Bytes;

// Fails the reads it is told to, then reads its bytes.
class FlakyBufferStream final : public DataStream {
public:
    FlakyBufferStream(Bytes bytes, int32_t failures, std::vector<const DataStream*>* starts = nullptr)
        : DataStream(ResourceAddress()), mBytes(std::move(bytes)), mFailures(failures), mpStarts(starts) {}
    // Notes the order reads are asked for (on the thread starting loads).
    void AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) override {
        if (mpStarts)
            mpStarts->push_back(this);
        DataStream::AsyncRead(out, op);
    }
    bool ReadData(DataStreamOp& op) override {
        op.mCompleted = 0;
        if (mFailures.fetch_sub(1) > 0 || op.mOffset + op.mSize > mBytes.size())
            return false;
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mSize);
        op.mCompleted = op.mSize;
        return true;
    }
    bool WriteData(DataStreamOp& op) override {
        op.mCompleted = 0;
        return false;
    }
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mBytes.size();
        info.mKind = DataStreamInfo::kKindMemory;
    }

private:
    Bytes mBytes;
    std::atomic<int32_t> mFailures;
    std::vector<const DataStream*>* mpStarts;
};

Bytes BufferPattern(size_t size, uint8_t first) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

class MeshBufferJobsTest : public DeviceContextTest {
protected:
    void SetUp() override {
        DeviceContextTest::SetUp();
        if (!EventPool::IsInitialized())
            EventPool::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        // No render thread: workers run the device jobs.
        JobScheduler::Get()->SetDeviceJobLimit(2);
    }
    void TearDown() override {
        JobScheduler::Shutdown();
        DeviceContextTest::TearDown();
    }

    // An index buffer of 6 and vertex buffers of 4 and 3 vertices, each
    // with pending data failing its first `readFailures` reads.
    Ptr<K3MeshVertexState> MakeState(int32_t indexReadFailures, int32_t vertexReadFailures) {
        Ptr<K3MeshVertexState> state = new K3MeshVertexState;
        const K3MeshAttributeDesc position[] = {{2, eVertexSemantic_Position, 0}};
        const K3MeshAttributeDesc colour[] = {{25, eVertexSemantic_Color, 0}};
        K3MeshBuffer* const a = state->AddVertexBuffer(4, position, 1, eGFXUsage_Static, false, nullptr);
        K3MeshBuffer* const b = state->AddVertexBuffer(3, colour, 1, eGFXUsage_Static, false, nullptr);
        Ptr<K3MeshBuffer> indices = K3MeshBuffer::CreateIndexBuffer(6, 0, eGFXUsage_Static);
        state->SetIndexBuffer(indices);
        indices->SetPendingData(new FlakyBufferStream(BufferPattern(12, 100), indexReadFailures, &mReadStarts));
        a->SetPendingData(new FlakyBufferStream(BufferPattern(48, 1), vertexReadFailures, &mReadStarts));
        b->SetPendingData(new FlakyBufferStream(BufferPattern(12, 200), 0, &mReadStarts));
        return state;
    }

    LinearHeap mHeap{64 * 1024};
    // The pending streams in the order their reads were started.
    std::vector<const DataStream*> mReadStarts;
};

std::vector<K3MeshBuffer*> LoadedBuffersOf(const K3MeshVertexState& state) {
    std::vector<K3MeshBuffer*> buffers{state.GetIndexBuffer()};
    for (int32_t slot = 0; slot < state.GetVertexBufferCount(); ++slot)
        buffers.push_back(state.GetVertexBuffer(slot));
    return buffers;
}

// Every buffer's job ends with its result; a failed one keeps its pending
// data and no device buffer, and the retry makes it and drops the data.
TEST_F(MeshBufferJobsTest, AFailedReadOrCreationIsRetriedUntilTheBufferIsMade) {
    struct FailureCase {
        const char* mpName;
        int32_t mIndexReadFailures;
        int32_t mVertexReadFailures;
        CreateCall mFailedCall;
        uint32_t mCreateFailures;
        std::vector<int32_t> mResults;  // index buffer, then the vertex buffers
        int32_t mStateResult;
    };
    const std::vector<FailureCase> cases = {
        {"all made", 0, 0, CreateCall::Any, 0, {0, 0, 0}, eJobResult_Success},
        {"index read fails", 1, 0, CreateCall::Any, 0, {2, 0, 0}, eJobResult_Failed},
        {"vertex read fails", 0, 1, CreateCall::Any, 0, {0, 2, 0}, eJobResult_Failed},
        {"index creation fails", 0, 0, CreateCall::IndexBuffer, 1, {3, 0, 0}, eJobResult_OutOfMemory},
        {"both vertex creations fail", 0, 0, CreateCall::VertexBuffer, 2, {0, 3, 3}, eJobResult_OutOfMemory},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        if (c.mCreateFailures > 0)
            mpDevice->GetFaults().FailCreate(c.mFailedCall, E_OUTOFMEMORY, c.mCreateFailures);
        Ptr<K3MeshVertexState> state = MakeState(c.mIndexReadFailures, c.mVertexReadFailures);
        state->StartLoads();
        EXPECT_EQ(c.mStateResult, state->Wait());
        const std::vector<K3MeshBuffer*> buffers = LoadedBuffersOf(*state);
        for (size_t i = 0; i < buffers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.mResults[i], buffers[i]->Wait());
            EXPECT_EQ(c.mResults[i] == 0, buffers[i]->GetPlatformBuffer() != nullptr);
            EXPECT_EQ(c.mResults[i] != 0, buffers[i]->GetPendingData().Get() != nullptr);
        }
        EXPECT_EQ(c.mStateResult != eJobResult_Success, state->RetryFailedBufferJobs());
        EXPECT_EQ(eJobResult_Success, state->Wait());
        for (K3MeshBuffer* const buffer : buffers) {
            EXPECT_EQ(eJobResult_Success, buffer->Wait());
            EXPECT_NE(nullptr, buffer->GetPlatformBuffer());
            EXPECT_EQ(nullptr, buffer->GetPendingData().Get());
        }
        // Nothing left to retry.
        EXPECT_FALSE(state->RetryFailedBufferJobs());
    }
}

// A clone shares its source's buffers: the first retry reloads them, the
// second finds nothing to do and leaves its state idle and ready.
TEST_F(MeshBufferJobsTest, SharedBuffersAreRetriedOnce) {
    mpDevice->GetFaults().FailCreate(CreateCall::IndexBuffer, E_OUTOFMEMORY, 1);
    Ptr<K3MeshVertexState> source = MakeState(0, 0);
    source->StartLoads();
    ASSERT_EQ(eJobResult_OutOfMemory, source->Wait());
    Ptr<K3MeshVertexState> clone = K3MeshVertexState::CloneSharingBuffers(source);
    clone->SetJob(SubmitGatedJob(eJobResult_Failed, nullptr));
    EXPECT_EQ(eJobResult_Failed, clone->Wait());
    EXPECT_TRUE(clone->RetryFailedBufferJobs());
    EXPECT_FALSE(source->RetryFailedBufferJobs());
    EXPECT_TRUE(source->IsSucceeded());
    EXPECT_EQ(eJobResult_Success, clone->Wait());
    EXPECT_NE(nullptr, source->GetIndexBuffer()->GetPlatformBuffer());
}

// The device buffer holds the bytes read, the index buffer's too; its load
// starts first.
TEST_F(MeshBufferJobsTest, TheDeviceBuffersHoldTheBytesRead) {
    Ptr<K3MeshVertexState> state = MakeState(0, 0);
    std::vector<const DataStream*> pending;
    for (const K3MeshBuffer* const buffer : LoadedBuffersOf(*state))
        pending.push_back(buffer->GetPendingData().Get());
    state->StartLoads();
    ASSERT_EQ(eJobResult_Success, state->Wait());
    EXPECT_EQ(pending, mReadStarts);
    const Bytes expected[] = {BufferPattern(12, 100), BufferPattern(48, 1), BufferPattern(12, 200)};
    const std::vector<K3MeshBuffer*> buffers = LoadedBuffersOf(*state);
    for (size_t i = 0; i < buffers.size(); ++i) {
        SCOPED_TRACE(i);
        const GFXPlatformBuffer* const device = buffers[i]->GetPlatformBuffer();
        ASSERT_NE(nullptr, device);
        ASSERT_EQ(expected[i].size(), device->mSize);
        const uint8_t* const bytes =
            i == 0 ? device->mpIndexBuffer->Bytes() : device->mpVertexBuffer->Bytes();
        EXPECT_EQ(0, std::memcmp(expected[i].data(), bytes, expected[i].size()));
    }
}

// The cache measures meshes on the main thread while the device makes their
// buffers: every measurement reads the same bytes, before, during and after.
TEST_F(MeshBufferJobsTest, ABufferIsMeasuredWhileTheDeviceMakesIt) {
    Ptr<K3MeshVertexState> state = MakeState(0, 0);
    const uint64_t bytes = 12 + 48 + 12;
    ASSERT_EQ(bytes, state->GetByteSize());
    state->StartLoads();
    while (state->IsPending())
        ASSERT_EQ(bytes, state->GetByteSize());
    ASSERT_EQ(eJobResult_Success, state->Wait());
    EXPECT_EQ(bytes, state->GetByteSize());
    for (const K3MeshBuffer* const buffer : LoadedBuffersOf(*state))
        EXPECT_EQ(buffer->GetByteSize(), buffer->GetPlatformBuffer()->mSize);
}

// Reading a state starts its buffers' loads; writing starts none, and the
// written state keeps its own buffers.
TEST_F(MeshBufferJobsTest, AReadStateLoadsItsBuffers) {
    Ptr<K3MeshVertexState> written = new K3MeshVertexState;
    const K3MeshAttributeDesc position[] = {{2, eVertexSemantic_Position, 0}};
    K3MeshBuffer* const vertices = written->AddVertexBuffer(4, position, 1, eGFXUsage_Static, false, nullptr);
    Ptr<K3MeshBuffer> indices = K3MeshBuffer::CreateIndexBuffer(6, 1, eGFXUsage_Static);
    written->SetIndexBuffer(indices);
    std::memset(vertices->GetCPUData(), 7, vertices->GetByteSize());
    std::memset(indices->GetCPUData(), 1, indices->GetByteSize());
    const Bytes file = VertexStateFuzz::WriteState(*written);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(written->IsSucceeded());
    EXPECT_EQ(nullptr, vertices->GetPlatformBuffer());

    Ptr<K3MeshVertexState> read = new K3MeshVertexState;
    ASSERT_EQ(eMetaOp_Succeed, VertexStateFuzz::ReadState(file, *read));
    EXPECT_EQ(eJobResult_Success, read->Wait());
    const std::vector<K3MeshBuffer*> buffers = LoadedBuffersOf(*read);
    ASSERT_EQ(2u, buffers.size());
    for (K3MeshBuffer* const buffer : buffers) {
        EXPECT_EQ(eJobResult_Success, buffer->Wait());
        ASSERT_NE(nullptr, buffer->GetPlatformBuffer());
        EXPECT_EQ(buffer->GetByteSize(), buffer->GetPlatformBuffer()->mSize);
        EXPECT_EQ(nullptr, buffer->GetPendingData().Get());
        EXPECT_EQ(nullptr, buffer->GetHeldCPUData()) << "loaded bytes go straight to the device";
    }
}

// A state read from a file writes its bytes again wherever they are: still
// pending, or on the device once its loads are done. Pending bytes that
// cannot be read refuse the write with a message.
TEST_F(MeshBufferJobsTest, AReadStateWritesTheBytesItHolds) {
    const struct {
        const char* mpName;
        bool mbLoaded;
        int32_t mIndexReadFailures;
        bool mbWritten;
    } cases[] = {
        {"pending", false, 0, true},
        {"on the device", true, 0, true},
        {"pending and unreadable", false, 1000, false},
    };
    Bytes expected = BufferPattern(12, 100);
    for (const Bytes& part : {BufferPattern(48, 1), BufferPattern(12, 200)})
        expected.insert(expected.end(), part.begin(), part.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        Ptr<K3MeshVertexState> state = MakeState(c.mIndexReadFailures, 0);
        if (c.mbLoaded) {
            state->StartLoads();
            ASSERT_EQ(eJobResult_Success, state->Wait());
            for (const K3MeshBuffer* const buffer : LoadedBuffersOf(*state))
                ASSERT_EQ(nullptr, buffer->GetPendingData().Get()) << "the bytes are on the device only";
        }
        ConsoleCapture console;
        const Bytes file = VertexStateFuzz::WriteState(*state);
        if (!c.mbWritten) {
            EXPECT_TRUE(file.empty());
            EXPECT_NE(std::string::npos, console.Text().find("cannot be read to store")) << console.Text();
            continue;
        }
        ASSERT_FALSE(file.empty()) << console.Text();
        EXPECT_EQ(expected, MetaStreamTest::StoredSection(file, 3));
    }
}

// A buffer whose size wraps 32 bits is never read nor made.
TEST_F(MeshBufferJobsTest, ASizePastThirtyTwoBitsFailsTheJob) {
    Ptr<K3MeshBuffer> buffer = new K3MeshBuffer;
    buffer->mCount = 0x40000001u;
    buffer->mStride = 4;
    buffer->SetPendingData(new FlakyBufferStream(BufferPattern(4, 0), 0));
    EXPECT_FALSE(buffer->CreateLoadJob().IsEmpty());
    EXPECT_EQ(eJobResult_Failed, buffer->Wait());
    EXPECT_EQ(nullptr, buffer->GetPlatformBuffer());
    EXPECT_FALSE(buffer->SetData(buffer->mCount, BufferPattern(16, 0).data()));
    EXPECT_EQ(0x100000004ull, buffer->GetByteSize());
    EXPECT_EQ(nullptr, buffer->GetCPUData());
}

// A clone drawn in a frame lists itself and its source while their jobs
// run; only the clone is stamped with the frame.
TEST_F(MeshBufferJobsTest, PrepareForFrameListsTheCloneAndItsSource) {
    struct ListCase {
        const char* mpName;
        bool mbSourcePending;
        bool mbClonePending;
    };
    const ListCase cases[] = {
        {"both pending", true, true},
        {"source pending", true, false},
        {"clone pending", false, true},
        {"neither", false, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mHeap.Reset();
        Ptr<K3MeshVertexState> source = MakeState(0, 0);
        Ptr<K3MeshVertexState> clone = K3MeshVertexState::CloneSharingBuffers(source);
        Event sourceGate;
        Event cloneGate;
        if (c.mbSourcePending)
            source->SetJob(SubmitGatedJob(eJobResult_Success, &sourceGate));
        if (c.mbClonePending)
            clone->SetJob(SubmitGatedJob(eJobResult_Success, &cloneGate));
        {
            RenderFrameContext frame(mHeap, 7);
            clone->PrepareForFrame(frame);
            EXPECT_EQ(7u, clone->GetLastUsedFrame());
            EXPECT_EQ(0u, source->GetLastUsedFrame());
            RenderMemoryShortfall shortfall;
            const int32_t expected = c.mbSourcePending || c.mbClonePending ? RenderFrameContext::eProcess_NotReady
                                                                          : RenderFrameContext::eProcess_Done;
            EXPECT_EQ(expected, frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 7));
            // Each listed owner holds the frame on its own.
            cloneGate.Set();
            if (c.mbSourcePending) {
                EXPECT_EQ(RenderFrameContext::eProcess_NotReady,
                          frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 7));
            }
            sourceGate.Set();
            EXPECT_EQ(RenderFrameContext::eProcess_Done,
                      frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 7));
        }
    }
}

// A frame drawing a state whose buffer could not be made goes back to the
// main thread, which starts a new load; the next pass finds it made.
TEST_F(MeshBufferJobsTest, AFrameRetriesAFailedCreation) {
    mpDevice->GetFaults().FailCreate(CreateCall::VertexBuffer, E_OUTOFMEMORY, 1);
    Ptr<K3MeshVertexState> state = MakeState(0, 0);
    state->StartLoads();
    RenderFrameContext frame(mHeap, 2);
    state->PrepareForFrame(frame);
    RenderMemoryShortfall shortfall;
    EXPECT_EQ(RenderFrameContext::eProcess_Failed,
              frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 2));
    frame.RequeueJobFinishes();
    EXPECT_EQ(RenderFrameContext::eProcess_Done, frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 2));
    for (K3MeshBuffer* const buffer : LoadedBuffersOf(*state)) {
        EXPECT_NE(nullptr, buffer->GetPlatformBuffer());
        EXPECT_EQ(nullptr, buffer->GetPendingData().Get());
    }
}

// The frame's wait list keeps a listed state alive when its last outside
// reference goes before the frame is done: the frame still waits for its
// job and runs its retry on it, and lets it go once it leaves the list (or
// with the frame's heap when the frame is dropped unprocessed).
TEST_F(MeshBufferJobsTest, AStateDroppedWhileItsFrameWaitsLivesUntilTheFrameIsDone) {
    enum class Ending { Processed, FailedAndRetried, Discarded };
    struct DropCase {
        const char* mpName;
        Ending mEnding;
    };
    const DropCase cases[] = {
        // Gated ones after the failed one: without the list's reference a
        // gated state's destruction would wait for a gate nobody opens.
        {"a failed creation retried by the main thread", Ending::FailedAndRetried},
        {"a frame dropped unprocessed", Ending::Discarded},
        {"a pending load waited for", Ending::Processed},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mHeap.Reset();
        if (c.mEnding == Ending::FailedAndRetried)
            mpDevice->GetFaults().FailCreate(CreateCall::VertexBuffer, E_OUTOFMEMORY, 1);
        Ptr<K3MeshVertexState> state = MakeState(0, 0);
        // Held apart from the state: its count shows whether the state lives.
        Ptr<K3MeshBuffer> buffer = state->GetVertexBuffer(1);
        Event gate;
        {
            RenderFrameContext frame(mHeap, 4);
            state->StartLoads();
            // A load that may finish before the frame is prepared leaves
            // nothing to list: the gate keeps it pending.
            if (c.mEnding != Ending::FailedAndRetried)
                state->SetJob(SubmitGatedJob(eJobResult_Success, &gate));
            state->PrepareForFrame(frame);
            state = nullptr;
            ASSERT_EQ(2, buffer->GetRefCount()) << "the listed state keeps its buffer";
            RenderMemoryShortfall shortfall;
            if (c.mEnding == Ending::Processed) {
                EXPECT_EQ(RenderFrameContext::eProcess_NotReady,
                          frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 4));
                EXPECT_EQ(2, buffer->GetRefCount());
                gate.Set();
            }
            if (c.mEnding == Ending::FailedAndRetried) {
                EXPECT_EQ(RenderFrameContext::eProcess_Failed,
                          frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 4));
                EXPECT_EQ(2, buffer->GetRefCount()) << "kept for the retry";
                frame.RequeueJobFinishes();
                EXPECT_EQ(2, buffer->GetRefCount()) << "kept while the new load runs";
            }
            if (c.mEnding != Ending::Discarded) {
                EXPECT_EQ(RenderFrameContext::eProcess_Done,
                          frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 4));
                EXPECT_EQ(1, buffer->GetRefCount()) << "let go once done";
                // The gated job stands in for the state's: the buffer's own
                // may still be running.
                EXPECT_EQ(eJobResult_Success, buffer->Wait());
                EXPECT_NE(nullptr, buffer->GetPlatformBuffer());
            }
        }
        if (c.mEnding == Ending::Discarded) {
            EXPECT_EQ(2, buffer->GetRefCount());
            // Open before the heap lets the state go, whose end waits for its job.
            gate.Set();
            mHeap.Reset();
            EXPECT_EQ(1, buffer->GetRefCount()) << "let go with the frame's heap";
        }
    }
}

} // namespace
