-- Run with dock.scene open (see AgentSpaceScriptTest.cpp): eye the camera at
-- the origin; crate (box -1..1) at (0, 0, 10); chest (box up to y 3) at
-- (4, 0, 8); boat at (1, 2, 3) turned 90 degrees about +Y, with a bone
-- "hand" two units ahead of it; mast tied to the boat at (0, 1, 2); lamp at
-- (2, 0, 4); buoy at the origin. ghost lives in void.scene, which has no
-- camera.

local s = math.sqrt(0.5)

function expect_vec(actual, expected, message)
    message = message or ""
    if type(actual) == "number" and type(expected) == "number" then
        expect_near(actual, expected, 1e-4, message)
        return
    end
    if type(actual) ~= "userdata" and type(actual) ~= "table" then
        expect_eq(actual, expected, message)
        return
    end
    for _, field in ipairs({"x", "y", "z", "w"}) do
        if expected[field] ~= nil then
            expect_near(actual[field], expected[field], 1e-4, message .. " " .. field)
        end
    end
end

local function reset(name, position)
    AgentSetPos(name, position or Vector(0, 0, 0))
    AgentSetRotFromQuat(name)
end

-- Rows of {label, function giving the value, expected}.
local function run(rows)
    for _, row in ipairs(rows) do
        expect_vec(row[2](), row[3], row[1])
    end
end

function check_placement()
    run({
        {"local position of an attached agent", function() return AgentGetPos("mast") end, Vector(0, 1, 2)},
        {"world position through the parent", function() return AgentGetWorldPos("mast") end, Vector(3, 3, 3)},
        {"rotation in degrees", function() return AgentGetRot("boat") end, Vector(0, 90, 0)},
        {"the quaternion", function() return AgentGetQuat("boat") end, {x = 0, y = s, z = 0, w = s}},
        {"the mast's own rotation", function() return AgentGetRot("mast") end, Vector(0, 0, 0)},
        {"its world rotation", function() return AgentGetWorldRot("mast") end, Vector(0, 90, 0)},
        {"its world quaternion", function() return AgentGetWorldRotQuat("mast") end, {x = 0, y = s, z = 0, w = s}},
        {"bone position", function() return AgentGetPos("boat", "hand") end, Vector(0, 0, 2)},
        {"bone in the world", function() return AgentGetWorldPos("boat", "hand") end, Vector(3, 2, 3)},
        {"an empty bone name is the agent", function() return AgentGetWorldPos("boat", "") end, Vector(1, 2, 3)},
        {"local to world", function() return AgentLocalToWorld("boat", Vector(0, 0, 1)) end, Vector(2, 2, 3)},
        {"world to local", function() return AgentWorldToLocal("boat", Vector(2, 2, 3)) end, Vector(0, 0, 1)},
        {"rotate to world", function() return AgentRotateToWorld("boat", Vector(0, 0, 1)) end, Vector(1, 0, 0)},
        {"rotate to local", function() return AgentRotateToLocal("boat", Vector(1, 0, 0)) end, Vector(0, 0, 1)},
        {"distance", function() return AgentDistanceToAgent("boat", "lamp") end, math.sqrt(6)},
    })
    -- {target, offset, yaw, pitch}, seen from the boat facing world +X.
    local angles = {
        {Vector(2, 2, 3), nil, 0, 0},
        {Vector(1, 2, 4), nil, -90, 0},
        {Vector(2, 3, 3), nil, 0, -45},
        {Vector(2, 3, 3), Vector(0, 1, 0), 0, 0},
        {Vector(1, 2, 3), nil, 0, 0},     -- the agent's own place
    }
    for i, row in ipairs(angles) do
        local yaw, pitch = AgentGetAnglesTo("boat", row[1], row[2])
        expect_near(yaw, row[3], 1e-3, "yaw " .. i)
        expect_near(pitch, row[4], 1e-3, "pitch " .. i)
    end
end

function check_setters()
    -- {label, change, check, expected}; the buoy starts each row at the
    -- origin unturned.
    local rows = {
        {"turned 90 degrees", function() AgentSetRot("buoy", Vector(0, 90, 0)) end,
         function() return AgentGetForwardVec("buoy") end, Vector(1, 0, 0)},
        {"a move keeps the turn", function() AgentSetRot("buoy", Vector(0, 90, 0)) AgentSetPos("buoy", Vector(1, 0, 0)) end,
         function() return AgentGetRot("buoy") end, Vector(0, 90, 0)},
        {"a turn keeps the move", function() AgentSetPos("buoy", Vector(1, 0, 0)) AgentIncYRot("buoy", 30) end,
         function() return AgentGetPos("buoy") end, Vector(1, 0, 0)},
        {"two quarter turns", function() AgentIncYRot("buoy", 90) AgentIncYRot("buoy", 90) end,
         function() return AgentGetForwardVec("buoy") end, Vector(0, 0, -1)},
        {"a long axis turns less", function() AgentIncRot("buoy", Vector(0, 2, 0), 90) end,
         function() return AgentGetForwardVec("buoy") end, Vector(0.8, 0, -0.6)},
        {"the turn is a unit rotation", function() AgentIncRot("buoy", Vector(0, 2, 0), 90) end,
         function() local q = AgentGetQuat("buoy") return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w end, 1},
        {"turns act in the agent's own frame", function() AgentSetRot("buoy", Vector(0, 90, 0)) AgentIncRot("buoy", Vector(1, 0, 0), 90) end,
         function() return AgentGetForwardVec("buoy") end, Vector(0, -1, 0)},
        {"no quaternion is identity", function() AgentSetRot("buoy", Vector(0, 90, 0)) AgentSetRotFromQuat("buoy") end,
         function() return AgentGetForwardVec("buoy") end, Vector(0, 0, 1)},
        {"facing a point behind", function() AgentFacePos("buoy", Vector(0, 0, -5)) end,
         function() return AgentGetForwardVec("buoy") end, Vector(0, 0, -1)},
        {"facing a point above", function() AgentFacePos("buoy", Vector(0, 5, 5)) end,
         function() return AgentGetForwardVec("buoy") end, Vector(0, s, s)},
        {"world position of an attached agent", function() AgentSetWorldPos("mast", Vector(0, 0, 0)) end,
         function() return AgentGetPos("mast") end, Vector(3, -2, -1)},
        {"world rotation of an attached agent", function() AgentSetWorldRot("mast", Vector(0, 0, 0)) end,
         function() return AgentGetRot("mast") end, Vector(0, -90, 0)},
        {"world quaternion, identity by default", function() AgentSetWorldRotFromQuat("mast") end,
         function() return AgentGetForwardVec("mast", true) end, Vector(0, 0, 1)},
        {"a bone turns alone", function() AgentSetRot("boat", Vector(0, 45, 0), "hand") end,
         function() return AgentGetRot("boat", "hand") end, Vector(0, 45, 0)},
        {"the agent stays", function() AgentSetRotFromQuat("boat", {x = 0, y = 0, z = 0, w = 1}, "hand") end,
         function() return AgentGetRot("boat") end, Vector(0, 90, 0)},
    }
    for _, row in ipairs(rows) do
        reset("buoy")
        reset("mast", Vector(0, 1, 2))
        row[2]()
        expect_vec(row[3](), row[4], row[1])
    end
    reset("buoy")
    reset("mast", Vector(0, 1, 2))
end

function check_world_flags()
    -- The mast is unturned on a boat turned 90 degrees.
    local rows = {
        {"forward, local", function() return AgentGetForwardVec("mast") end, Vector(0, 0, 1)},
        {"forward, world", function() return AgentGetForwardVec("mast", true) end, Vector(1, 0, 0)},
        {"forward, false", function() return AgentGetForwardVec("mast", false) end, Vector(0, 0, 1)},
        {"forward, a third argument", function() return AgentGetForwardVec("mast", true, 1) end, Vector(0, 0, 1)},
        {"right, local", function() return AgentGetRightVec("mast") end, Vector(-1, 0, 0)},
        {"right, world", function() return AgentGetRightVec("mast", true) end, Vector(0, 0, 1)},
        {"right, a third argument", function() return AgentGetRightVec("mast", true, nil) end, Vector(-1, 0, 0)},
    }
    run(rows)
end

function check_missing()
    local absent_bone = {
        {"AgentGetPos", function() return AgentGetPos("boat", "tail") end, nil},
        {"AgentGetWorldPos", function() return AgentGetWorldPos("boat", "tail") end, nil},
        {"AgentGetRot", function() return AgentGetRot("boat", "tail") end, Vector(0, 0, 0)},
        {"AgentGetQuat", function() return select("#", AgentGetQuat("boat", "tail")) end, 0},
        {"AgentSetRot", function() AgentSetRot("boat", Vector(0, 0, 0), "tail") return AgentGetRot("boat") end,
         Vector(0, 90, 0)},
    }
    for _, row in ipairs(absent_bone) do
        local result
        expect_report("ScriptError", row[1] .. ": agent boat has no bone tail", function() result = row[2]() end)
        expect_vec(result, row[3], row[1] .. " with an absent bone")
    end

    local inf = math.huge
    local no_agent = {
        {"AgentGetPos", function() return AgentGetPos("attic") end, nil},
        {"AgentGetRot", function() return AgentGetRot("attic") end, nil},
        {"AgentGetQuat", function() return AgentGetQuat("attic") end, nil},
        {"AgentGetForwardVec", function() return AgentGetForwardVec("attic", true) end, nil},
        {"AgentGetRightVec", function() return AgentGetRightVec("attic") end, nil},
        {"AgentGetWorldPos", function() return AgentGetWorldPos("attic") end, nil},
        {"AgentGetWorldRot", function() return AgentGetWorldRot("attic") end, nil},
        {"AgentGetWorldRotQuat", function() return AgentGetWorldRotQuat("attic") end, nil},
        {"AgentLocalToWorld", function() return AgentLocalToWorld("attic", Vector(1, 0, 0)) end, nil},
        {"AgentWorldToLocal", function() return AgentWorldToLocal("attic", Vector(1, 0, 0)) end, nil},
        {"AgentRotateToWorld", function() return AgentRotateToWorld("attic", Vector(1, 0, 0)) end, nil},
        {"AgentRotateToLocal", function() return AgentRotateToLocal("attic", Vector(1, 0, 0)) end, nil},
        {"AgentGetAnglesTo", function() return select("#", AgentGetAnglesTo("attic", Vector(1, 0, 0))) end, 2},
        {"AgentGetAnglesTo", function() return AgentGetAnglesTo("attic", Vector(1, 0, 0)) end, 0},
        {"AgentDistanceToAgent", function() return AgentDistanceToAgent("boat", "attic") end, 0},
        {"AgentTurnTowards", function() return AgentTurnTowards("attic", 90, Vector(1, 0, 0)) end, false},
        {"AgentGetCamera", function() return AgentGetCamera("attic") end, nil},
        {"AgentGetScreenPos", function() return AgentGetScreenPos("attic") end, nil},
        {"AgentGetLogicalScreenPos", function() return AgentGetLogicalScreenPos("attic") end, nil},
        {"AgentGetSelectionScreenPos", function() return AgentGetSelectionScreenPos("attic") end, nil},
        {"AgentGetWorldPosFromScreenPos", function() return AgentGetWorldPosFromScreenPos("attic", {x = 0, y = 0}) end, nil},
        {"AgentGetWorldPosFromCursorPos", function() return AgentGetWorldPosFromCursorPos("attic") end, nil},
        {"AgentGetPixelScale", function() return AgentGetPixelScale("attic") end, 1},
        {"AgentIsOnScreen", function() return AgentIsOnScreen("attic") end, false},
        {"AgentDistanceToScreenPos", function() return AgentDistanceToScreenPos("attic", Vector(0, 0, 0)) end, inf},
    }
    for _, row in ipairs(no_agent) do
        local result
        expect_report("ScriptError", row[1] .. ": no agent is named attic", function() result = row[2]() end)
        expect_eq(result, row[3], row[1] .. " without an agent")
    end
    -- Setters without an agent change nothing and go on.
    for _, name in ipairs({"AgentSetPos", "AgentSetWorldPos", "AgentSetRot", "AgentSetWorldRot", "AgentIncYRot",
                           "AgentFacePos", "AgentSetWorldPosFromScreenPos", "AgentSetWorldPosFromCursorPos"}) do
        expect_report("ScriptError", name .. ": no agent is named attic", function() _G[name]("attic", Vector(1, 1, 1)) end)
    end
    expect_report("ScriptError", "AgentSetWorldPos: argument 2: Vector3 expected",
                  function() AgentSetWorldPos("lamp", 7) end)
    expect_vec(AgentGetWorldPos("lamp"), Vector(2, 0, 4), "a bad position moves nothing")
end

function check_turns()
    -- {speed, target, answer, forward after}: the buoy starts unturned.
    local sin10, cos10 = math.sin(math.rad(10)), math.cos(math.rad(10))
    local rows = {
        {100, Vector(0, 0, 5), true, Vector(0, 0, 1)},         -- straight ahead: no turn
        {100, Vector(5, 0, 0), false, Vector(sin10, 0, cos10)},
        {100, Vector(-5, 0, 0), false, Vector(-sin10, 0, cos10)},
        {1000, Vector(5, 0, 0), true, Vector(1, 0, 0)},        -- the step covers the whole turn
        {100, Vector(0, 5, 5), true, Vector(0, 0, 1)},         -- height does not turn it
    }
    for i, row in ipairs(rows) do
        reset("buoy")
        expect_eq(AgentTurnTowards("buoy", row[1], row[2]), row[3], "answer " .. i)
        expect_vec(AgentGetForwardVec("buoy"), row[4], "forward " .. i)
    end
end

function check_turn_without_time()
    reset("buoy")
    expect_eq(AgentTurnTowards("buoy", 100, Vector(0, 0, 5)), false, "a frame without time never faces")
    expect_eq(AgentTurnTowards("buoy", 100, Vector(5, 0, 0)), false)
    expect_vec(AgentGetForwardVec("buoy"), Vector(0, 0, 1), "and never turns")
end

function check_screen()
    local zero = Vector(0, 0, 0)
    expect_eq(AgentGetCamera("crate"), AgentFind("eye"), "the camera's agent")
    expect_eq(AgentGetCamera("ghost"), nil, "no camera in the void")
    run({
        {"crate on the centre line", function() return AgentGetScreenPos("crate") end, Vector(0.5, 0.5, 10)},
        {"lamp left of the centre", function() return AgentGetScreenPos("lamp") end, Vector(0.375, 0.5, 4)},
        {"mast high up", function() return AgentGetScreenPos("mast") end, Vector(0.25, 0, 3)},
        {"no camera", function() return AgentGetScreenPos("ghost") end, zero},
        {"logical", function() return AgentGetLogicalScreenPos("lamp") end, Vector(0.375, 0.5, 4)},
        {"through a camera agent", function() return AgentGetLogicalScreenPos("lamp", "eye") end, Vector(0.375, 0.5, 4)},
        {"through an agent without a camera", function() return AgentGetLogicalScreenPos("lamp", "crate") end, zero},
        {"centre of the selection box", function() return AgentGetSelectionScreenPos("chest") end, Vector(0.375, 0.4375, 8)},
        {"without a box the position", function() return AgentGetSelectionScreenPos("lamp") end, Vector(0.375, 0.5, 4)},
        {"selection without a camera", function() return AgentGetSelectionScreenPos("ghost") end, zero},
        {"pixel scale at depth 10", function() return AgentGetPixelScale("crate") end, 2},
        {"pixel scale without a camera", function() return AgentGetPixelScale("ghost") end, 1},
        {"on screen", function() return AgentIsOnScreen("crate") end, true},
        {"no box", function() return AgentIsOnScreen("lamp") end, false},
        {"no camera", function() return AgentIsOnScreen("ghost") end, false},
        {"behind a camera that does not cull", function()
             AgentSetPos("crate", Vector(0, 0, -10))
             local on = AgentIsOnScreen("crate")
             AgentSetPos("crate", Vector(0, 0, 10))
             return on
         end, false},
        {"point at the near plane", function() return AgentGetWorldPosFromScreenPos("lamp", {x = 0.5, y = 0.5}) end,
         Vector(0, 0, 0.1)},
        {"point at a depth", function() return AgentGetWorldPosFromScreenPos("lamp", {x = 0.25, y = 0.75}, 8) end,
         Vector(8, -4, 8)},
        {"a depth below the near plane is used as given",
         function() return AgentGetWorldPosFromScreenPos("lamp", {x = 0.5, y = 0.5}, 0.05) end, Vector(0, 0, 0.05)},
        {"the lamp stays", function() return AgentGetWorldPos("lamp") end, Vector(2, 0, 4)},
        {"no point without a camera", function() return AgentGetWorldPosFromScreenPos("ghost", {x = 0.5, y = 0.5}) end, nil},
    })
    -- {label, move, where the lamp ends}: the lamp starts each row at (2, 0, 4).
    local moves = {
        {"onto the centre line at its depth", function() AgentSetWorldPosFromScreenPos("lamp", {x = 0.5, y = 0.5}) end,
         Vector(0, 0, 4)},
        {"at a given depth", function() AgentSetWorldPosFromScreenPos("lamp", {x = 0.25, y = 0.75}, 8) end,
         Vector(8, -4, 8)},
        {"a depth below the near plane is raised", function() AgentSetWorldPosFromScreenPos("lamp", {x = 0.5, y = 0.5}, 0.05) end,
         Vector(0, 0, 0.1)},
        {"almost no depth is the agent's own", function() AgentSetWorldPosFromScreenPos("lamp", {x = 0.5, y = 0.5}, 0.0005) end,
         Vector(0, 0, 4)},
        {"logical, depth 0", function() AgentSetWorldPosFromLogicalScreenPos("lamp", {x = 0.5, y = 0.5}, 0) end,
         Vector(0, 0, 4)},
        {"logical through the camera agent", function()
             AgentSetWorldPosFromLogicalScreenPos("lamp", {x = 0.25, y = 0.75}, 8, "eye") end, Vector(8, -4, 8)},
        {"logical through an agent without a camera", function()
             AgentSetWorldPosFromLogicalScreenPos("lamp", {x = 0.5, y = 0.5}, 8, "crate") end, Vector(2, 0, 4)},
        {"an attached agent lands in the world", function()
             AgentSetWorldPosFromScreenPos("mast", {x = 0.5, y = 0.5}) end, Vector(0, 0, 3), "mast"},
    }
    for _, row in ipairs(moves) do
        AgentSetPos("lamp", Vector(2, 0, 4))
        AgentSetPos("mast", Vector(0, 1, 2))
        row[2]()
        expect_vec(AgentGetWorldPos(row[4] or "lamp"), row[3], row[1])
    end
    AgentSetPos("lamp", Vector(2, 0, 4))
    AgentSetPos("mast", Vector(0, 1, 2))
    AgentSetWorldPosFromScreenPos("ghost", {x = 0.1, y = 0.1}, 5)
    expect_vec(AgentGetWorldPos("ghost"), Vector(0, 0, 0), "without a camera nothing moves")
end

function check_screen_distance()
    -- The crate's near face spans x 0.5 -+ 1/36 and y 0.5 -+ 1/18 on the
    -- screen and hides its far face. Turned 45 degrees, its vertical edges
    -- at x = -+sqrt(2), depth 10, reach x = 0.5 + sqrt(2)/40.
    local rows = {
        {"inside", Vector(0.5, 0.5, 0), 0},
        {"right of the box", Vector(0.6, 0.5, 0), 0.6 - (0.5 + 1 / 36)},
        {"below the box", Vector(0.5, 0.7, 0), 0.7 - (0.5 + 1 / 18)},
        {"past a corner", Vector(0.6, 0.7, 0), math.sqrt((0.1 - 1 / 36) ^ 2 + (0.2 - 1 / 18) ^ 2)},
        {"z is ignored", Vector(0.6, 0.5, 7), 0.6 - (0.5 + 1 / 36)},
        {"turned: the widened outline", Vector(0.6, 0.5, 0), 0.6 - (0.5 + math.sqrt(2) / 40), Vector(0, 45, 0)},
        {"wholly behind the camera", Vector(0.6, 0.5, 0), 0, nil, Vector(0, 0, -10)},
    }
    for _, row in ipairs(rows) do
        AgentSetRot("crate", row[4] or Vector(0, 0, 0))
        AgentSetPos("crate", row[5] or Vector(0, 0, 10))
        expect_near(AgentDistanceToScreenPos("crate", row[2]), row[3], 1e-4, row[1])
    end
    AgentSetRot("crate", Vector(0, 0, 0))
    AgentSetPos("crate", Vector(0, 0, 10))
    expect_eq(AgentDistanceToScreenPos("lamp", Vector(0.5, 0.5, 0)), math.huge, "no selection box")
    expect_eq(AgentDistanceToScreenPos("ghost", Vector(0.5, 0.5, 0)), math.huge, "no camera")
end
