/*
 * Stands for a property set that is empty, so releasing does nothing.
 */
#include "GameEngine/dialog/legacy/LegacyDialogSystem.h"

void LegacyDialogSystem::ReleaseProperties() {}

bool LegacyDialogSystem::HasProperties() { return false; }
