-- Answers of the Input, Cursor and Rollover functions that need no frame.
-- The camera "eye" is at (0, 0, -1) looking along +Z; the first cursor is
-- at the middle of the viewport, over the crate at (0, 0, 5).

local function expect_vector(v, x, y, z, what)
    expect_near(v.x, x, 1e-4, what)
    expect_near(v.y, y, 1e-4, what)
    expect_near(v.z, z, 1e-4, what)
end

local answers = {
    {function() return InputGetInputCodeName(768) end, "Abstract Confirm (Left Click, Xbox A)"},
    {function() return InputGetInputCodeName(816) end, "Mouse Left Button (Left Click)"},
    {function() return InputGetInputCodeName(65) end, "A"},
    {function() return InputGetInputCodeName(5000) end, " - UNKNOWN - "},
    {function() return InputPlatformSupportsEvent(65) end, false},
    {function() return InputPlatformSupportsEvent(784) end, true},
    {function() return InputPlatformSupportsEvent(816) end, true},
    {function() return InputPlatformSupportsEvent(768) end, true},
    {function() return InputPlatformSupportsEvent(512) end, false},   -- no controller here
    {function() return InputPlatformSupportsEvent(1024) end, false},
    {function() return InputPlatformSupportsEvent(1280) end, false},
    {function() return InputPlatformSupportsEvent(800) end, false},
    {function() return InputPCIsVKeyPressed(91) end, false},
    {function() return InputPCMouseButtonsAreSwapped() end, false},
    {function() return InputHasJoystick() end, false},
    {function() return IsJoystickXbox() end, false},
    {function() return InputSupportsJoystick() end, true},
    {function() return InputHasKeyboard() end, true},
    {function() return InputSupportsKeyboard() end, true},
    {function() return InputHasMouse() end, true},
    {function() return InputSupportsMouse() end, true},
    {function() return InputHasTouch() end, false},
    {function() return InputSupportsTouch() end, false},
    {function() return AppleControllerIsConnected() end, false},
    {function() return InputMapperIsActive("nowhere") end, false},
    {function() return InputMapperIsActive("clicks") end, false},
    {function() return AgentGetName(CursorGetAgent()) end, "crate"},
    {function() return CursorGetAgent(9) end, nil},
    {function() return RolloverGetText("crate") end, "A crate"},
    {function() return RolloverGetText("old lamp") end, ""},
    {function() return RolloverGetText("eye") end, nil},
    {function() return RolloverGetText("nobody") end, nil},
}
for i, row in ipairs(answers) do
    expect_eq(row[1](), row[2], "answer " .. i)
end

-- The middle of the 800 x 400 viewport.
CursorSetPos({x = 0.1, y = 0.9})
CursorSetAtScreenCenter()
expect_vector(CursorGetDevicePos(), 400, 200, 0, "centred")
expect_report("ScriptError", "there is no cursor 3", function() CursorSetAtScreenCenter(3) end)
CursorEnableRelativeMode(true)

-- The ray under the first cursor, and where it meets a selection box.
expect_no_report("ScriptError", function()
    expect_vector(CursorGet3DOrigin("yard"), 0, 0, -1, "origin")
    expect_vector(CursorGet3DDirection("yard"), 0, 0, 1, "direction")
    expect_vector(ScreenPosToWorldDir({x = 0.5, y = 0.5}, "yard"), 0, 0, 1, "middle")
    expect_vector(ScreenPosToWorldDir({x = 0.25, y = 0.5}, "yard"), math.sqrt(0.5), 0, math.sqrt(0.5), "left")
    expect_vector(CursorGetPointOnAgent("crate"), 0, 0, 4, "front face of the crate")
    expect_vector(CursorGetPointOnAgent("old lamp"), 0, 0, 0, "missed")
    expect_vector(CursorGetPointOnAgent("eye"), 0, 0, 0, "not selectable")
end)

-- Without a scene or a camera: reported, and (0, 0, 0).
local missing = {
    {function() return CursorGet3DOrigin("bare") end, "the scene has no camera"},
    {function() return CursorGet3DDirection("bare") end, "the scene has no camera"},
    {function() return ScreenPosToWorldDir({x = 0.5, y = 0.5}, "bare") end, "the scene has no camera"},
    {function() return CursorGet3DOrigin("nowhere") end, "CursorGet3DOrigin"},
    {function() return CursorGet3DDirection("nowhere") end, "CursorGet3DDirection"},
}
for i, row in ipairs(missing) do
    local result
    expect_report("ScriptError", row[2], function() result = row[1]() end, "missing " .. i)
    expect_vector(result, 0, 0, 0, "missing " .. i)
end

-- Text colours and the mesh switch to their rollover values and back to
-- those of the set the agent was made from.
local function expect_color(c, r, g, b, a, what)
    expect_near(c.r, r, 1e-6, what) expect_near(c.g, g, 1e-6, what)
    expect_near(c.b, b, 1e-6, what) expect_near(c.a, a, 1e-6, what)
end
RolloverEnableTextColor("crate", true)
expect_color(AgentGetProperty("crate", "Text Color"), 1, 0, 0, 1, "rollover colour")
AgentSetProperty("crate", "Text Color", Color(0, 1, 0, 1))
RolloverEnableTextColor("crate", false)
expect_color(AgentGetProperty("crate", "Text Color"), 1, 1, 1, 1, "made-from colour")
RolloverEnableTextBackgroundColor("crate", true)
expect_color(AgentGetProperty("crate", "Text Background Color"), 0, 0, 1, 0.5, "rollover background")
RolloverEnableTextBackgroundColor("crate", false)
expect_color(AgentGetProperty("crate", "Text Background Color"), 0, 0, 0, 0, "made-from background")
RolloverEnableRolloverMesh("crate", true)
assert(AgentGetProperty("crate", "D3D Mesh") == AgentGetProperty("crate", "Rollover Mesh"), "rollover mesh")
RolloverEnableRolloverMesh("crate", false)
assert(AgentGetProperty("crate", "D3D Mesh") ~= AgentGetProperty("crate", "Rollover Mesh"), "made-from mesh")
-- The lamp has no rollover colour of its own to switch to: nothing changes.
RolloverEnableTextColor("old lamp", true)
expect_eq(AgentGetProperty("old lamp", "Text Color"), nil)
