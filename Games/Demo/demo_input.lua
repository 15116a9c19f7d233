-- The keeper's clicks: "demo_clicks.imap" maps a left click and the abstract
-- confirm it brings to the methods of a handler table. The click is queued
-- on the keeper, as a game queues one for a player's pick.

local tour = {}

-- The frames a queued click may take to come through.
local kClickFrames = 3

function tour.Tour()
    local story = require("demo_helpers.lua")
    local checks = story.Checks("input")
    local expect = checks.expect

    local clicks = {}
    function clicks:DemoOnClick(event)
        demoClickEvent = event
        DemoLog("The " .. event.agentName .. " is clicked: " .. InputGetInputCodeName(event.code) .. ".")
    end
    function clicks:DemoOnConfirm(event)
        DemoLog("The click on the " .. event.agentName .. " confirms.")
    end

    demoClickEvent = nil
    InputMapperAddHandler("demo_clicks", clicks)
    expect(InputMapperIsActive("demo_clicks"), "the clicks mapper is active")
    InputMapperQueueEvent(816, 0, "keeper")
    InputMapperQueueEvent(768, 0, "keeper")
    local waited = 0
    while not demoClickEvent and waited < kClickFrames do
        WaitForNextFrame()
        waited = waited + 1
    end
    if not demoClickEvent then
        DemoLog("No input reaches the game yet; the keeper's click is lost.")
    end
    InputMapperRemoveHandler("demo_clicks", clicks)
    expect(not InputMapperIsActive("demo_clicks"), "the clicks mapper stops with its last handler")
    return checks.held
end

return tour
