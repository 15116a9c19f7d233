#include "GameEngine/render/core/RenderThread.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <deque>
#include <vector>

namespace {

// One frame's commands; there are no passes yet, so none is ever added.
struct RenderCommandList {
    uint32_t mFrameIndex = 0;
    std::vector<uint32_t> mCommands;
};

struct RenderThreadState {
    Thread* mpThread = nullptr;
    // One unit per submitted list, then one more to stop.
    Semaphore mListsReady;
    // One unit per completed list; Flush takes them.
    Semaphore mListsDone;
    Semaphore mStarted;
    Win32::CriticalSection mLock;
    std::deque<RenderCommandList> mSubmitted;   // under mLock
    RenderCommandList mBuilding;                // main thread
    String mThreadName;                         // written before mStarted

    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
};

RenderThreadState* gpState = nullptr;
std::atomic<uint32_t> gSubmitted{0};
std::atomic<uint32_t> gCompleted{0};
std::atomic<uint32_t> gCompletedOffMain{0};
// The running render thread's id; 0 when none runs.
std::atomic<uint32_t> gRenderThreadId{0};

void Execute(const RenderCommandList& list) {
    // Nothing to draw: the list holds no commands.
    (void)list;
    if (!Thread::IsMainThread())
        gCompletedOffMain.fetch_add(1, std::memory_order_relaxed);
}

void RunRenderThread(void* data) {
    RenderThreadState& state = *static_cast<RenderThreadState*>(data);
    state.mThreadName = Thread::GetCurrentName();
    gRenderThreadId.store(Thread::GetCurrentThreadId(), std::memory_order_release);
    state.mStarted.Release();
    for (;;) {
        state.mListsReady.Wait();
        RenderCommandList list;
        {
            Win32::ScopedLock lock(state.mLock);
            // Lists are submitted before the stop unit, so an empty queue
            // means every list is done.
            if (state.mSubmitted.empty())
                return;
            list = std::move(state.mSubmitted.front());
            state.mSubmitted.pop_front();
        }
        Execute(list);
        // Later lists hold nothing yet: only frames up to this one are done.
        ReleaseUnusedRenderResources(list.mFrameIndex);
        gCompleted.fetch_add(1, std::memory_order_release);
        state.mListsDone.Release();
    }
}

} // namespace

void RenderThread::Start() {
    if (gpState)
        return;
    RenderThreadState* const state = new RenderThreadState;
    if (!state)
        return;
    gSubmitted.store(0, std::memory_order_relaxed);
    gCompleted.store(0, std::memory_order_relaxed);
    gCompletedOffMain.store(0, std::memory_order_relaxed);

    ThreadParams params;
    params.name = "RenderThread";
    params.entry = &RunRenderThread;
    params.userData = state;
    params.kind = eThreadKind_Render;
    params.stackSize = kStackSize;
    state->mpThread = Thread::Create(params);
    if (!state->mpThread) {
        delete state;
        return;
    }
    state->mStarted.Wait();
    gpState = state;
}

void RenderThread::Stop() {
    if (!gpState)
        return;
    gpState->mListsReady.Release();
    gpState->mpThread->Join();
    gRenderThreadId.store(0, std::memory_order_release);
    delete gpState->mpThread;
    delete gpState;
    gpState = nullptr;
    // What was queued after the thread's last frame.
    FlushDeferredRenderReleases();
}

void RenderThread::Flush() {
    if (!gpState)
        return;
    const uint32_t target = gSubmitted.load(std::memory_order_relaxed);
    // Units left by frames nobody waited for only make the loop look again.
    while (gCompleted.load(std::memory_order_acquire) < target)
        gpState->mListsDone.Wait();
}

void RenderThread::EndFrame() {
    if (!gpState)
        return;
    RenderCommandList& building = gpState->mBuilding;
    building.mFrameIndex = gSubmitted.load(std::memory_order_relaxed);
    {
        Win32::ScopedLock lock(gpState->mLock);
        gpState->mSubmitted.push_back(std::move(building));
    }
    building = RenderCommandList();
    gSubmitted.fetch_add(1, std::memory_order_release);
    gpState->mListsReady.Release();
}

bool RenderThread::IsRunning() {
    return gpState != nullptr;
}

uint32_t RenderThread::GetSubmittedCount() {
    return gSubmitted.load(std::memory_order_acquire);
}

uint32_t RenderThread::GetCompletedCount() {
    return gCompleted.load(std::memory_order_acquire);
}

String RenderThread::GetThreadName() {
    return gpState ? gpState->mThreadName : String();
}

uint32_t RenderThread::GetCompletedOffMainThreadCount() {
    return gCompletedOffMain.load(std::memory_order_acquire);
}

bool RenderThreadExists() {
    return gRenderThreadId.load(std::memory_order_acquire) != 0;
}

bool IsRenderingThread() {
    const uint32_t renderThread = gRenderThreadId.load(std::memory_order_acquire);
    return renderThread != 0 ? Thread::GetCurrentThreadId() == renderThread : Thread::IsMainThread();
}
