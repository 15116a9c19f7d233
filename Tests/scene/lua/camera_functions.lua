-- Run with studio.scene open (see CameraScriptTest.cpp) in an 800 x 400
-- viewport: eye, the pushed camera, at the origin looking along +Z with 120
-- units of field of view (90 degrees vertically: a focal length of 200
-- pixels); wide, a camera not pushed, at (0, 0, -4) with a field of view of
-- 60 at scale 0.5; lamp, no camera, at (2, 0, 4). Seen through eye a point
-- (x, y, z) lands at (0.5 - x / 4z, 0.5 - y / 2z, z).

local zero = Vector(0, 0, 0)

function expect_vec(actual, expected, message)
    if type(actual) ~= "userdata" and type(actual) ~= "table" then
        expect_eq(actual, expected, message)
        return
    end
    for _, field in ipairs({"x", "y", "z"}) do
        expect_near(actual[field], expected[field], 1e-4, message .. " " .. field)
    end
end

-- Each camera change of the studio, by camera agent name.
changes = {}
function on_camera(name) changes[#changes + 1] = name end
SceneAddOnCameraChangeCallback("studio", "on_camera")

local function current() return AgentGetName(AgentGetCamera("lamp")) end

-- Rows of {label, call, the studio's current camera after it, the camera
-- changes it signals}. The rows run in order, each from where the last
-- left the layer.
function check_layers()
    local rows = {
        {"at start", function() end, "eye", {}},
        {"push", function() CameraPush("wide") end, "wide", {"wide"}},
        {"push of the top camera", function() CameraPush("wide") end, "wide", {}},
        {"pop of the top camera", function() CameraPop("wide") end, "eye", {"eye"}},
        {"pop of a camera not on the layer", function() CameraPop("wide") end, "eye", {}},
        {"push below", function() CameraPush("wide") CameraPush("eye") end, "eye", {"wide", "eye"}},
        {"pop from below the top", function() CameraPop("wide") end, "eye", {}},
        {"push again", function() CameraPush("wide") end, "wide", {"wide"}},
        -- Emptied and pushed again: the same camera, signalled once more.
        {"activate a camera above another", function() CameraActivate("wide") end, "wide", {"wide"}},
        {"activate the only camera", function() CameraActivate("wide") end, "wide", {}},
        {"activate empties the layer below it", function() CameraActivate("eye") CameraPop("eye") end, nil, {"eye"}},
        {"activate on an empty layer", function() CameraActivate("eye") end, "eye", {"eye"}},
    }
    for _, row in ipairs(rows) do
        changes = {}
        expect_no_report("ScriptError", row[2], row[1])
        expect_eq(AgentGetCamera("lamp") and current(), row[3], row[1])
        expect_eq(#changes, #row[4], row[1] .. ": changes")
        for i, name in ipairs(row[4]) do
            expect_eq(changes[i], name, row[1] .. ": change " .. i)
        end
    end
    expect_eq(AgentGetProperty("wide", "Camera Push"), false, "the push key is left alone")
    expect_eq(AgentGetProperty("eye", "Camera Push"), true, "the push key is left alone")
end

function check_screen()
    local rows = {
        {"ahead", function() return CameraGetScreenPosFromWorldPos("eye", Vector(2, 0, 4)) end, Vector(0.375, 0.5, 4)},
        {"above", function() return CameraGetScreenPosFromWorldPos("eye", Vector(0, 2, 4)) end, Vector(0.5, 0.25, 4)},
        {"a table", function() return CameraGetScreenPosFromWorldPos("eye", {x = -4, y = -2, z = 8}) end,
         Vector(0.625, 0.625, 8)},
        {"behind keeps its depth", function() return CameraGetScreenPosFromWorldPos("eye", Vector(0, 0, -2)) end,
         Vector(0.5, 0.5, -2)},
        {"through another camera", function() return CameraGetScreenPosFromWorldPos("wide", Vector(0, 0, 4)) end,
         Vector(0.5, 0.5, 8)},
        {"logical", function() return CameraGetLogicalScreenPos("eye", Vector(2, 0, 4)) end, Vector(0.375, 0.5, 4)},
        {"logical by agent object", function() return CameraGetLogicalScreenPos(AgentFind("eye"), {x = -4, y = -2, z = 8}) end,
         Vector(0.625, 0.625, 8)},
        {"world at a depth", function() return CameraGetWorldPosFromLogicalScreenPos("eye", {x = 0.25, y = 0.75}, 8) end,
         Vector(8, -4, 8)},
        {"world at depth 0 is on the near plane",
         function() return CameraGetWorldPosFromLogicalScreenPos("eye", {x = 0.5, y = 0.5}, 0) end, Vector(0, 0, 0.1)},
        {"a depth below the near plane is raised to it",
         function() return CameraGetWorldPosFromLogicalScreenPos("eye", {x = 0.25, y = 0.5}, 0.05) end,
         Vector(0.1, 0, 0.1)},
        {"world through a moved camera",
         function() return CameraGetWorldPosFromLogicalScreenPos("wide", {x = 0.5, y = 0.5}, 3) end, Vector(0, 0, -1)},
    }
    for _, row in ipairs(rows) do
        expect_no_report("ScriptError", function() expect_vec(row[2](), row[3], row[1]) end, row[1])
    end
end

-- Rows of {label, call, result, the report it makes or nil}.
function check_missing()
    local noCamera = "lamp has no camera"
    local noAgent = "no agent is named attic"
    local rows = {
        {"activate", function() return CameraActivate("lamp") end, nil, "CameraActivate: agent " .. noCamera},
        {"push", function() return CameraPush("lamp") end, nil, "CameraPush: agent " .. noCamera},
        {"pop", function() return CameraPop("lamp") end, nil, "CameraPop: agent " .. noCamera},
        {"field of view", function() return CameraGetFOV("lamp") end, 0, "CameraGetFOV: agent " .. noCamera},
        {"set field of view", function() return CameraSetFOV("lamp", 10) end, nil, "CameraSetFOV: agent " .. noCamera},
        {"screen position", function() return CameraGetScreenPosFromWorldPos("lamp", zero) end, nil,
         "CameraGetScreenPosFromWorldPos: agent " .. noCamera},
        {"logical position", function() return CameraGetLogicalScreenPos("lamp", Vector(1, 1, 1)) end, zero, nil},
        {"world position", function() return CameraGetWorldPosFromLogicalScreenPos("lamp", {x = 0, y = 0}, 5) end,
         zero, nil},
        {"settle without a navigation camera", function() return CameraSettle("lamp") end, nil, nil},
        {"settled without a navigation camera", function() return CameraGetSettled("eye") end, true, nil},
        {"no agent: activate", function() return CameraActivate("attic") end, nil, noAgent},
        {"no agent: field of view", function() return CameraGetFOV("attic") end, 0, noAgent},
        {"no agent: screen position", function() return CameraGetScreenPosFromWorldPos("attic", zero) end, nil, noAgent},
        {"no agent: settled", function() return CameraGetSettled("attic") end, true, noAgent},
        {"no agent: logical position", function() return CameraGetLogicalScreenPos("attic", Vector(1, 1, 1)) end,
         zero, nil},
        {"no agent: world position",
         function() return CameraGetWorldPosFromLogicalScreenPos("attic", {x = 0, y = 0}, 5) end, zero, nil},
        {"nil agent: logical position", function() return CameraGetLogicalScreenPos(nil, Vector(1, 1, 1)) end, zero, nil},
    }
    for _, row in ipairs(rows) do
        local result
        if row[4] then
            expect_report("ScriptError", row[4], function() result = row[2]() end, row[1])
        else
            expect_no_report("ScriptError", function() result = row[2]() end, row[1])
        end
        expect_vec(result, row[3], row[1])
    end
    expect_eq(current(), "eye", "the layer is unchanged")
end

-- Rows of {label, call, the camera's field of view after it}.
function check_fov()
    local rows = {
        {"key value times the scale", function() end, 30},
        {"set directly, read times the scale", function() CameraSetFOV("wide", 240) end, 120},
        {"by agent object", function() CameraSetFOV(AgentFind("wide"), 100) end, 50},
    }
    for _, row in ipairs(rows) do
        row[2]()
        expect_near(CameraGetFOV("wide"), row[3], 1e-4, row[1])
    end
    expect_eq(AgentGetProperty("wide", "Field of View"), 60, "the key keeps its value")
    -- 120 units at scale 0.5 is 90 degrees: from (0, 0, -4) the point
    -- (2, 0, 4) is 8 ahead and lands as it would through eye at that depth.
    CameraSetFOV("wide", 240)
    expect_vec(CameraGetScreenPosFromWorldPos("wide", Vector(2, 0, 4)), Vector(0.4375, 0.5, 8),
               "the projection follows the new field of view")
end

-- Rows of {label, call, key, value read back}.
function check_nav_keys()
    local rows = {
        {"target", function() CameraSetNavTarget("eye", "lamp") end, "NavCam - Target Agent", "lamp"},
        {"target by agent object", function() CameraSetNavTarget("eye", AgentFind("wide")) end,
         "NavCam - Target Agent", "wide"},
        {"target offset", function() CameraSetNavTargetOffset("eye", 1, -2, 0.5) end, "NavCam - Target Offset",
         Vector(1, -2, 0.5)},
        {"home", function() CameraSetNavHome("eye", 4, 5, 6) end, "NavCam - Home Position", Vector(4, 5, 6)},
        {"reset on activate off", function() CameraSetNavResetOnActivate("eye", false) end,
         "NavCam - Reset on Activate", false},
        {"reset on activate on", function() CameraSetNavResetOnActivate("eye", true) end,
         "NavCam - Reset on Activate", true},
    }
    for _, row in ipairs(rows) do
        expect_no_report("ScriptError", row[2], row[1])
        expect_vec(AgentGetProperty("eye", row[3]), row[4], row[1])
    end
    expect_report("ScriptError", "no agent is named attic", function() CameraSetNavTarget("eye", "attic") end)
    expect_eq(AgentGetProperty("eye", "NavCam - Target Agent"), "wide", "a missing target writes nothing")
    expect_eq(AgentGetProperty("lamp", "NavCam - Target Agent"), nil, "the lamp has no such key")
end
