#pragma once

// The render thread and the four frame slots it shares with the main thread.
//
// The main thread records each frame into the slot at the top of its slot
// stack: entry 0 is the ordinary current slot, higher entries exist while a
// nested frame is open. EndFrame submits that slot and takes a free one; the
// render thread processes each submitted slot's uploads, executes its frame
// with the overlay frame, presents, and keeps the last presented slot (to
// show it again while nothing new arrives) until a newer one is done or a
// flush asks for it. A slot is therefore building, free, submitted,
// executing, held or waiting for a retry; at most three are ahead of the
// main thread, which waits in EndFrame only when all three are taken.
// Everything a frame needs lives in its slot's LinearHeap, rewound when the
// slot starts its next frame.
//
// The device passes between the threads through a token: the main thread
// owns it at start, EndFrame hands it to the render thread and Flush takes
// it back, so main-thread code that touches the device flushes first.
//
// A slot whose uploads fail for lack of memory goes back to the main thread
// with every slot submitted after it; the next EndFrame, nested opening,
// hand-over or slot acquisition frees memory and resubmits them in order,
// ahead of newer frames. No frame is dropped for this.
//
// With multithreading off, EndFrame executes the slot on the main thread.
//
// Main-thread calls return at once while no render thread exists. Frame
// numbers are process-wide and start at 2; nested slots share their
// parent's number.

#include <cstdint>

struct RenderFrame;
class RenderFrameContext;
namespace Win32 {
class CriticalSection;
}

class RenderThread {
public:
    static constexpr int32_t kSlotCount = 4;
    // Slots that the main thread does not build into.
    static constexpr int32_t kMaxFramesInFlight = kSlotCount - 1;
    static constexpr int32_t kMaxStackTop = kSlotCount - 1;
    static constexpr int32_t kFirstFrameNumber = 2;
    static constexpr uint32_t kSlotHeapPageSize = 1048576;
    static constexpr uint32_t kRenderHeapPageSize = 32768;
    // The render loop never waits longer than this for work.
    static constexpr uint32_t kIdleWaitMilliseconds = 20;
    // The overlays are drawn at least this often.
    static constexpr double kOverlayIntervalSeconds = 0.05;
    static constexpr uint32_t kNotReadySleepMilliseconds = 4;
    // A retry frees at least twice the shortfall, and at least this.
    static constexpr uint64_t kMinimumRetryFree = 33554432;

    // Makes the slots and starts the thread; nothing while one exists.
    static void Create();
    // Ends the frame, finishes everything submitted, stops the thread and
    // frees the slots.
    static void Shutdown();

    // Makes sure the slot being built has a RenderFrame. When it has one
    // already, opens a nested slot with the same frame number, up to a
    // stack top of 3. False when nothing may be built now: during a
    // hand-over, or when the stack is full.
    static bool BeginRenderFrame();
    // Submits the slot being built (a nested one before its parent, which
    // becomes current again) and, at the bottom of the stack, takes a free
    // slot for the next frame number.
    static void EndFrame();
    // Returns once every submitted slot is finished and no slot is held,
    // with the device back on the main thread. Safe with a nested slot
    // open. Nothing on the rendering thread; reached from inside a
    // hand-over (freeing memory for a retry), it only takes the device back.
    static void Flush();
    // Hands the device token to the render thread if the main thread holds
    // it, after main-thread device work.
    static void ReleaseDevice();
    // Resubmits slots waiting for a retry and hands the device over.
    static void HandOverResources();
    static void SubmitRetrySlots();
    // Off: frames execute on the main thread inside EndFrame. A change ends
    // the frame and flushes first.
    static void SetMultithreaded(bool bMultithreaded);
    static bool IsMultithreaded();
    // Scene rendering has finished building the current slot.
    static void ClearFrameContent();
    // The shared lock for index 0; null for any other index. Any thread.
    static Win32::CriticalSection* GetLock(int32_t index);
    // Slots submitted, executing or held; any thread.
    static int32_t GetFramesInFlight();
};

// The slot at the top of the stack: its upload queue, its frame (null
// until BeginRenderFrame) and its frame number (0 without a render thread).
// Main thread.
RenderFrameContext* GetCurrentRenderFrame();
RenderFrame* GetBuildingRenderFrame();
int32_t GetCurrentRenderFrameNumber();

// True while a render thread exists; any thread.
bool RenderThreadExists();
// True on the thread that may issue device calls: the render thread while
// one exists and multithreading is on, otherwise the main thread.
bool IsRenderingThread();
// True on the thread that may run device jobs now: the rendering thread, or
// the main thread while it has taken the device back from the render thread
// (which then waits for it and runs none).
bool IsDeviceJobThread();
