#include "GameEngine/dialog/legacy/DialogUI.h"

namespace {
uint32_t gDialogUIShutdowns = 0;
}

void DialogUI::Shutdown() { ++gDialogUIShutdowns; }

uint32_t DialogUI::GetShutdownCount() { return gDialogUIShutdowns; }
