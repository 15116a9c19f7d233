#pragma once

// The platform input mapper, which turns platform key and button codes into
// engine codes. The built-in code table arrives with the input mapping; the
// table here is empty, so no code is mapped.

#include <cstdint>

class Agent;
class InputMapper;

class PlatformInputMapper {
public:
    static void Initialize();
    static void Shutdown();
    static bool IsInitialized();
    static uint32_t GetTableSize();
    // Queues the engine codes of a platform code; none are mapped yet.
    static void QueuePlatformEvent(int32_t platformCode, int32_t event, float x, float y, Agent* agent,
                                   int32_t controllerIndex, InputMapper* target);

private:
    PlatformInputMapper() = default;
};
