#pragma once

// The agents' animation managers. No agent can own one yet; the frame's pass
// counts itself.

#include <cstdint>

class AnimationManager {
public:
    static void UpdateAll();
    static uint32_t GetUpdateCount();

private:
    AnimationManager() = default;
};
