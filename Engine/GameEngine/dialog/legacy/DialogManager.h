#pragma once

// The legacy dialog manager, which runs when dialog system 2 is not in use.
// No legacy dialog can run yet, so its steps find no dialog to advance, stop
// or end.

class DialogManager {
public:
    // The frame's step.
    static void Update();
    // Stops and removes every running dialog.
    static void StopDialogs();
    // Stops and removes every legacy dialog instance.
    static void Reset();
    static void Shutdown();

private:
    DialogManager() = default;
};
