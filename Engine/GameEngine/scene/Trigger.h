#pragma once

// Triggers. No agent can carry one yet, so the frame's pass finds none to
// test.

class Trigger {
public:
    static void UpdateAll();

private:
    Trigger() = default;
};
