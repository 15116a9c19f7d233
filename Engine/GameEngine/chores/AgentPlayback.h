#pragma once

// Chore and animation playback on agents. No agent can play anything yet,
// so the frame's pass has nothing to advance by the time it is given.

class AgentPlayback {
public:
    static void UpdateAll(float frameTime);

private:
    AgentPlayback() = default;
};
