#pragma once

// The legacy dialog UI. Nothing can show it yet; its shutdown counts itself.

#include <cstdint>

class DialogUI {
public:
    // Ends the dialog UI.
    static void Shutdown();
    static uint32_t GetShutdownCount();

private:
    DialogUI() = default;
};
