#pragma once

// Internal to the win32 stand-in: the waitable object behind every HANDLE
// that WaitForSingleObject and CloseHandle accept.

#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdint>
#include <ctime>

namespace Win32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // WAIT_OBJECT_0 or WAIT_TIMEOUT.
    virtual uint32_t Wait(uint32_t milliseconds) = 0;

    // Closing a handle; the object decides whether it goes now.
    virtual void Close() { delete this; }
};

// A point on CLOCK_MONOTONIC a wait gives up at; none for INFINITE.
class WaitDeadline {
public:
    explicit WaitDeadline(uint32_t milliseconds);
    bool IsInfinite() const { return mbInfinite; }
    const timespec* Get() const { return mbInfinite ? nullptr : &mAt; }

private:
    timespec mAt{};
    bool mbInfinite;
};

// Sleeps while the 32-bit word at address holds expected, until woken or
// the deadline passes; false once it has passed. It also returns early (a
// changed word, a signal, a spurious wake): callers look at their state again.
bool FutexWait(const void* address, uint32_t expected, const WaitDeadline& deadline);
// Wakes up to count threads sleeping on the word. The word may belong to an
// object that a woken waiter has already freed: only its address is passed.
void FutexWake(const void* address, int32_t count);

} // namespace Win32
