-- Run with harbour.scene open: its records are the scene agent, boat, crate,
-- rope and net (starts hidden), and tide_marker, a transient agent made at
-- run time.
local function Names(list)
    local names = {}
    for i, agent in ipairs(list) do
        names[i] = AgentGetName(agent)
    end
    return table.concat(names, ",")
end

local everyone = "harbour.scene,boat,crate,rope,net,tide_marker"
expect_eq(table.concat(SceneGetAgentNames("harbour"), ","), "boat,crate,harbour.scene,net,rope,tide_marker",
          "names in text order")
expect_eq(Names(SceneGetAgents("harbour")), everyone, "agents in record order")

-- A record added at run time has no agent until one is made from it.
SceneAddAgent("harbour", "buoy", "deckhand.prop")
expect_eq(table.concat(SceneGetAgentNames("harbour"), ","), "boat,buoy,crate,harbour.scene,net,rope,tide_marker")
expect_eq(Names(SceneGetAgents("harbour")), everyone, "no agent for the new record")

-- Deleting happens within the call: a transient agent, a stored agent and a
-- bare record.
SceneDeleteAgent("harbour", "tide_marker")
expect_eq(AgentFind("tide_marker"), nil)
SceneDeleteAgent("harbour", "rope")
SceneDeleteAgent("harbour", "buoy")
SceneDeleteAgent("harbour", "no such agent")
expect_eq(table.concat(SceneGetAgentNames("harbour"), ","), "boat,crate,harbour.scene,net")
expect_eq(AgentFind("rope"), nil, "the agent went with its record")
expect_eq(Names(SceneGetAgents("harbour")), "harbour.scene,boat,crate,net")

-- The record's stored properties and the names of their parents.
assert(SceneGetAgentSceneProps("harbour", "boat") ~= nil, "by name")
assert(SceneGetAgentSceneProps("harbour", AgentFind("boat")) ~= nil, "by agent")
expect_eq(SceneGetAgentSceneProps("harbour", "rope"), nil, "no record")
expect_eq(SceneGetAgentScenePropNames("harbour", "boat"), StringToSymbol("deckhand.prop"))
local count = select("#", SceneGetAgentScenePropNames("harbour", "crate"))
expect_eq(count, 2, "one result per parent")
local first, second = SceneGetAgentScenePropNames("harbour", "crate")
expect_eq(first, StringToSymbol("deckhand.prop"))
expect_eq(second, StringToSymbol("cargo.prop"))
expect_eq(SceneGetAgentScenePropNames("harbour", "rope"), nil, "no record")

-- The boat is tied to the crate.
expect_eq(AgentGetName(SceneGetAgentAttachAgent("harbour", "boat")), "crate")
expect_eq(SceneGetAgentAttachAgent("harbour", "crate"), nil, "not attached")
