#pragma once

// Chore and animation playback on agents: the frame's step after the
// navigation cameras. Path movers walk in the periodic pass.

class AgentPlayback {
public:
    static void UpdateAll(float frameTime);

private:
    AgentPlayback() = default;
};
