#pragma once

// The legacy dialog UI. Nothing can show it yet, so its shutdown finds
// nothing to end.

class DialogUI {
public:
    // Ends the dialog UI.
    static void Shutdown();
    // Puts the dialog UI back to its idle state.
    static void Reset();

private:
    DialogUI() = default;
};
