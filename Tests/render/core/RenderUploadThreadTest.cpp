// Uploads processed by the render thread onto the d3d9 stand-in: a frame
// whose uploads are done runs at once, one whose jobs are not finished waits
// and keeps its place, one whose device buffer cannot be made goes back
// with the frames behind it and runs, once, when the retry succeeds.

#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/JobOwner.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "DeviceContextFixture.h"

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "Platform/d3d9/Faults.h"
#include "Platform/d3d9/Resources.h"

#include "GatedJob.h"
#include "../../support/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using namespace d3d9;

// Frame numbers in the order their frames ran (a callback queued after the
// uploads runs only once they are done).
class RunOrder {
public:
    static bool Note(void* argument) {
        auto* const entry = static_cast<std::pair<RunOrder*, int32_t>*>(argument);
        std::lock_guard<std::mutex> lock(entry->first->mLock);
        entry->first->mFrames.push_back(entry->second);
        return true;
    }
    void Add(RenderFrameContext& context) {
        void* const memory = context.GetHeap().Alloc(sizeof(std::pair<RunOrder*, int32_t>), 8);
        context.AddFrameCallback(&Note, new (memory) std::pair<RunOrder*, int32_t>(this, context.GetFrameNumber()));
    }
    std::vector<int32_t> Get() {
        std::lock_guard<std::mutex> lock(mLock);
        return mFrames;
    }

private:
    std::mutex mLock;
    std::vector<int32_t> mFrames;
};

class RenderUploadThreadTest : public DeviceContextTest {
protected:
    void SetUp() override {
        DeviceContextTest::SetUp();
        if (!EventPool::IsInitialized())
            EventPool::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(1));
        ASSERT_TRUE(DynamicDrawData::CreatePool(nullptr, nullptr));
        RenderThread::SetMultithreaded(true);
    }
    void TearDown() override {
        DynamicDrawData::DestroyPool();
        JobScheduler::Shutdown();
        DeviceContextTest::TearDown();
    }

    // A frame writing `value` into a dynamic set of `count` positions.
    Ptr<K3MeshVertexState> SubmitDrawingFrame(uint8_t value, uint32_t count, JobOwnerBase* owner = nullptr) {
        RenderThread::BeginRenderFrame();
        RenderFrameContext& context = *GetCurrentRenderFrame();
        DynamicDrawResult result;
        EXPECT_TRUE(DynamicDrawData::AcquireForPreset(context.GetDynamicDrawList(), context, result, 0, count,
                                                      eDynamicIndex_None));
        if (result.mpVertices)
            std::memset(result.mpVertices, value, count * 12);
        if (owner)
            context.QueueJobFinish(owner, nullptr, nullptr);
        mOrder.Add(context);
        RenderThread::EndFrame();
        return result.mpVertexState;
    }
    static const IDirect3DVertexBuffer9* DeviceBufferOf(const K3MeshVertexState& state) {
        const GFXPlatformBuffer* const buffer = state.GetVertexBuffer(0)->GetPlatformBuffer();
        return buffer ? buffer->mpVertexBuffer : nullptr;
    }

    RunOrder mOrder;
};

TEST_F(RenderUploadThreadTest, DoneNotReadyAndShortfallDriveTheFrames) {
    struct DriveCase {
        const char* mpName;
        uint32_t mCreateFailures;   // vertex buffers the device refuses
        bool mbJobHeld;             // the first frame waits for a job
    };
    const DriveCase cases[] = {
        {"done", 0, false},
        {"not ready", 0, true},
        {"a device memory shortfall", 1, false},
    };
    // Each case asks for more than any set made before holds, so its sets
    // are new and their device buffers are made by its uploads.
    uint32_t vertices = 40;
    for (const DriveCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        vertices *= 2;
        RenderThread::Create();
        StandIn::GetFaults().Clear();
        if (c.mCreateFailures)
            StandIn::GetFaults().FailCreate(CreateCall::VertexBuffer, E_OUTOFMEMORY, c.mCreateFailures);
        Event gate;
        JobOwnerBase owner;
        if (c.mbJobHeld)
            owner.SetJob(SubmitGatedJob(eJobResult_Success, &gate));

        const int32_t first = GetCurrentRenderFrameNumber();
        const Ptr<K3MeshVertexState> state = SubmitDrawingFrame(0x5A, vertices, c.mbJobHeld ? &owner : nullptr);
        SubmitDrawingFrame(0x5B, vertices);
        if (c.mbJobHeld) {
            // Neither the waiting frame nor the one behind it has run.
            Thread::Sleep(30);
            EXPECT_TRUE(mOrder.Get().empty() || mOrder.Get().back() < first);
            gate.Set();
        }
        // A frame sent back for memory is resubmitted by the next hand-over
        // (the second frame's, when the failure came first) or the flush.
        RenderThread::Flush();
        std::vector<int32_t> ran = mOrder.Get();
        ran.erase(std::remove_if(ran.begin(), ran.end(), [&](int32_t frame) { return frame < first; }), ran.end());
        EXPECT_EQ((std::vector<int32_t>{first, first + 1}), ran);
        const IDirect3DVertexBuffer9* const device = DeviceBufferOf(*state);
        ASSERT_NE(nullptr, device);
        EXPECT_EQ(0x5A, device->Bytes()[vertices * 12 - 1]);
        uint32_t refused = 0;
        for (const DeviceCall& call : mpDevice->Calls())
            refused += call.mKind == DeviceCallKind::CreateVertexBuffer && call.mResult == E_OUTOFMEMORY ? 1 : 0;
        EXPECT_EQ(c.mCreateFailures, refused);
        mpDevice->ClearCalls();
        RenderThread::Shutdown();
    }
    StandIn::GetFaults().Clear();
}

} // namespace
