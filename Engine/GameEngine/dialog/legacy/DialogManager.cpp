#include "GameEngine/dialog/legacy/DialogManager.h"

void DialogManager::Update() {}

void DialogManager::StopDialogs() {}

void DialogManager::Reset() { StopDialogs(); }

void DialogManager::Shutdown() {}
