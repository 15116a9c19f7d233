-- Arguments of the wrong kind read as zero, the identity or 0, and each is
-- reported once; nothing raises a Lua error.
local cases = {
    -- function, arguments, result (for near)
    {VectorAdd, {5, Vector(1, 1, 1)}, {1, 1, 1}},
    {VectorAdd, {Vector(1, 1, 1)}, {1, 1, 1}},
    {VectorScale, {Vector(1, 2, 3), "big"}, {0, 0, 0}},
    {VectorLength, {true}, 0},
    {Vector, {1, {}}, {1, 0, 0}},
    {Vector, {print}, {0, 0, 0}},
    {VectorNormalize, {Vector(0, 0, 2), "long"}, {0, 0, 0}},
    {QuaternionComposite, {5, {x = 0, y = r, z = 0, w = r}}, {0, r, 0, r}},
    {QuaternionGetForward, {5}, {0, 0, 1}},
    {Quaternion, {Vector(0, 1, 0), "half"}, {0, 0, 0, 1}},
}
for i, c in ipairs(cases) do
    local got = expect_errors(1, "case " .. i .. " reports once", c[1], table.unpack(c[2]))
    assert(near(got, c[3]), "case " .. i .. ": got " .. show(got))
end
expect_errors(2, "a target that is no vector changes nothing", function()
    VectorSet(5, 1, 2, 3)
    VectorAddInPlace(7, Vector(1, 1, 1))
end)

-- The reports name the function and the argument.
local messages = {
    {"VectorAdd: argument 1: Vector3 expected, got number", function() VectorAdd(5, Vector(1, 1, 1)) end},
    {"VectorAdd: argument 2: Vector3 expected, got no value", function() VectorAdd(Vector(1, 1, 1)) end},
    {"VectorScale: argument 2: number expected, got string", function() VectorScale(Vector(1, 2, 3), "big") end},
    {"VectorSet: argument 1: table or Vector3 expected, got number", function() VectorSet(5, 1, 2, 3) end},
    {"QuaternionGetForward: argument 1", function() QuaternionGetForward(5) end},
}
for i, case in ipairs(messages) do
    expect_report("ScriptError", case[1], case[2], "message " .. i)
end
