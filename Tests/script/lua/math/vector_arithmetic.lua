-- Vector construction, arithmetic and tests, worked out by hand.
check({
    {Vector, {}, {0, 0, 0}},
    {Vector, {1, 2}, {1, 2, 0}},
    {Vector, {1, 2, 3}, {1, 2, 3}},
    {Vector, {{x = 4, y = 5, z = 6}}, {4, 5, 6}},
    {Vector, {"7,8,9"}, {7, 8, 9}},
    {VectorAdd, {Vector(1, 2, 3), {x = 4, y = 5, z = 6}}, {5, 7, 9}},
    {VectorSubtract, {Vector(1, 2, 3), Vector(4, 5, 6)}, {-3, -3, -3}},
    {VectorScale, {Vector(1, 2, 3), 2}, {2, 4, 6}},
    {VectorNegate, {Vector(1, -2, 3)}, {-1, 2, -3}},
    {VectorCross, {Vector(1, 0, 0), Vector(0, 1, 0)}, {0, 0, 1}},
    {VectorCross, {Vector(1, 2, 3), Vector(4, 5, 6)}, {-3, 6, -3}},
    {VectorDot, {Vector(1, 2, 3), Vector(4, 5, 6)}, 32},
    {VectorLength, {Vector(3, 4, 0)}, 5},
    {VectorLengthSq, {Vector(3, 4, 0)}, 25},
    {VectorDistance, {Vector(1, 1, 1), Vector(4, 5, 1)}, 5},
    {VectorDistanceSq, {Vector(1, 1, 1), Vector(4, 5, 1)}, 25},
    {VectorNormalize, {Vector(0, 0, 0)}, {0, 0, 0}},
    {VectorNormalize, {Vector(3, 4, 0)}, {0.6, 0.8, 0}},
    {VectorNormalize, {Vector(0, 0, 2), 3}, {0, 0, 3}},
    {VectorSetLength, {Vector(0, 3, 4), 10}, {0, 6, 8}},
    {VectorClamp, {Vector(0, 0, 5), 2}, {0, 0, 2}},
    {VectorClamp, {Vector(0, 0, 1), 4, 2}, {0, 0, 2}},
    {VectorClamp, {Vector(0, 0, 3), 4, 2}, {0, 0, 3}},
    {VectorClamp, {Vector(0, 0, 1), 1, 3}, {0, 0, 3}},
    {VectorClamp, {Vector(0, 0, 5), 1, 3}, {0, 0, 1}},
    {VectorProject, {Vector(1, 1, 0), Vector(2, 0, 0)}, {1, 0, 0}},
    {VectorProject, {Vector(3, 4, 5), Vector(0, 0, -1)}, {0, 0, 5}},
})
local tests = {
    {VectorIsFinite, {Vector(1, 2, 3)}, true},
    {VectorIsFinite, {Vector(math.huge, -math.huge, 0)}, true},
    {VectorIsFinite, {Vector(0, 0/0, 0)}, false},
    {VectorIsFinite, {VectorProject(Vector(1, 1, 1), Vector(0, 0, 0))}, false},
    {VectorCompare, {Vector(1, 2, 3), Vector(1, 2, 3.00005)}, true},
    {VectorCompare, {Vector(1, 2, 3), Vector(1, 2, 3.001)}, false},
}
for i, c in ipairs(tests) do
    expect_eq(c[1](table.unpack(c[2])), c[3], "test " .. i)
end
expect_eq(select("#", Vector(1, 2, 3, 4)), 4, "four arguments come back")
