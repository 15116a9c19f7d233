#pragma once

// The engine's vectors as the middleware takes them.

#include "GameEngine/core/Vector.h"
#include "Platform/audio/Types.h"

inline FMOD_VECTOR ToFmodVector(const Vector3& v) { return FMOD_VECTOR{v.x, v.y, v.z}; }
