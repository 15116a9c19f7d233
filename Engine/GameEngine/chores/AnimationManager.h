#pragma once

// The agents' animation managers. No agent can own one yet, so the frame's
// pass finds none to advance.

class AnimationManager {
public:
    static void UpdateAll();

private:
    AnimationManager() = default;
};
