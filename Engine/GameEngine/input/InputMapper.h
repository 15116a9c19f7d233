#pragma once

// Input mappers. No mapper can be loaded or activated yet, so the frame's
// input pass has no mapper to deliver to; it counts itself.

#include <cstdint>

class InputMapper {
public:
    struct RawEvent;   // InputMapperRawEvent.h

    // Delivers the queued input events to the active mappers.
    static void ProcessEvents();
    // Deactivates and forgets every mapper.
    static void Shutdown();

    static uint32_t GetActiveCount();
    static uint32_t GetProcessCount();
    static uint32_t GetShutdownCount();

private:
    InputMapper() = default;
};
