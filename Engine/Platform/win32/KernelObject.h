#pragma once

// Internal to the win32 stand-in: the waitable object behind every HANDLE
// that WaitForSingleObject and CloseHandle accept.

#include "Platform/win32/Win32.h"

#include <cstdint>

namespace Win32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // WAIT_OBJECT_0 or WAIT_TIMEOUT.
    virtual uint32_t Wait(uint32_t milliseconds) = 0;

    // Closing a handle; the object decides whether it goes now.
    virtual void Close() { delete this; }
};

} // namespace Win32
