#pragma once

// Navigation cameras. No agent can carry one yet, so the frame's pass finds
// none to move.

class NavCam {
public:
    static void UpdateAll();

private:
    NavCam() = default;
};
