-- The walk animator's functions as a game calls them (see
-- WalkAnimatorLookAtScriptTest.cpp for the agents).

local function expect_vector(actual, x, y, z, label)
    expect_near(actual.x, x, 1e-4, label)
    expect_near(actual.y, y, 1e-4, label)
    expect_near(actual.z, z, 1e-4, label)
end

-- The look-at node: nil without the name key (even with such a node), without
-- a skeleton, or without an agent.
for _, agent in ipairs({"plain", "ghost", "nobody"}) do
    expect_eq(AgentGetLookAtPosition(agent), nil, agent)
end

-- The keeper's node, made under it by its walk animator at its "Look-at
-- Target Node Position" (0, 1.5, 0).
expect_vector(AgentGetLookAtPosition("keeper"), 1, 1.5, 2, "placed by the key")
AgentSetPos("keeper", Vector(-1, 0, 0))
expect_vector(AgentGetLookAtPosition("keeper"), -1, 1.5, 0, "moves with the agent")

-- The forward animation's velocity: its length times "Walk Speed Scale"
-- (here 1); 0 without a walk animator or an agent.
local velocities = {
    {"keeper", 5},
    {"plain", 0},
    {"nobody", 0},
}
for _, row in ipairs(velocities) do
    expect_near(AgentGetForwardAnimVelocity(row[1]), row[2], 1e-5, row[1])
end
