-- Run with dock.scene open and pier.scene added after it. The dock holds
-- post at (1, 0, 0), cat tied to the post two units above it (world
-- (1, 2, 0)) and lamp at (0, 0, 5), hidden from the start; it references
-- shore.scene, whose gull it borrows. The crate stands at (0, 0, -1).

local function close(a, b) return math.abs(a - b) <= 1e-5 end
local function expect_vec(got, want, message)
    assert(got ~= nil and close(got.x, want.x) and close(got.y, want.y) and close(got.z, want.z),
           message .. ": got " .. tostring(got) .. ", want " .. tostring(want))
end

local function names_of_children(agent)
    local t = {}
    for i, child in ipairs(AgentGetChildren(agent) or {}) do t[i] = AgentGetName(child) end
    return table.concat(t, ",")
end

local dock, pier = SceneFind("dock"), SceneFind("pier")
local post = AgentFind("post")

-- AgentCreate: the count of arguments decides which of them count.
-- label, call, world position, scene, hidden, transient
local creations = {
    {"name and set only", function() return AgentCreate("c_plain", "crew.prop") end,
     Vector(0, 0, 0), dock, false, true},
    {"a position", function() return AgentCreate("c_pos", "crew.prop", Vector(1, 2, 3)) end,
     Vector(1, 2, 3), dock, false, true},
    {"a table is no Vector3", function() return AgentCreate("c_table", "crew.prop", {1, 2, 3}) end,
     Vector(0, 0, 0), dock, false, true},
    {"position and rotation", function() return AgentCreate("c_rot", "crew.prop", Vector(1, 2, 3), Vector(0, 90, 0)) end,
     Vector(1, 2, 3), dock, false, true},
    {"a rotation that is no Vector3", function() return AgentCreate("c_flat", "crew.prop", Vector(1, 2, 3), {0, 90, 0}) end,
     Vector(1, 2, 3), dock, false, true},
    {"a scene", function() return AgentCreate("c_pier", "crew.prop", Vector(1, 0, 0), Vector(0, 0, 0), "pier") end,
     Vector(1, 0, 0), pier, false, true},
    {"start hidden", function() return AgentCreate("c_hidden", "crew.prop", Vector(), Vector(), "pier", true) end,
     Vector(0, 0, 0), pier, true, true},
    {"nil is false", function() return AgentCreate("c_shown", "crew.prop", Vector(), Vector(), "pier", nil) end,
     Vector(0, 0, 0), pier, false, true},
    {"kept in saved games", function() return AgentCreate("c_kept", "crew.prop", Vector(), Vector(), "pier", false, false) end,
     Vector(0, 0, 0), pier, false, false},
    {"eight arguments use only the first two", function()
        return AgentCreate("c_eight", "crew.prop", Vector(1, 1, 1), Vector(0, 90, 0), "pier", true, false, 8)
     end, Vector(0, 0, 0), dock, false, true},
}
for _, row in ipairs(creations) do
    local agent = row[2]()
    assert(agent ~= nil, row[1])
    expect_eq(AgentGetScene(agent), row[4], row[1])
    expect_vec(AgentGetWorldPos(agent), row[3], row[1])
    expect_eq(AgentIsHidden(agent), row[5], row[1])
    expect_eq(SceneGetAgentSceneProps(row[4], agent)["Scene: Transient"], row[6], row[1])
end

-- The rotation (0, 90, 0) turns +Z onto +X: a probe one unit ahead of c_rot,
-- attached with that offset, stands one unit to its right.
local probes = {{"c_rot", Vector(2, 2, 3)}, {"c_flat", Vector(1, 2, 4)}}
for _, row in ipairs(probes) do
    local probe = AgentCreate("probe_" .. row[1], "crew.prop", Vector(0, 0, 1))
    AgentAttach(probe, row[1], false)
    expect_vec(AgentGetWorldPos(probe), row[2], "probe of " .. row[1])
end

expect_report("ScriptError", "AgentCreate: agent c_lost: its property set nowhere.prop does not load", function()
    expect_eq(AgentCreate("c_lost", "nowhere.prop"), nil)
end)
expect_eq(AgentExists("c_lost"), false)

-- Lookups: the result and the report (nil: none at all).
local lookups = {
    {function() return AgentFind("") end, nil, "AgentFind: no agent has an empty name"},
    {function() return AgentFind("attic") end, nil, "AgentFind: no agent is named attic"},
    {function() return AgentFind(StringToSymbol("post")) end, post},
    {function() return AgentExists("") end, false},
    {function() return AgentExists("post") end, true},
    {function() return AgentExists("attic") end, false},
    {function() return AgentIsValid("attic") end, nil},
    {function() return AgentIsValid(42) end, nil},
    {function() return AgentIsValid({}) end, nil},
    {function() return AgentIsValid("post") end, true},
    {function() return AgentIsValid(post) end, true},
    {function() return AgentIsReferenced("gull") end, true},
    {function() return AgentIsReferenced(post) end, false},
    {function() return AgentIsReferenced("attic") end, nil, "AgentIsReferenced: no agent is named attic"},
    {function() return AgentGetName(post) end, "post"},
    {function() return AgentGetName("attic") end, "", "AgentGetName: no agent is named attic"},
    {function() return AgentGetScene("gull") end, dock},
    {function() return AgentPreLoad(post) end, nil},
}
for i, row in ipairs(lookups) do
    local check = function() expect_eq(row[1](), row[2], "lookup " .. i) end
    if row[3] then
        expect_report("ScriptError", row[3], check)
    else
        expect_no_report("ScriptError", check)
    end
end

-- AgentDuplicate: label, call, the copy's name, its parent's name, local and
-- world positions.
local function twin(name) return name .. "_twin" end
local copies = {
    {"a copy hangs nowhere", function() return AgentDuplicate("cat_loose", "cat") end,
     "cat_loose", nil, Vector(1, 2, 0), Vector(1, 2, 0)},
    {"keeping the parent", function() return AgentDuplicate("cat_kept", "cat", false, true) end,
     "cat_kept", "post", Vector(0, 2, 0), Vector(1, 2, 0)},
    {"the parent stays in its scene", function()
        return AgentDuplicate("cat_pier", "cat", false, true, false, false, false, "pier")
     end, "cat_pier", nil, Vector(1, 2, 0), Vector(1, 2, 0)},
    {"named by the function", function()
        return AgentDuplicate("", "post", false, false, false, false, false, nil, twin)
     end, "post_twin", nil, Vector(1, 0, 0), Vector(1, 0, 0)},
    {"with what hangs on it", function() return AgentDuplicate("post_all", "post", true) end,
     "post_all", nil, Vector(1, 0, 0), Vector(1, 0, 0)},
}
for _, row in ipairs(copies) do
    local copy = row[2]()
    assert(copy ~= nil, row[1])
    expect_eq(AgentGetName(copy), row[3], row[1])
    local parent = AgentGetParent(copy)
    expect_eq(parent and AgentGetName(parent), row[4], row[1])
    expect_vec(AgentGetPos(copy), row[5], row[1])
    expect_vec(AgentGetWorldPos(copy), row[6], row[1])
end
expect_eq(AgentGetScene("cat_pier"), pier)
expect_eq(AgentGetChildren("post_twin"), nil, "attached agents are copied only when asked")
-- The post holds the cat and cat_kept: both are copied onto post_all.
local copied = AgentGetChildren("post_all")
expect_eq(#copied, 2, "what hangs on the post was copied with it")
for _, copy in ipairs(copied) do
    local name = AgentGetName(copy)
    assert(name ~= "cat" and name ~= "cat_kept", "a copy, not the original: " .. name)
    expect_vec(AgentGetPos(copy), Vector(0, 2, 0), "a copy keeps its offset: " .. name)
end
expect_eq(names_of_children("post"), "cat_kept,cat", "the originals stay")

-- The options that choose the copy's parents: the source's scene record
-- (argument 5) and all its class sets (argument 6); without them the copy
-- inherits the first class set only. The crate inherits crew.prop (Trade)
-- and cargo.prop (Load); its scene record holds Mark.
local function inherited(name)
    local props = AgentGetProperties(name)
    return (props["Mark"] and 1 or 0) + (props["Trade"] and 1 or 0) + (props["Load"] and 1 or 0)
end
local parent_options = {
    {"no options", function() return AgentDuplicate("crate_plain", "crate") end, 1, nil},
    {"the scene record", function() return AgentDuplicate("crate_marked", "crate", false, false, true) end, 2, "chalk"},
    {"every class set", function() return AgentDuplicate("crate_classes", "crate", false, false, false, true) end, 2, nil},
    {"both", function() return AgentDuplicate("crate_all", "crate", false, false, true, true) end, 3, "chalk"},
}
for _, row in ipairs(parent_options) do
    local copy = row[2]()
    assert(copy ~= nil, row[1])
    expect_eq(inherited(copy), row[3], row[1])
    expect_eq(AgentGetProperties(copy)["Mark"], row[4], row[1])
end
expect_eq(SceneGetAgentSceneProps(dock, "crate_marked")["Scene: Transient"], true, "a copy is transient")

local refusals = {
    {function() return AgentDuplicate("cat", "post") end, "AgentDuplicate: agent post was not copied as cat"},
    {function() return AgentDuplicate("stray", "attic") end, "AgentDuplicate: no agent to copy: attic"},
    {function() return AgentDuplicate("stray") end, "AgentDuplicate: no agent to copy: nil"},
}
for _, row in ipairs(refusals) do
    expect_report("ScriptError", row[2], function() expect_eq(row[1](), nil, row[2]) end)
end

-- Names: the scene renames its record with the agent.
AgentSetName("cat_loose", "cat_free")
expect_eq(AgentExists("cat_loose"), false)
expect_eq(AgentGetName(AgentFind("cat_free")), "cat_free")
expect_eq(SceneGetAgentSceneProps(dock, "cat_free") ~= nil, true, "the record took the name")
expect_report("ScriptError", "AgentSetName: no agent to rename: attic", function() AgentSetName("attic", "x") end)

-- AgentInsert moves a record just before another of the other's scene.
local function first_names(scene, count)
    local names = {}
    for i, agent in ipairs(SceneGetAgents(scene)) do
        if i > count then break end
        names[i] = AgentGetName(agent)
    end
    return table.concat(names, ",")
end
expect_eq(first_names(dock, 4), "dock.scene,post,cat,lamp")
local inserts = {
    {function() AgentInsert("lamp", "post") end, "dock.scene,lamp,post,cat", "before the post"},
    {function() AgentInsert("lamp", "c_pier") end, "dock.scene,lamp,post,cat", "no record in the pier"},
    {function() AgentInsert("attic", "post") end, "dock.scene,lamp,post,cat", "no agent"},
    {function() AgentInsert("post", "dock.scene") end, "post,dock.scene,lamp,cat", "before the scene agent"},
}
for _, row in ipairs(inserts) do
    row[1]()
    expect_eq(first_names(dock, 4), row[2], row[3])
end
expect_eq(first_names(pier, 2), "pier.scene,c_pier", "the pier is untouched")
