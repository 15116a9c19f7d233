#pragma once

// Post effects. No effect type yet: the per-frame update has nothing to
// advance, and the pass table has no rows; it only knows the quality level
// it was built for. Main thread.

#include <cstdint>

class PostEffects {
public:
    static void Update();
    // Builds the pass table for a quality level; the render feature settings
    // call it whenever the level changes, so the table matches the level.
    static void BuildPassTable(int32_t level);
    // The level of the last build; -1 before any.
    static int32_t GetPassTableLevel();
};
