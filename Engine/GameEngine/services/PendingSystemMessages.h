#pragma once

// Callbacks of the platform's system messages, waiting for the end of the
// game frame. Any thread may post; the main thread runs them in the order
// they were posted, once each. The Windows platform shows no system messages,
// so nothing posts on this platform but tests.

#include <cstdint>

class PendingSystemMessages {
public:
    using Callback = void (*)(void* userData);

    // Queues the call; returns its id (ids start at 1 and grow).
    static uint32_t Post(Callback callback, void* userData);
    // Main thread: runs every queued call, oldest first, including those
    // posted while it runs; the queue is empty afterwards.
    static void Process();
    static uint32_t GetPendingCount();

private:
    PendingSystemMessages() = default;
};
