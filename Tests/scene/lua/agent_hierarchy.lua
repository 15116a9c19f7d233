-- Run with yard.scene open. The deck stands at the origin; the mast hangs
-- on it turned a quarter about +Y (+X goes to -Z, +Z to +X), its skeleton's
-- bone "hand" two units along its +Z, at world (2, 0, 0); the sail hangs on
-- the deck beside the mast, after it, with a skeleton bone "sailbone"; the
-- rope stands at (0, 3, 0). The pole's only child node and one node below the deck (its
-- first child) have no owner. The other agents stand loose at the origin.

local function close(a, b) return math.abs(a - b) <= 1e-5 end
local function expect_vec(got, want, message)
    assert(got ~= nil and close(got.x, want.x) and close(got.y, want.y) and close(got.z, want.z),
           message .. ": got " .. tostring(got) .. ", want " .. tostring(want))
end
local function name_of(agent) return agent and AgentGetName(agent) end
local function names(list)
    if list == nil then return nil end
    local t = {}
    for i, agent in ipairs(list) do t[i] = AgentGetName(agent) end
    return table.concat(t, ",")
end

-- Each row acts on a new agent flag_<row> standing loose at (1, 0, 0); then
-- its local and world positions, parent and parent node. The agent is
-- detached (keeping its place) after the row.
local attach_cases = {
    {"attaching keeps the world place", function(f) AgentAttach(f, "mast") end,
     Vector(0, 0, 1), Vector(1, 0, 0), "mast", "mast"},
    {"or applies the stored offset below the parent", function(f) AgentAttach(f, "mast", false) end,
     Vector(1, 0, 0), Vector(0, 0, -1), "mast", "mast"},
    {"a given nil is false", function(f) AgentAttach(f, "mast", nil) end,
     Vector(1, 0, 0), Vector(0, 0, -1), "mast", "mast"},
    {"detaching keeps the world place", function(f) AgentAttach(f, "mast", false) AgentDetach(f) end,
     Vector(0, 0, -1), Vector(0, 0, -1), nil, nil},
    {"or keeps the offset, now in the world", function(f) AgentAttach(f, "mast") AgentDetach(f, false) end,
     Vector(0, 0, 1), Vector(0, 0, 1), nil, nil},
    {"detaching a loose agent changes nothing", function(f) AgentDetach(f) end,
     Vector(1, 0, 0), Vector(1, 0, 0), nil, nil},
    {"from one parent to another", function(f) AgentAttach(f, "mast") AgentAttach(f, "rope") end,
     Vector(1, -3, 0), Vector(1, 0, 0), "rope", "rope"},
    {"to a bone, keeping the world place", function(f) AgentAttachToNode(f, "mast", "hand") end,
     Vector(0, 0, -1), Vector(1, 0, 0), "mast", "hand"},
    {"to a bone with the stored offset", function(f) AgentAttachToNode(f, "mast", StringToSymbol("hand"), false) end,
     Vector(1, 0, 0), Vector(2, 0, -1), "mast", "hand"},
    {"a bone the parent lacks", function(f) AgentAttachToNode(f, "mast", "tail") end,
     Vector(1, 0, 0), Vector(1, 0, 0), nil, nil},
    {"a bone of the agent beside the parent", function(f) AgentAttachToNode(f, "mast", "sailbone") end,
     Vector(1, 0, 0), Vector(1, 0, 0), nil, nil},
    {"an empty bone name", function(f) AgentAttachToNode(f, "mast", "") end,
     Vector(1, 0, 0), Vector(1, 0, 0), nil, nil},
    {"no parent agent", function(f) AgentAttach(f, "attic") end,
     Vector(1, 0, 0), Vector(1, 0, 0), nil, nil},
    {"not below itself", function(f) AgentAttach(f, f) end,
     Vector(1, 0, 0), Vector(1, 0, 0), nil, nil},
}
for i, row in ipairs(attach_cases) do
    local f = AgentCreate("flag_" .. i, "crew.prop", Vector(1, 0, 0))
    row[2](f)
    expect_vec(AgentGetPos(f), row[3], row[1] .. ", local")
    expect_vec(AgentGetWorldPos(f), row[4], row[1] .. ", world")
    expect_eq(name_of(AgentGetParent(f)), row[5], row[1])
    expect_eq(AgentGetParentNode(f), row[6] and StringToSymbol(row[6]), row[1])
    AgentDetach(f)
end

-- The tree: the cargo on the mast's hand, the parrot on the cargo, the
-- lookout on the mast itself, the tern on the deck.
AgentAttachToNode("cargo", "mast", "hand")
AgentAttach("parrot", "cargo")
AgentAttach("lookout", "mast")
AgentAttach("tern", "deck")
-- The mast cannot go below what hangs below it.
AgentAttach("mast", "parrot")
expect_eq(name_of(AgentGetParent("mast")), "deck", "the mast stays on the deck")

-- Node children come newest first: the mast holds the lookout, then its
-- hand; the deck the tern, its ownerless node, the mast and the sail.
local queries = {
    {"a bone the agent owns lists the agent", names(AgentGetChildren("mast")), "lookout,mast"},
    {"the first child's owner", name_of(AgentGetChild("mast")), "lookout"},
    {"attachments through bones, not through attached agents", names(AgentGetAttachments("mast")), "lookout,cargo"},
    {"children leave out an ownerless node", names(AgentGetChildren("deck")), "tern,mast,sail"},
    {"attachments skip an ownerless node", names(AgentGetAttachments("deck")), "tern,mast,sail"},
    {"nothing attached", names(AgentGetAttachments("rope")), ""},
    {"an ownerless only child is a child", AgentHasChild("pole"), true},
    {"but gives no child agent", AgentGetChild("pole"), nil},
    {"and no children", AgentGetChildren("pole"), nil},
    {"no child at all", AgentHasChild("rope"), false},
    {"no children at all", AgentGetChildren("rope"), nil},
    {"the parent of an agent on a bone", name_of(AgentGetParent("cargo")), "mast"},
    {"its parent node is the bone", AgentGetParentNode("cargo"), StringToSymbol("hand")},
    {"the parent node of an agent on an agent", AgentGetParentNode("parrot"), StringToSymbol("cargo")},
    {"no parent", AgentGetParent("deck"), nil},
    {"no parent node", AgentGetParentNode("deck"), nil},
    {"an ancestor through a bone", AgentIsAncestor("parrot", "mast"), true},
    {"an ancestor two agents up", AgentIsAncestor("parrot", "deck"), true},
    {"the direct parent", AgentIsAncestor("parrot", "cargo"), true},
    {"a descendant is no ancestor", AgentIsAncestor("cargo", "parrot"), false},
    {"nor is the agent itself", AgentIsAncestor("mast", "mast"), false},
    {"nor an agent beside it", AgentIsAncestor("mast", "sail"), false},
    {"a loose agent has none", AgentIsAncestor("rope", "deck"), false},
    {"a bone of the skeleton", AgentHasNode("mast", "hand"), true},
    {"a bone named by a Symbol", AgentHasNode("mast", StringToSymbol("hand")), true},
    {"a bone the skeleton lacks", AgentHasNode("mast", "tail"), false},
    {"a bone of the agent beside it", AgentHasNode("mast", "sailbone"), false},
    {"the agent's own node is no bone", AgentHasNode("mast", "mast"), false},
    {"an empty name", AgentHasNode("mast", ""), false},
    {"a node below an agent without a skeleton", AgentHasNode("pole", "aux"), false},
}
for _, row in ipairs(queries) do
    expect_eq(row[2], row[3], row[1])
end

-- Without an agent: nil (false for AgentHasNode), reported by the agent
-- argument.
local missing = {
    {"AgentHasNode", function() return AgentHasNode("attic", "hand") end, false},
    {"AgentIsAncestor", function() return AgentIsAncestor("attic", "mast") end},
    {"AgentIsAncestor", function() return AgentIsAncestor("mast", "attic") end},
    {"AgentGetParent", function() return AgentGetParent("attic") end},
    {"AgentGetParentNode", function() return AgentGetParentNode("attic") end},
    {"AgentHasChild", function() return AgentHasChild("attic") end},
    {"AgentGetChild", function() return AgentGetChild("attic") end},
    {"AgentGetChildren", function() return AgentGetChildren("attic") end},
    {"AgentGetAttachments", function() return AgentGetAttachments("attic") end},
}
for _, row in ipairs(missing) do
    expect_report("ScriptError", row[1] .. ": no agent is named attic", function()
        expect_eq(row[2](), row[3], row[1])
    end)
end

-- Renaming the mast renames it in the stored locations of what hangs on it
-- and on its bones: placing them again keeps them where they hang.
AgentSetName("mast", "mainmast")
for _, name in ipairs({"cargo", "lookout"}) do
    AgentSetPos(name, Vector(0, 1, 0))
    expect_eq(name_of(AgentGetParent(name)), "mainmast", name .. " stays on the mast")
end
expect_eq(AgentGetParentNode("cargo"), StringToSymbol("hand"), "the cargo stays on the hand")
expect_eq(AgentGetParentNode("lookout"), StringToSymbol("mainmast"))
expect_vec(AgentGetWorldPos("lookout"), Vector(0, 1, 0), "placed below the mast")
