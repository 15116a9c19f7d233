#include "GameEngine/dialog/legacy/LegacyDialogSystem.h"

namespace {
uint32_t gLegacyDialogPropertyReleases = 0;
}

void LegacyDialogSystem::ReleaseProperties() { ++gLegacyDialogPropertyReleases; }

bool LegacyDialogSystem::HasProperties() { return false; }

uint32_t LegacyDialogSystem::GetReleaseCount() { return gLegacyDialogPropertyReleases; }
