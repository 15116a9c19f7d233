#include "GameEngine/scene/NavCam.h"

namespace {
uint32_t gNavCamUpdates = 0;
}

void NavCam::UpdateAll() { ++gNavCamUpdates; }

uint32_t NavCam::GetUpdateCount() { return gNavCamUpdates; }
