#pragma once

// Post effects. No effect type yet: the per-frame update has nothing to
// advance. Main thread.

class PostEffects {
public:
    static void Update();
};
