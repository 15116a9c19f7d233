-- Run with yard.scene open: "walker" has a walk animator whose forward
-- velocity is (3, 0, 4); "stander" has none. No controller is held (none
-- can be made yet).
local velocities = {
    {"length of (3, 0, 4)", "walker", 5},
    {"no walk animator", "stander", 0},
    {"no agent", "nobody", 0},
}
for _, row in ipairs(velocities) do
    expect_eq(AgentGetForwardAnimVelocity(row[2]), row[3], row[1])
end

-- Controllers: nil for an agent, nothing at all when no agent matches.
local controllers = {
    -- agent, count of results
    {"walker", 1},
    {"stander", 1},
    {"nobody", 0},
}
for _, get in ipairs({AgentGetWalkAnimatorIdleController, AgentGetWalkAnimatorForwardController}) do
    for _, row in ipairs(controllers) do
        expect_eq(select("#", get(row[1])), row[2], row[1])
        expect_eq(get(row[1]), nil, row[1])
    end
end
expect_eq(AgentGetLookAtPosition("walker"), nil)

-- The previous position: a table converts; the agent without an animator
-- and a position that is no Vector3 change nothing, the second reported.
AgentSetWalkAnimatorPrevPos("walker", {x = 1, y = 2, z = 3})
AgentSetWalkAnimatorPrevPos("stander", {x = 4, y = 5, z = 6})
expect_report("ScriptError", "AgentSetWalkAnimatorPrevPos: argument 2: Vector3 expected, got number",
              function() AgentSetWalkAnimatorPrevPos("walker", 7) end)

-- The priority schemes give their arguments back.
local a, b = WalkAnimatorUseCurrentPriorities(1, "x")
expect_eq(a, 1, "arguments come back")
expect_eq(b, "x")
local c = WalkAnimatorUsePrioritiesVer2("y")
expect_eq(c, "y")
