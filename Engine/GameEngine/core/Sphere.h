#pragma once

#include "GameEngine/core/Vector.h"

struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;
};
