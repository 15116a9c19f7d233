#pragma once

// Acting palettes. No palette class can run yet, so there are no monitors to
// end; the shutdown step counts itself.

#include <cstdint>

class ActingPalette {
public:
    // Ends the palette-class monitors and drops every running acting instance.
    static void ShutdownMonitors();
    static uint32_t GetMonitorCount();
    static uint32_t GetShutdownCount();

private:
    ActingPalette() = default;
};
