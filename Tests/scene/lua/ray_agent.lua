-- The box of "crate" spans -1..1 on every axis; "rope" has no Selectable.
local cases = {
    -- what, origin, direction, the fraction where the segment enters (nil: a miss)
    {"start inside", Vector(0, 0, 0), Vector(5, 0, 0), 0},
    {"only the end inside", Vector(-3, 0, 0), Vector(2.5, 0, 0), 1},
    {"through two x faces", Vector(-3, 0, 0), Vector(8, 0, 0), 0.25},
    {"through the top first", Vector(-3, 2, 0), Vector(6, -2, 0), 0.5},
    {"along z from behind", Vector(0, 0, 4), Vector(0, 0, -10), 0.3},
    {"both ends above", Vector(-3, 5, 0), Vector(8, 0, 0), nil},
    {"both ends left", Vector(-3, 0, 0), Vector(-1, 0, 0), nil},
    {"passing a corner", Vector(-3, 3, 0), Vector(6, -2, 0), nil},
    {"falling short", Vector(-3, 0, 0), Vector(1, 0, 0), nil},
}
for _, c in ipairs(cases) do
    local got = MathRayAgentIntersect(c[2], c[3], "crate")
    if c[4] == nil then
        expect_eq(got, nil, c[1])
    else
        expect_near(got, c[4], 1e-6, c[1])
    end
end
expect_eq(MathRayAgentIntersect(Vector(0, 0, 0), Vector(1, 0, 0), "rope"), nil, "no Selectable")
expect_report("ScriptError", "MathRayAgentIntersect: no agent is named nobody", function()
    expect_eq(MathRayAgentIntersect(Vector(0, 0, 0), Vector(1, 0, 0), "nobody"), nil, "no agent")
end)
-- A position that is no Vector3 is reported and taken as zero: from the
-- centre, the start is inside.
expect_report("ScriptError", "MathRayAgentIntersect: argument 1: Vector3 expected, got number", function()
    expect_eq(MathRayAgentIntersect(7, Vector(5, 0, 0), "crate"), 0, "zero origin")
end)
