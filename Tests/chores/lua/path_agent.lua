-- The PathAgent functions as a game calls them (see PathAgentScriptTest.cpp
-- for the agents). The file ends with the walker on its way to (2.6, 0, 0.5).

local zero = Vector(0, 0, 0)

local function expect_vector(actual, x, y, z, label)
    expect_near(actual.x, x, 1e-4, label)
    expect_near(actual.y, y, 1e-4, label)
    expect_near(actual.z, z, 1e-4, label)
end

-- Agents that cannot walk: no such agent, no agent at all, and one without
-- walk boxes (which gets an idle path mover all the same).
-- function, the answer for each of them, the argument after the agent
local neutral = {
    {PathAgentTo, nil, Vector(1, 0, 0.5)},
    {PathAgentIsPathing, false},
    {PathAgentDoesPathReachDestination, false},
    {PathAgentIsBlocked, false},
    {PathAgentGetPathDistanceRemaining, 0},
    {PathAgentSamplePath, zero, 1},
    {PathAgentGetWalkBoxes, nil},
}
for _, agent in ipairs({"nobody", false, "stray"}) do
    for i, row in ipairs(neutral) do
        local label = tostring(agent) .. " row " .. i
        expect_no_report("ScriptError", function()
            expect_eq(row[1](agent or nil, row[3]), row[2], label)
        end, label)
    end
end
expect_eq(PathAgentGetSpeedScale("nobody"), 0)
expect_eq(PathAgentGetSpeedScale("stray"), 1)
expect_eq(PathAgentGetUsePosition("nobody", "post"), zero)
expect_eq(PathAgentGetUsePosition("walker", "nobody"), zero)

-- The speed scale: 0 is ignored, NaN is refused.
local nan_scale = "PathAgentSetSpeedScale: argument 2: NaN is no speed scale"
for _, row in ipairs({{2, 2}, {0, 2}, {0 / 0, 2, nan_scale}, {0.5, 0.5}, {1, 1}}) do
    local label = "scale " .. row[1]
    local set = function() PathAgentSetSpeedScale("walker", row[1]) end
    if row[3] then expect_report("ScriptError", row[3], set, label) else set() end
    expect_eq(PathAgentGetSpeedScale("walker"), row[2], label)
end

-- Where to stand: in front of the post (its +Z) at the walker's own radius
-- 0.5; at the door from its use direction (world +X) at 0.5 + 0.25.
expect_vector(PathAgentGetUsePosition("walker", "post"), 2, 0, 3.5, "post")
expect_vector(PathAgentGetUsePosition("walker", "door"), 1.75, 0, 3, "door")
expect_vector(PathAgentGetUsePosition("post", "door"), 1.25, 0, 3, "door at no radius of its own")

-- The walk boxes are the walker's own.
expect_eq(tostring(PathAgentGetWalkBoxes("walker")), tostring(PathAgentGetWalkBoxes(AgentFind("walker"))))
assert(PathAgentGetWalkBoxes("walker") ~= nil, "the walker's walk boxes")

-- Off the strip: the walker heads for the nearest point on it and will not
-- reach the point asked for.
assert(PathAgentTo("walker", Vector(3.5, 0, 0.5)), "a walk towards a point off the strip")
expect_eq(PathAgentDoesPathReachDestination("walker"), false)
expect_near(PathAgentGetPathDistanceRemaining("walker"), 2.6, 1e-4)

-- A walk along the strip, sampled by distance.
local controller = PathAgentTo("walker", Vector(2.6, 0, 0.5))
expect_eq(type(controller), "table")
expect_eq(PathAgentIsPathing("walker"), true)
expect_eq(PathAgentDoesPathReachDestination("walker"), true)
expect_eq(PathAgentIsBlocked("walker"), false)
expect_near(PathAgentGetPathDistanceRemaining("walker"), 2.2, 1e-4)
for _, row in ipairs({{-1, 0.4}, {0, 0.4}, {1, 1.4}, {2.2, 2.6}, {9, 2.6}}) do
    expect_vector(PathAgentSamplePath("walker", row[1]), row[2], 0, 0.5, "sample at " .. row[1])
end
