#pragma once

// Post effects. No effect type yet: the per-frame update has nothing to
// advance and only counts its calls. Main thread.

#include <cstdint>

class PostEffects {
public:
    static void Update();
    static uint32_t GetUpdateCount();
};
