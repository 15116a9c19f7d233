#pragma once

// Timed text of the legacy dialogs. Nothing can show any yet; its shutdown
// counts itself.

#include <cstdint>

class TimedText {
public:
    // Ends every timed text.
    static void Shutdown();
    static uint32_t GetShutdownCount();

private:
    TimedText() = default;
};
