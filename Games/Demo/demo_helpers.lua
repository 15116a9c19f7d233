-- The demo's story helpers, loaded by require.

local story = {}

-- Waits the given number of frames (scene requests are carried out by the
-- frames' scene update).
function story.WaitFrames(count)
    for i = 1, count do
        WaitForNextFrame()
    end
end

-- Ends the story early: one line saying what went wrong; answers false.
function story.Fail(what)
    DemoLog("Demo stopped: " .. what)
    return false
end

-- The checks of one chapter: expect(held, what) stops the story at the
-- first thing that did not hold; held stays true while nothing failed.
function story.Checks(area)
    local checks = {held = true}
    function checks.expect(held, what)
        if not held and checks.held then
            story.Fail(area .. ": " .. what)
            checks.held = false
        end
    end
    return checks
end

return story
