#pragma once

// The legacy dialog manager, which runs when dialog system 2 is not in use.
// No legacy dialog can run yet; its steps count themselves.

#include <cstdint>

class DialogManager {
public:
    // The frame's step.
    static void Update();
    // Stops and removes every running dialog.
    static void StopDialogs();
    static void Shutdown();

    static uint32_t GetRunningDialogCount();
    static uint32_t GetUpdateCount();
    static uint32_t GetStopCount();
    static uint32_t GetShutdownCount();

private:
    DialogManager() = default;
};
