#pragma once

// The Steam client interface as the engine sees it. Not present on this
// machine: it never runs, and its per-frame update does nothing.

class Steam {
public:
    static bool IsRunning();
    // Once per application-loop pass.
    static void Update();
};
