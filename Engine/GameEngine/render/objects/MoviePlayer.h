#pragma once

// Movies. No movie type yet: nothing plays, and the per-frame update only
// counts its calls. Main thread.

#include <cstdint>

class MoviePlayer {
public:
    static void UpdateAll();
    static uint32_t GetUpdateCount();
};
