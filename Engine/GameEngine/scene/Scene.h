#pragma once

// The open scenes as the game frame and shutdown drive them. No scene type
// exists yet: nothing can be open, so the passes only count themselves.

#include <cstdint>

class Scene {
public:
    // The frame's scene pass: clocks, deletions, the pending open, adds and removals.
    static void UpdateAll();
    // Closes every open scene (shutdown and the end of a run).
    static void CloseAll();
    static uint32_t GetOpenCount();
    // The open scene of highest render priority; null while none is open.
    static Scene* GetTopScene();

    // Passes run since the process started.
    static uint32_t GetUpdateCount();
    static uint32_t GetCloseAllCount();

private:
    Scene() = default;
};
