#pragma once

// A process-wide pool of manual-reset events handed out as small two-part
// handles, so short-lived waits need not create and close a kernel event.
// The pool grows by blocks of eight events up to 128 blocks and keeps them
// until shutdown.

#include "GameEngine/core/Event.h"

#include <cstdint>

// Eight manual-reset events, made not signalled and addressed by index 0 to
// 7; closed last first. An index outside the block names no event: Set,
// Reset and Wait do nothing, TimedWait and IsSignalled answer true, so that
// nobody waits for an event that does not exist.
class EventBlock {
public:
    static constexpr int kEventCount = 8;

    EventBlock() = default;
    EventBlock(const EventBlock&) = delete;
    EventBlock& operator=(const EventBlock&) = delete;

    void Set(int index);
    void Reset(int index);
    // Without a time-out.
    void Wait(int index);
    // True when the event was signalled within the time.
    bool TimedWait(int index, uint32_t milliseconds);
    // True when signalled now (a wait of time-out 0).
    bool IsSignalled(int index);

private:
    Event* Find(int index) { return index >= 0 && index < kEventCount ? &mEvents[index] : nullptr; }

    Event mEvents[kEventCount];
};

struct EventHandle {
    static constexpr uint16_t kEmpty = 0xFFFF;

    uint16_t block = kEmpty;
    uint16_t slot = kEmpty;

    bool IsValid() const { return block != kEmpty && slot != kEmpty; }
    void Clear() { block = kEmpty; slot = kEmpty; }
};

class EventPool {
public:
    static constexpr int kEventsPerBlock = EventBlock::kEventCount;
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
