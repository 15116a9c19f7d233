#pragma once

// Triggers. No agent can carry one yet; the frame's pass counts itself.

#include <cstdint>

class Trigger {
public:
    static void UpdateAll();
    static uint32_t GetUpdateCount();

private:
    Trigger() = default;
};
