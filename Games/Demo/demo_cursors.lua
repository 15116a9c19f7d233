-- The cursors as a game drives them: cursor 0 shown with a look of its own,
-- placed in the middle of the viewport, a second cursor for a second player,
-- and the functions a cursor calls when it rolls onto or off an agent.

local chapter = {}

function chapter.Play()
    CursorHide(false)
    CursorSetSize(40)
    CursorSetColor(1, 0.8, 0.2, 1)
    CursorSetOffset(-4, -4)
    -- The boat's texture streams in, smallest mip first, while the cursor
    -- wears it for a few frames.
    CursorSetTexture("boat")
    WaitForNextFrame()
    WaitForNextFrame()
    CursorSetTexture("pointer")

    CursorSetPos({x = 0.5, y = 0.5})
    local pixels = CursorGetDevicePos()
    DemoLog("The pointer appears at " .. pixels.x .. ", " .. pixels.y .. " on the window.")

    -- A second player's cursor, then one player again.
    CursorEnableMultiple(true, 2)
    CursorEnableMultiple(false)

    RolloverSetRolledOnCallback("DemoCursorOnAgent")
    RolloverSetRolledOffCallback("DemoCursorOffAgent")
    RolloverResetStatus()

    CursorHide(true)
    CursorSetTexture(nil)
    RolloverSetRolledOnCallback(nil)
    RolloverSetRolledOffCallback(nil)
end

return chapter
