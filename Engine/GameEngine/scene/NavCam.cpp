#include "GameEngine/scene/NavCam.h"

void NavCam::UpdateAll() {}
