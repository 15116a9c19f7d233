#pragma once

// A process-wide pool of manual-reset events handed out as small two-part
// handles, so short-lived waits need not create and close a kernel event.
// The pool grows by blocks of eight events up to 128 blocks and keeps them
// until shutdown.

#include <cstdint>

struct EventHandle {
    static constexpr uint16_t kEmpty = 0xFFFF;

    uint16_t block = kEmpty;
    uint16_t slot = kEmpty;

    bool IsValid() const { return block != kEmpty && slot != kEmpty; }
    void Clear() { block = kEmpty; slot = kEmpty; }
};

class EventPool {
public:
    static constexpr int kEventsPerBlock = 8;
    static constexpr int kMaxBlocks = 128;

    // Makes the single pool; the pool stays absent when the heap cannot supply it.
    static void Initialize();
    static bool IsInitialized();
    // Closes every event and frees the pool.
    static void Shutdown();

    // A free, not signalled event; the empty handle when the pool is absent
    // or all 128 blocks are taken.
    static EventHandle Acquire();
    // Resets the event, frees its slot and empties the handle.
    static void Release(EventHandle& handle);

    // These take no lock. A handle that names no block: Signal, Reset and
    // Wait do nothing, TimedWait and IsSignalled answer true.
    static void Signal(EventHandle handle);
    static void Reset(EventHandle handle);
    static void Wait(EventHandle handle);
    static bool TimedWait(EventHandle handle, uint32_t milliseconds);
    static bool IsSignalled(EventHandle handle);

    // Blocks made so far (tests and diagnostics).
    static int GetBlockCount();
};
