#pragma once

// The engine's HTTP front end. No request can be made yet: nothing submits
// one, so none is ever in flight. Main thread.

#include <cstdint>

class HttpFrontEnd {
public:
    static void Initialize();
    // Waits until no request is in flight, then stops.
    static void Shutdown();
    static bool IsInitialized();
    static uint32_t GetInFlightCount();
};
