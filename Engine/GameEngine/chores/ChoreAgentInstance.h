#pragma once

// Each agent's share of a running chore. No chore can run yet, so the
// frame's pass finds no share to advance.

class ChoreAgentInstance {
public:
    static void UpdateAll();

private:
    ChoreAgentInstance() = default;
};
