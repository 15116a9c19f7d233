#include "GameEngine/acting/ActingPalette.h"

namespace {
uint32_t gActingPaletteShutdowns = 0;
}

void ActingPalette::ShutdownMonitors() { ++gActingPaletteShutdowns; }

uint32_t ActingPalette::GetMonitorCount() { return 0; }

uint32_t ActingPalette::GetShutdownCount() { return gActingPaletteShutdowns; }
