#pragma once

// Polls a condition another thread will make true, for tests that cannot
// join that thread first.

#include <chrono>
#include <thread>

// True once the predicate holds; false when it still does not after the
// given time.
template <class Predicate>
bool WaitUntil(Predicate predicate, int milliseconds = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
