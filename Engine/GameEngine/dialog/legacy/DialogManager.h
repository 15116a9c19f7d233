#pragma once

// The legacy dialog manager, which runs when dialog system 2 is not in use.
// No legacy dialog can run yet, so its steps find no dialog to advance, stop
// or end.

#include <cstdint>

class DialogManager {
public:
    // The current dialog instance's id, else that of the only running one;
    // -1 when none or several run (always, until dialogs run).
    static int32_t GetCurrentDialogID();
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
