#pragma once

// Chore and animation playback on agents. Chores cannot play on agents
// yet; the frame's pass moves the agents that walk paths.

class AgentPlayback {
public:
    static void UpdateAll(float frameTime);

private:
    AgentPlayback() = default;
};
