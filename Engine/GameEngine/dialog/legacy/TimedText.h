#pragma once

// Timed text of the legacy dialogs. Nothing can show any yet, so its
// shutdown finds none to end.

class TimedText {
public:
    // Ends every timed text.
    static void Shutdown();

private:
    TimedText() = default;
};
