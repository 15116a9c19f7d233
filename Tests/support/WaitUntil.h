#pragma once

// Waits for a condition another thread will make true, for tests that cannot
// join that thread first. The limit is only a hang guard (HangGuard.h).

#include "HangGuard.h"

#include <chrono>
#include <thread>

// True once the predicate holds; false when it still does not after the
// guard.
template <class Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds guard = HangGuard()) {
    const auto end = std::chrono::steady_clock::now() + guard;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
