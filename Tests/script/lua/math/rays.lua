-- Rays, planes and lines.
local up, floor = Vector(0, 1, 0), Vector(0, 1, 0)
check({
    {MathPointLineDistance, {Vector(0, 1, 0), Vector(0, 0, 0), Vector(5, 0, 0)}, 1},
    {MathPointLineDistance, {Vector(3, 4, 0), Vector(0, 0, -1), Vector(0, 0, 1)}, 5},
    {MathRayPlaneIntersect, {Vector(0, 5, 0), Vector(0, -1, 0), floor, up}, {0, 1, 0}},
    {MathRayPlaneIntersect, {Vector(0, 5, 0), Vector(0, 1, 0), floor, up}, {0, 1, 0}},
    {MathRayPlaneIntersect, {Vector(2, 5, 0), Vector(1, -1, 0), floor, up}, {6, 1, 0}},
    {MathRayPlaneIntersect, {Vector(0, 5, 0), Vector(1, 0, 0), floor, up}, {0, 0, 0}},
})
expect_eq(MathDoRayAndPlaneIntersect(Vector(0, 5, 0), Vector(0, -1, 0), floor, up), true)
expect_eq(MathDoRayAndPlaneIntersect(Vector(0, 5, 0), Vector(1, 0, 0), floor, up), false)
local nan = MathPointLineDistance(Vector(1, 1, 1), Vector(0, 0, 0), Vector(0, 0, 0))
assert(nan ~= nan, "a line through one point gives NaN")
