/*
 * Keeps the single monitor behind a file-local pointer, which Create fills only while it is null
 * and Destroy resets, and turns each periodic update into a removal of ended statuses.
 */
#include "GameEngine/acting/PaletteClassMonitor.h"

#include "GameEngine/acting/PaletteClassStatus.h"

namespace {

ActingPaletteClass::PaletteClassMonitor* gpMonitor = nullptr;

} // namespace

void ActingPaletteClass::PaletteClassMonitor::Create() {
    if (!gpMonitor)
        gpMonitor = new PaletteClassMonitor();
}

void ActingPaletteClass::PaletteClassMonitor::Destroy() {
    delete gpMonitor;
    gpMonitor = nullptr;
}

bool ActingPaletteClass::PaletteClassMonitor::Exists() { return gpMonitor != nullptr; }

void ActingPaletteClass::PaletteClassMonitor::Update() { PaletteClassStatus::RemoveEndedStatuses(); }
