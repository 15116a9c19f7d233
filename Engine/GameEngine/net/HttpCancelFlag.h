#pragma once

// The web layer's one cancel flag. A script sets it to stop the transfers
// that are running; the next sync clears it. Any thread.

#include <atomic>

class HttpCancelFlag {
public:
    static void Set() { sbCancel.store(true, std::memory_order_release); }
    static void Clear() { sbCancel.store(false, std::memory_order_release); }
    static bool IsSet() { return sbCancel.load(std::memory_order_acquire); }

private:
    static inline std::atomic<bool> sbCancel{false};
};
