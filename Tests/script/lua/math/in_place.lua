-- The in-place twins change a Vector3 userdata argument and answer nothing;
-- a table argument is read through a copy and stays as it was.
local cases = {
    {VectorAddInPlace, {1, 2, 3}, {Vector(1, 1, 1)}, {2, 3, 4}},
    {VectorSubtractInPlace, {1, 2, 3}, {Vector(1, 1, 1)}, {0, 1, 2}},
    {VectorCrossInPlace, {1, 0, 0}, {Vector(0, 1, 0)}, {0, 0, 1}},
    {VectorScaleInPlace, {1, 2, 3}, {2}, {2, 4, 6}},
    {VectorNegateInPlace, {1, 2, 3}, {}, {-1, -2, -3}},
    {VectorClampInPlace, {0, 0, 5}, {2}, {0, 0, 2}},
    {VectorNormalizeInPlace, {0, 0, 2}, {3}, {0, 0, 1}},
    {VectorSetLengthInPlace, {0, 3, 4}, {10}, {0, 6, 8}},
}
for i, c in ipairs(cases) do
    local v = Vector(c[2][1], c[2][2], c[2][3])
    expect_eq(select("#", c[1](v, table.unpack(c[3]))), 0, "case " .. i .. " answers nothing")
    assert(near(v, c[4]), "case " .. i .. ": userdata now " .. show(v))
    local t = {x = c[2][1], y = c[2][2], z = c[2][3]}
    c[1](t, table.unpack(c[3]))
    assert(near(t, c[2]), "case " .. i .. ": table now " .. show(t))
end

local t, v = {}, Vector()
VectorSet(t, 1, 2, 3)
VectorSet(v, 4, 5, 6)
assert(near(t, {1, 2, 3}), "VectorSet fills a table")
assert(near(v, {4, 5, 6}), "VectorSet fills a userdata")
