#pragma once

// The sweep of ended palette-class statuses: one monitor, made at start-up
// before any status, so that in every frame it runs after all of them and
// deletes those that ended. Shutdown deletes it with every status
// (ActingPalette::ShutdownMonitors). Main thread only.

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/core/Periodic.h"

class ActingPaletteClass::PaletteClassMonitor final : public Periodic {
public:
    // Makes the monitor; nothing when it exists.
    static void Create();
    // Deletes it; nothing when there is none.
    static void Destroy();
    static bool Exists();

    void Update() override;

private:
    PaletteClassMonitor() = default;
};
