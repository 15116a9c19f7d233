-- The Style functions that translate between actors, agents and models, as
-- a game calls them. use_agent_map(name) names the project's agent map in
-- the preferences (nil: none). The maps are cast.amap, case_twins.amap and
-- none.amap of acting's make_agent_maps.py; the older actor-to-agent mapper
-- knows HARBOURMASTER (agent "Harbour Master") and ZED ("Old Zed").

local function same_list(got, expected, what)
    expect_eq(type(got), "table", what)
    expect_eq(#got, #expected, what .. ": count")
    for i = 1, #expected do
        expect_eq(got[i], expected[i], what .. ": item " .. i)
    end
end

-- map, call, the list or text it answers (nil: no result at all)
local cases = {
    {"cast.amap", function() return ActorToAgent("Ferryman") end, "Boatman"},
    {"cast.amap", function() return ActorToAgent("HARBOURMASTER") end, ""},
    {"cast.amap", function() return AgentToActor("FERRY") end, "ferryman"},
    {"cast.amap", function() return AgentToActor("Nobody") end, ""},
    {"cast.amap", function() return AgentToModels("anna") end, {"anna_body.d3dmesh", "anna_head.d3dmesh"}},
    {"cast.amap", function() return AgentToModels("Zed") end, {}},
    {"cast.amap", function() return AgentToModels("Nobody") end, {}},
    {"cast.amap", function() return ModelToAgents("SHARED.d3dmesh") end, {"Boatman", "gull"}},
    {"cast.amap", function() return ModelToAgents("oar.d3dmesh") end, {}},
    {"cast.amap", function() return GetAgents() end, {"Anna", "Boatman", "Ferry", "Zed", "gull"}},
    -- Names that differ only in case are each listed once.
    {"case_twins.amap", function() return AgentToModels("twin") end, {"A", "a", "b"}},
    {"case_twins.amap", function() return ModelToAgents("m") end, {"Kit", "kit"}},
    -- A map without entries: the older mapper translates actors.
    {"none.amap", function() return ActorToAgent("HarbourMaster") end, "Harbour Master"},
    {"none.amap", function() return ActorToAgent(5) end, ""},
    {"none.amap", function() return GetAgents() end, {}},
    -- No map: nothing for the lists, "" for the texts.
    {nil, function() return AgentToModels("anna") end, nil},
    {nil, function() return ModelToAgents("shared.d3dmesh") end, nil},
    {nil, function() return GetAgents() end, nil},
    {nil, function() return AgentToActor("Anna") end, ""},
    {nil, function() return ActorToAgent("ZED") end, "Old Zed"},
    {"missing.amap", function() return GetAgents() end, nil},
}
for i, c in ipairs(cases) do
    local what = "row " .. i
    use_agent_map(c[1])
    expect_no_report("ScriptError", function()
        local results = table.pack(c[2]())
        if c[3] == nil then
            expect_eq(results.n, 0, what .. ": no result")
        elseif type(c[3]) == "table" then
            expect_eq(results.n, 1, what)
            same_list(results[1], c[3], what)
        else
            expect_eq(results.n, 1, what)
            expect_eq(results[1], c[3], what)
        end
    end)
end

-- A table is no agent's name: it reads as the empty name, as the style
-- functions read every name that is no text, without a report.
use_agent_map("cast.amap")
local answer
expect_no_report("ScriptError", function() answer = AgentToActor({}) end, "a table for the agent")
expect_eq(answer, "", "a table for the agent: the empty text")
