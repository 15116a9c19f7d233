#pragma once

// Movies. No movie type yet: nothing plays, and the per-frame update has
// nothing to advance. Main thread.

class MoviePlayer {
public:
    static void UpdateAll();
};
