#pragma once

// Seconds per run of a reference body, measured in the benchmark's own run
// so the ratio against it holds on any machine.

#include <algorithm>
#include <chrono>

namespace AudioBench {

// The best of `runs` timed calls of `body`.
template <class Body>
double BestSeconds(int runs, Body&& body) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count());
    }
    return best;
}

} // namespace AudioBench
