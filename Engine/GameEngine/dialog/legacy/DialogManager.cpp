#include "GameEngine/dialog/legacy/DialogManager.h"

namespace {
uint32_t gLegacyDialogUpdates = 0;
uint32_t gLegacyDialogStops = 0;
uint32_t gLegacyDialogShutdowns = 0;
}

void DialogManager::Update() { ++gLegacyDialogUpdates; }

void DialogManager::StopDialogs() { ++gLegacyDialogStops; }

void DialogManager::Shutdown() { ++gLegacyDialogShutdowns; }

uint32_t DialogManager::GetRunningDialogCount() { return 0; }

uint32_t DialogManager::GetUpdateCount() { return gLegacyDialogUpdates; }

uint32_t DialogManager::GetStopCount() { return gLegacyDialogStops; }

uint32_t DialogManager::GetShutdownCount() { return gLegacyDialogShutdowns; }
