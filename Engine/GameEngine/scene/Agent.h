#pragma once

// Agents of the open scenes. No agent type exists yet, so no agent can wait
// for its set-up; the frame's pass only counts itself.

#include <cstdint>

class Agent {
public:
    // Sets up the agents created since the last pass (their modules and callbacks).
    static void ProcessPendingAgents();
    static uint32_t GetPendingCount();
    static uint32_t GetProcessPassCount();

private:
    Agent() = default;
};
