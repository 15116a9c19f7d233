-- Run with porch.scene open and seen by "eye" (see AgentSelectionScriptTest.cpp):
-- a logical position (sx, sy) looks along ((0.5 - sx) 4, (0.5 - sy) 2, 1).
-- place(name, x, y, z, yaw) moves an agent at once; next_frame() delivers
-- key writes and lets screen outlines be built again.
local selectables = {"crate", "barrel", "shelf", "plank"}

local function arrange(placed)
    for _, name in ipairs(selectables) do
        place(name, 0, 0, -100, 0)
    end
    for name, p in pairs(placed) do
        place(name, p[1], p[2], p[3], p[4] or 0)
    end
    next_frame()
end

local function name_of(agent)
    return agent and AgentGetName(agent) or nil
end

local function names_of(agents)
    if agents == nil then
        return nil
    end
    local list = {}
    for i, agent in ipairs(agents) do
        list[i] = AgentGetName(agent)
    end
    return table.concat(list, ",")
end

local centre = {x = 0.5, y = 0.5}

-- Logical picks: the nearest box hit, and every box hit nearest first; nil,
-- not an empty table, over empty space.
local picks = {
    -- label, placements, position, selectable only, first, all
    {"the nearer of two", {crate = {0, 0, 10}, barrel = {0, 0, 20}}, centre, nil, "crate", "crate,barrel"},
    {"empty space", {crate = {0, 0, 10}, barrel = {0, 0, 20}}, {x = 0.1, y = 0.1}, nil, nil, nil},
    {"local +x lies left of the centre", {crate = {4, 0, 10}}, {x = 0.4, y = 0.5}, nil, "crate", "crate"},
    {"the mirrored position misses", {crate = {4, 0, 10}}, {x = 0.6, y = 0.5}, nil, nil, nil},
    {"the shelf in front is not game-selectable", {shelf = {0, 0, 5}, crate = {0, 0, 10}}, centre, nil, "crate",
        "crate"},
    {"selectable only, said so", {shelf = {0, 0, 5}, crate = {0, 0, 10}}, centre, true, "crate", "crate"},
    {"every agent", {shelf = {0, 0, 5}, crate = {0, 0, 10}}, centre, false, "shelf", "shelf,crate"},
}
for _, c in ipairs(picks) do
    arrange(c[2])
    expect_eq(name_of(AgentAtLogicalScreenPos(c[3], c[4])), c[5], c[1])
    expect_eq(names_of(AgentsAtLogicalScreenPos(c[3], c[4])), c[6], c[1] .. ", all")
end
arrange({crate = {0, 0, 10}})
expect_eq(name_of(AgentAtLogicalScreenPos(centre, true, AgentGetScene("crate"))), "crate", "in the crate's scene")
expect_eq(names_of(AgentsAtLogicalScreenPos(centre, true, "porch")), "crate", "in the scene by name")

-- One agent's own tests at a logical position, and its occlusion by a
-- nearer game-selectable box covering it.
local own = {
    -- label, placements, the call, the answer
    {"hit at the centre", {crate = {0, 0, 10}}, function() return IsAgentAtLogicalScreenPos("crate", centre) end, true},
    {"missed beside it", {crate = {0, 0, 10}},
        function() return IsAgentAtLogicalScreenPos("crate", {x = 0.6, y = 0.5}) end, false},
    {"no selection box", {}, function() return IsAgentAtLogicalScreenPos("rope", centre) end, false},
    {"no agent", {}, function() return IsAgentAtLogicalScreenPos("nobody", centre) end, false},
    {"behind the barrel", {crate = {0, 0, 20}, barrel = {0, 0, 10}},
        function() return AgentSelectionIsOccluded("crate") end, true},
    {"the barrel itself", {crate = {0, 0, 20}, barrel = {0, 0, 10}},
        function() return AgentSelectionIsOccluded("barrel") end, false},
    {"the barrel beside it", {crate = {0, 0, 20}, barrel = {5, 0, 10}},
        function() return AgentSelectionIsOccluded("crate") end, false},
    {"behind the shelf, which is not game-selectable", {crate = {0, 0, 20}, shelf = {0, 0, 10}},
        function() return AgentSelectionIsOccluded("crate") end, false},
    {"occlusion without a box", {}, function() return AgentSelectionIsOccluded("rope") end, false},
    {"occlusion without an agent", {}, function() return AgentSelectionIsOccluded(nil) end, false},
}
for _, c in ipairs(own) do
    arrange(c[2])
    expect_no_report("ScriptError", function() expect_eq(c[3](), c[4], c[1]) end, c[1])
end

-- The "Game Selectable" key, written as scripts write keys: the pick sees
-- it once the write reaches the selection module.
arrange({crate = {0, 0, 10}, barrel = {0, 0, 20}})
AgentSetSelectable("crate", false)
expect_eq(AgentGetProperties("crate")["Game Selectable"], false)
next_frame()
expect_eq(name_of(AgentAtLogicalScreenPos(centre)), "barrel", "the crate is passed over")
AgentSetSelectable(AgentFind("crate"), true)
next_frame()
expect_eq(name_of(AgentAtLogicalScreenPos(centre)), "crate", "selectable again")
expect_no_report("ScriptError", function() AgentSetSelectable("nobody", true) end)

-- Two placed boxes: overlap and containment. Cubes span -1..1; turned 45
-- degrees, a cube reaches sqrt(2) = 1.414 along x. The plank spans
-- (-2, -1.5, -0.5)..(4, 1.5, 2.5) in its own frame.
local pairs_of_boxes = {
    -- label, placements, AgentCollide(first, second), AgentContaining(first, second), first, second
    {"apart along x", {crate = {0, 0, 0}, barrel = {2.5, 0, 0}}, false, false, "crate", "barrel"},
    {"overlapping", {crate = {0, 0, 0}, barrel = {1.5, 0, 0}}, true, false, "crate", "barrel"},
    {"faces touching", {crate = {0, 0, 0}, barrel = {2, 0, 0}}, true, false, "crate", "barrel"},
    {"a turned corner reaches", {crate = {0, 0, 0}, barrel = {2.3, 0, 0, 45}}, true, false, "crate", "barrel"},
    {"a turned corner falls short", {crate = {0, 0, 0}, barrel = {2.5, 0, 0, 45}}, false, false, "crate", "barrel"},
    {"the plank reaches back to the crate", {crate = {0, 0, 0}, plank = {-4.5, 0, 0}}, true, false, "crate", "plank"},
    {"the plank stops short", {crate = {0, 0, 0}, plank = {-5.5, 0, 0}}, false, false, "crate", "plank"},
    {"the crate within the plank", {plank = {0, 0, 0}, crate = {1, 0, 1}}, true, true, "plank", "crate"},
    {"the plank within the crate", {plank = {0, 0, 0}, crate = {1, 0, 1}}, true, false, "crate", "plank"},
    {"the crate half out of the plank", {plank = {0, 0, 0}, crate = {1, 0, 0}}, true, false, "plank", "crate"},
    {"the crate against the plank's end", {plank = {0, 0, 0}, crate = {3, 0, 1}}, true, true, "plank", "crate"},
    {"the crate turned out past the end", {plank = {0, 0, 0}, crate = {3, 0, 1, 45}}, true, false, "plank", "crate"},
    {"the plank turned with the crate", {plank = {10, 0, 0, 90}, crate = {11, 0, -1, 90}}, true, true, "plank",
        "crate"},
    {"no box", {crate = {0, 0, 0}}, false, false, "crate", "rope"},
    {"no agent", {crate = {0, 0, 0}}, false, false, "nobody", "crate"},
}
for _, c in ipairs(pairs_of_boxes) do
    arrange(c[2])
    expect_no_report("ScriptError", function()
        expect_eq(AgentCollide(c[5], c[6]), c[3], c[1] .. ": collide")
        expect_eq(AgentContaining(c[5], c[6]), c[4], c[1] .. ": containing")
    end, c[1])
end

-- The plank's box in its own frame and, with exactly two arguments the
-- second true, in the world: at (10, 0, 0) turned 90 degrees about +Y,
-- (x, y, z) goes to (10 + z, y, -x).
arrange({plank = {10, 0, 0, 90}})
local centres = {
    {"own frame", function() return AgentGetSelectionCenter("plank") end, Vector(1, 0, 1)},
    {"own frame, said so", function() return AgentGetSelectionCenter("plank", false) end, Vector(1, 0, 1)},
    {"world", function() return AgentGetSelectionCenter("plank", true) end, Vector(11, 0, -1)},
    {"three arguments are not the world", function() return AgentGetSelectionCenter("plank", true, true) end,
        Vector(1, 0, 1)},
    {"no box", function() return AgentGetSelectionCenter("rope", true) end, nil},
    {"no agent", function() return AgentGetSelectionCenter("nobody") end, nil},
}
for _, c in ipairs(centres) do
    expect_eq(c[2](), c[3], c[1])
end

-- Corners: bit 0 picks the smaller x, bit 1 the smaller y, bit 2 the
-- smaller z; the number is truncated.
local corners = {
    {"plank", 0, Vector(4, 1.5, 2.5)},
    {"plank", 1, Vector(-2, 1.5, 2.5)},
    {"plank", 2, Vector(4, -1.5, 2.5)},
    {"plank", 4, Vector(4, 1.5, -0.5)},
    {"plank", 7, Vector(-2, -1.5, -0.5)},
    {"plank", 5.9, Vector(-2, 1.5, -0.5)},
    {"rope", 7, Vector(0, 0, 0)},
    {"nobody", 7, Vector(0, 0, 0)},
}
for _, c in ipairs(corners) do
    expect_eq(AgentGetCorner(c[1], c[2]), c[3], c[1] .. " corner " .. c[2])
end

-- Hiding: the wheel hangs on the cart and the spoke on the wheel. The third
-- argument hands the state down even when the agent itself had it already.
local function shown(name)
    return AgentGetRuntimeProperties(name)["Runtime: Visible"]
end
local hiding = {
    -- the call's arguments, then hidden and "Runtime: Visible" of cart, wheel, spoke
    {{"cart", true}, {true, false, false}},
    {{"cart", true, true}, {true, true, true}},
    {{"cart", false}, {false, true, true}},
    {{"cart", false, true}, {false, false, false}},
    {{"wheel", true, true}, {false, true, true}},
    {{"wheel", false, true}, {false, false, false}},
    {{AgentFind("spoke"), 1}, {false, false, true}},
    {{"spoke", nil}, {false, false, false}},
}
for i, c in ipairs(hiding) do
    AgentHide(table.unpack(c[1], 1, 3))
    for j, name in ipairs({"cart", "wheel", "spoke"}) do
        expect_eq(AgentIsHidden(name), c[2][j], "row " .. i .. ": " .. name)
        expect_eq(shown(name), not c[2][j], "row " .. i .. ": " .. name .. " key")
    end
end

-- The scene agent carries the scene with it.
AgentHide("porch.scene", true)
expect_eq(SceneIsHidden("porch"), true, "the scene hidden")
AgentHide("porch.scene", false)
expect_eq(SceneIsHidden("porch"), false, "the scene shown")

-- Meshes: the vase's material blends by alpha, the lamp's does not, the
-- bowl draws with alpha whatever its mesh.
local alpha = {
    {"vase", true},
    {"lamp", false},
    {"bowl", true},
    {"crate", false},
    {"nobody", false},
}
for _, c in ipairs(alpha) do
    expect_eq(AgentHasAlphaBlendedTexture(c[1]), c[2], c[1])
end

-- None of these report an argument that names no agent.
expect_no_report("ScriptError", function()
    AgentHide("nobody", true, true)
    expect_eq(AgentIsHidden("nobody"), nil)
    expect_eq(AgentIsUnderCursor("nobody"), false)
    expect_eq(AgentGetCorner(nil, 0), Vector(0, 0, 0))
end)
