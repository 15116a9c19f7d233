-- Run with yard.scene open and bare.scene added (see WalkBoxesScriptTest.cpp
-- for the floor, the camera and the agents). Each function below is one
-- stage of the test; the C++ side runs frames between stages.

local function close(a, b) return math.abs(a - b) <= 1e-3 end
local function expect_vec(got, want, message)
    assert(got ~= nil and close(got.x, want.x) and close(got.y, want.y) and close(got.z, want.z),
           message .. ": got " .. tostring(got) .. ", want " .. tostring(want))
end
local floor = "floor.wbox"
local zero = Vector(0, 0, 0)

function before_walk_boxes()
    expect_eq(WalkBoxesGetClickPos(), nil, "the top scene has no walk boxes")
    expect_vec(WalkBoxesPosOnWalkBoxes(Vector(1, 3, 1), 0), zero, "the top scene has no walk boxes")
    expect_eq(WalkBoxesValidatePosition("missing.wbox", Vector(1, 0, 1)), false, "walk boxes that do not load")
end

function click_positions()
    -- The cursor half-way down the lower half: the ray falls 1 in 2 and
    -- meets the floor at (0.5, 0, 0).
    CursorSetPos({x = 0.5, y = 0.75})
    local hit = Vector(0.5, 0, 0)
    local cases = {
        {"the top scene's walk boxes", {}, 0, hit},
        {"walk boxes given", {floor}, 1, hit},
        {"a scene given", {nil, "yard"}, 2, hit},
        {"an agent's scene", {nil, AgentFind("post")}, 2, hit},
        {"walk boxes that do not load", {"missing.wbox"}, 1, nil},
        {"a scene without a camera", {nil, "bare"}, 2, nil},
        {"no such scene", {nil, "nowhere"}, 2, nil},
    }
    for _, row in ipairs(cases) do
        local got = WalkBoxesGetClickPos(table.unpack(row[2], 1, row[3]))
        if row[4] == nil then
            expect_eq(got, nil, row[1])
        else
            expect_vec(got, row[4], row[1])
        end
    end
    -- Over empty sky the best clamped point of the floor still answers.
    CursorSetPos({x = 0.5, y = 0.25})
    expect_vec(WalkBoxesGetClickPos(), Vector(0.5, 0, -5), "over the sky")
end

function positions_on_walk_boxes()
    local cases = {
        -- name, arguments, count, expected
        {"dropped", {Vector(1, 3, 1), 0, floor}, 3, Vector(1, 0, 1)},
        {"the top scene's with two arguments", {Vector(1, 3, 1), 0}, 2, Vector(1, 0, 1)},
        {"one argument", {Vector(1, 3, 1)}, 1, zero},
        {"a table converts", {{x = -2, y = -4, z = 2}, 0, floor}, 3, Vector(-2, 0, 2)},
        {"outside: clamped to the edge", {Vector(7, 0, 1), 0, floor}, 3, Vector(5, 0, 1)},
        {"a radius keeps off the edge", {Vector(4.9, 2, 1), 0.5, floor}, 3, Vector(4.5, 0, 1)},
        {"within the tolerance", {Vector(1, 0.5, 1), 0, floor, 1}, 4, Vector(1, 0, 1)},
        {"walk boxes that do not load", {Vector(1, 3, 1), 0, "missing.wbox"}, 3, zero},
        -- No point of the floor answers a position that is no place.
        {"an infinite x", {Vector(math.huge, 0, 1), 0, floor}, 3, zero},
        {"an infinite fall", {Vector(1, -math.huge, 1), 0, floor}, 3, zero},
        {"no number", {Vector(0 / 0, 0, 1), 0, floor}, 3, zero},
        {"an infinite tolerance: the position itself", {Vector(1, 3, 1), 0, floor, math.huge}, 4, Vector(1, 3, 1)},
    }
    for _, row in ipairs(cases) do
        expect_vec(WalkBoxesPosOnWalkBoxes(table.unpack(row[2], 1, row[3])), row[4], row[1])
    end
end

function switching_triangles()
    -- Points over triangle 0, triangle 1 and the last triangle, 199.
    local first, second, last = Vector(-4.8, 1, -4.8), Vector(-4.2, 1, -4.2), Vector(4.8, 1, 4.8)
    local cases = {
        -- name, action, then whether first, second and last are walkable
        {"all on", function() end, true, true, true},
        {"triangle 0 off", function() WalkBoxesDisableTri(floor, 0) end, false, true, true},
        {"on again by the flag", function() WalkBoxesDisableTri(floor, 0, false) end, true, true, true},
        {"an index is truncated", function() WalkBoxesDisableTri(floor, 1.7) end, true, false, true},
        {"the count is no index", function() WalkBoxesDisableTri(floor, 200) end, true, false, true},
        {"nor is -1", function() WalkBoxesDisableTri(floor, -1) end, true, false, true},
        {"the last", function() WalkBoxesDisableTri(floor, 199, true) end, true, false, false},
        {"all on again", function() WalkBoxesEnableAll(floor) end, true, true, true},
    }
    for _, row in ipairs(cases) do
        row[2]()
        expect_eq(WalkBoxesValidatePosition(floor, first), row[3], row[1] .. ": first")
        expect_eq(WalkBoxesValidatePosition(floor, second), row[4], row[1] .. ": second")
        expect_eq(WalkBoxesValidatePosition(floor, last), row[5], row[1] .. ": last")
    end
    expect_eq(WalkBoxesValidatePosition(floor, Vector(6, 0, 0)), false, "off the floor")
    -- A switched-off triangle is skipped by the drop.
    WalkBoxesDisableTri(floor, 0)
    expect_vec(WalkBoxesPosOnWalkBoxes(first, 0, floor), Vector(-4.5, 0, -4.5), "onto the neighbour")
    WalkBoxesEnableAll(floor)
end

function areas_around_agents()
    -- The post's box spans x and z from 2 to 4.
    local under, near, far = Vector(3, 0, 3), Vector(3.2, 0, 0.8), Vector(-3, 0, -3)
    local cases = {
        -- name, action, then whether under, near and far are walkable
        {"around the post", function() WalkBoxesDisableAreaAroundAgent(floor, "post") end, false, true, true},
        {"on again", function() WalkBoxesEnableAreaAroundAgent(floor, "post") end, true, true, true},
        {"grown by a radius", function() WalkBoxesDisableAreaAroundAgent(floor, "post", 1.5) end, false, false, true},
        {"on again by extents", function() WalkBoxesEnableAreaAroundAgent(floor, "post", Vector(1.5, 1.5, 1.5)) end,
         true, true, true},
        {"an agent without a selection box", function() WalkBoxesDisableAreaAroundAgent(floor, "loose", 100) end,
         true, true, true},
    }
    for _, row in ipairs(cases) do
        row[2]()
        expect_eq(WalkBoxesValidatePosition(floor, under), row[3], row[1] .. ": under")
        expect_eq(WalkBoxesValidatePosition(floor, near), row[4], row[1] .. ": near")
        expect_eq(WalkBoxesValidatePosition(floor, far), row[5], row[1] .. ": far")
    end
end

function moving_vertices()
    -- Raising vertex 0 tilts triangle 0: its floor at (-4.8, -4.8) rises to 0.6.
    WalkBoxesSetVertexPos(floor, 0, Vector(-5, 1, -5))
    expect_vec(WalkBoxesPosOnWalkBoxes(Vector(-4.8, 3, -4.8), 0, floor), Vector(-4.8, 0.6, -4.8), "tilted")
    -- Vertex 121 does not exist: nothing moves.
    WalkBoxesSetVertexPos(floor, 121, Vector(0, 9, 0))
    expect_vec(WalkBoxesPosOnWalkBoxes(Vector(4.8, 3, 4.8), 0, floor), Vector(4.8, 0, 4.8), "no such vertex")
    WalkBoxesSetVertexPos(floor, 0, Vector(-5, 0, -5))
    expect_vec(WalkBoxesPosOnWalkBoxes(Vector(-4.8, 3, -4.8), 0, floor), Vector(-4.8, 0, -4.8), "flat again")
end
