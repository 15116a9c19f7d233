#pragma once

// The per-thread record every engine thread has, reachable through one
// thread-local index (Thread::GetCurrentContext).

#include <cstdint>

// Scratch-heap state of one thread (ThreadTempHeap works on it).
struct ThreadTempHeapState {
    uint8_t* block = nullptr;
    uint32_t capacity = 0;
    uint32_t fill = 0;
    bool taken = false;
    uint32_t failedHeapBytes = 0;
    uint32_t failedGraphicsBytes = 0;
};

enum ThreadKind : int32_t {
    eThreadKind_None = -3,        // queries on a thread without a context
    eThreadKind_Audio = -2,
    eThreadKind_Worker = -1,      // job-scheduler and thread-pool workers
    eThreadKind_Main = 0,
    eThreadKind_Render = 1,
};

// The slots of ThreadContext::slots that engine code owns.
enum ThreadContextSlot : int32_t {
    eThreadSlot_EventLogger = 0,
};

struct ThreadContext {
    static constexpr int kSlotCount = 512;
    static constexpr int kNameSize = 32;
    static constexpr int kSymbolTextSize = 64;

    int32_t kind = 0;
    uint32_t flags = 0;
    void* slots[kSlotCount] = {};
    char name[kNameSize] = {};
    ThreadTempHeapState tempHeap;
    // Ring of three 21-byte slots for Symbol::AsCrcText.
    char symbolText[kSymbolTextSize] = {};
    uint32_t symbolTextOffset = 0;
};
