#pragma once

// Chore and animation playback on agents. No agent can play anything yet;
// the frame's pass keeps the time it was given so far.

#include <cstdint>

class AgentPlayback {
public:
    static void UpdateAll(float frameTime);
    static uint32_t GetUpdateCount();
    // Sum of the frame times the passes were given.
    static double GetElapsedTime();

private:
    AgentPlayback() = default;
};
