#pragma once

// Acting palettes. No palette class can run yet, so there are no monitors
// or acting instances for the shutdown step to end.

class ActingPalette {
public:
    // Ends the palette-class monitors and drops every running acting instance.
    static void ShutdownMonitors();

private:
    ActingPalette() = default;
};
