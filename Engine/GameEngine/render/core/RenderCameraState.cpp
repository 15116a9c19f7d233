#include "GameEngine/render/core/RenderCameraState.h"

void RenderClearValues::Reset() { *this = RenderClearValues{}; }

void RenderCameraState::Reset() { *this = RenderCameraState{}; }
