#pragma once

// A short poll before a sleep. A wait that another thread ends within
// microseconds costs that thread a wake-up through the kernel (and the
// waiter the time a sleeping processor takes to wake, long on a virtual
// machine); found while polling, it costs neither. Only where the polling
// thread may run on more than one processor: on one, a poll takes the time
// of the very thread it waits for.

#include "Platform/win32/System.h"
#include "Platform/win32/Win32.h"

#include <cstdint>

class BriefPoll {
public:
    static constexpr int64_t kMicroseconds = 50;

    // Reads the processors of the calling thread: made on the thread that polls.
    BriefPoll() : mbOn(Win32::UsableProcessorCount() > 1) {
        int64_t frequency = 0;
        Win32::QueryPerformanceFrequency(&frequency);
        mTicks = frequency * kMicroseconds / 1000000;
    }

    bool IsOn() const { return mbOn; }

    // Calls done() between processor pauses until it returns true (true) or
    // the poll's time is over (false); false at once when off.
    template <typename Done>
    bool Until(Done&& done) const {
        if (!mbOn)
            return false;
        int64_t start = 0;
        Win32::QueryPerformanceCounter(&start);
        for (;;) {
            for (uint32_t i = 0; i < kPausesPerClockRead; ++i) {
                if (done())
                    return true;
                Win32::YieldProcessor();
            }
            int64_t now = 0;
            Win32::QueryPerformanceCounter(&now);
            if (now - start >= mTicks)
                return done();
        }
    }

private:
    static constexpr uint32_t kPausesPerClockRead = 8;

    bool mbOn;
    int64_t mTicks = 0;
};
