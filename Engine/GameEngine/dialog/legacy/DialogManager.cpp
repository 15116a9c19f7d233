#include "GameEngine/dialog/legacy/DialogManager.h"

int32_t DialogManager::GetCurrentDialogID() { return -1; }

void DialogManager::Update() {}

void DialogManager::StopDialogs() {}

void DialogManager::Reset() { StopDialogs(); }

void DialogManager::Shutdown() {}
