#pragma once

// Each agent's share of a running chore. No chore can run yet; the frame's
// pass counts itself.

#include <cstdint>

class ChoreAgentInstance {
public:
    static void UpdateAll();
    static uint32_t GetUpdateCount();

private:
    ChoreAgentInstance() = default;
};
