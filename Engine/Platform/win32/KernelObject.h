#pragma once

// Internal to the win32 stand-in: the waitable object behind every HANDLE
// that WaitForSingleObject and CloseHandle accept.

#include "Platform/win32/Win32.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Win32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // WAIT_OBJECT_0 or WAIT_TIMEOUT.
    uint32_t Wait(uint32_t milliseconds) {
        std::unique_lock<std::mutex> lock(mMutex);
        auto ready = [this] { return IsSignalledLocked(); };
        if (milliseconds == INFINITE)
            mCondition.wait(lock, ready);
        else if (!mCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
            return WAIT_TIMEOUT;
        OnWaitSatisfiedLocked();
        return WAIT_OBJECT_0;
    }

    // Closing a handle; the object decides whether it goes now.
    virtual void Close() { delete this; }

protected:
    virtual bool IsSignalledLocked() const = 0;
    virtual void OnWaitSatisfiedLocked() {}

    std::mutex mMutex;
    std::condition_variable mCondition;
};

} // namespace Win32
