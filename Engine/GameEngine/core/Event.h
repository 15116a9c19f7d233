#pragma once

// Counting semaphore and manual-reset event over the platform's kernel
// objects. Both may be used from any thread.

#include <cstdint>

class Semaphore {
public:
    static constexpr int32_t kMaximumCount = 0x7FFFFFFF;

    explicit Semaphore(int32_t initialCount = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Wait();
    // True when a unit was taken at once.
    bool TryWait();
    // True when a unit was taken within the time.
    bool TimedWait(uint32_t milliseconds);
    // Adds count units.
    void Release(int32_t count = 1);

private:
    void* mhSemaphore;
};

// Always manual-reset: stays signalled until reset.
class Event {
public:
    explicit Event(bool initiallySignalled = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    void Wait();
    // True when the event was signalled within the time.
    bool TimedWait(uint32_t milliseconds);
    // True when the event is signalled now.
    bool IsSignalled();

private:
    void* mhEvent;
};
