-- The cursors as a game drives them: cursor 0 shown with a look of its own,
-- placed in the middle of the viewport, a second cursor for a second player,
-- and the functions a cursor calls when it rolls onto or off an agent.

local tour = {}

local function near(a, b) return math.abs(a - b) < 1e-3 end

function tour.Tour()
    local checks = require("demo_helpers.lua").Checks("cursors")
    local expect = checks.expect

    expect(CursorHidden() == true, "a new cursor starts hidden")
    CursorHide(false)
    CursorSetSize(40)
    CursorSetColor(1, 0.8, 0.2, 1)
    CursorSetOffset(-4, -4)
    -- The boat's texture streams in, smallest mip first, while the cursor
    -- wears it for a few frames.
    CursorSetTexture("boat")
    expect(CursorGetTexture() ~= nil, "the cursor wears the boat's texture")
    WaitForNextFrame()
    WaitForNextFrame()
    CursorSetTexture("pointer")
    expect(CursorGetTexture() ~= nil, "the cursor keeps its texture")

    CursorSetPos({x = 0.5, y = 0.5})
    local middle = CursorGetPos()
    expect(near(middle.x, 0.5) and near(middle.y, 0.5), "the cursor sits in the middle")
    local pixels = CursorGetDevicePos()
    DemoLog("The pointer appears at " .. pixels.x .. ", " .. pixels.y .. " on the window.")

    CursorEnableMultiple(true, 2)
    expect(CursorIsEnabled(1) == true and CursorHidden(1) == true, "a second cursor exists, hidden")
    CursorEnableMultiple(false)
    expect(CursorHidden(1) ~= nil, "turning the switch off keeps the second cursor")

    RolloverSetRolledOnCallback("DemoCursorOnAgent")
    RolloverSetRolledOffCallback("DemoCursorOffAgent")
    RolloverResetStatus()

    CursorHide(true)
    CursorSetTexture(nil)
    RolloverSetRolledOnCallback(nil)
    RolloverSetRolledOffCallback(nil)
    return checks.held
end

return tour
