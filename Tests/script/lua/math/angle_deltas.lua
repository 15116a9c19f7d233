-- Angle deltas are signed turns about their axis.
check({
    {VectorGetYawDelta, {Vector(0, 0, 1), Vector(1, 0, 0)}, pi / 2},
    {VectorGetYawDelta, {Vector(1, 0, 0), Vector(0, 0, 1)}, -pi / 2},
    {VectorGetYawDelta, {Vector(0, 0, 5), Vector(3, 0, 3)}, pi / 4},
    {VectorGetYawDelta, {Vector(0, 0, 1), Vector(0, 0, -1)}, pi},
    {VectorGetPitchDelta, {Vector(0, 0, 1), Vector(0, 1, 0)}, -pi / 2},
    {VectorGetPitchDelta, {Vector(0, 0, 1), Vector(1, 0, 0)}, 0},
    {VectorGetRollDelta, {Vector(1, 0, 0), Vector(0, 1, 0)}, pi / 2},
    {MathGetEulars, {Vector(1, 0, 0)}, {0, 90, 0}},
    {MathGetEulars, {Vector(0, 2, 0)}, {-90, 0, 0}},
    {MathGetEulars, {Vector(0, 0, -2)}, {0, 180, 0}},
    {MathGetEulars, {Vector(1, 0, 1)}, {0, 45, 0}},
    {MathGetEulars, {Vector(0, 0, 0)}, {0, 0, 0}},
})
