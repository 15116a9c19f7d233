#pragma once

// The global preference sets and their listeners: engine values that follow
// keys of the preferences. No such value is declared yet (the overlay handles
// arrive with the overlays), so start-up and shutdown attach and detach
// nothing; the state records what they were told.

#include <cstdint>

class GlobalPreferences {
public:
    static void Initialize();
    // A restart keeps the listeners registered for the next Initialize.
    static void Shutdown(bool bRestarting);

    static bool IsInitialized();
    static uint32_t GetListenerCount();
    // What the last Shutdown was told (false before any).
    static bool WasLastShutdownARestart();

private:
    GlobalPreferences() = default;
};
