#pragma once

// Navigation cameras. No agent can carry one yet; the frame's pass counts itself.

#include <cstdint>

class NavCam {
public:
    static void UpdateAll();
    static uint32_t GetUpdateCount();

private:
    NavCam() = default;
};
