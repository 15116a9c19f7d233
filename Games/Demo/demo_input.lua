-- The keeper's clicks: "demo_clicks.imap" maps a left click and the abstract
-- confirm it brings to the methods of a handler table. The click is queued
-- on the keeper, as a game queues one for a player's pick. Then the keeper
-- walks down to the steps over the lighthouse's walk boxes, around a square
-- of floor switched off for the walk, and the chapter waits on the walk's
-- controller. When chores play, he nods first.

local story = require("demo_helpers.lua")
local chapter = {}

-- The frames a queued click may take to come through.
local kClickFrames = 3

-- The floor written for the lighthouse: unit squares from (-6, 0, -6),
-- square (i, j) being triangles 2 * (12 * i + j) and the one after.
-- Triangles 206 and 207 are the square x 2..3, z 1..2, straight between
-- the keeper at (1, 0, 1) and the steps.
local kFloor = "lighthouse.wbox"
local kSwitchedOff = {206, 207}
local kSteps = Vector(4, 0, 1.5)

local function Place(position)
    return string.format("(%.1f, %.1f, %.1f)", position.x, position.y, position.z)
end

local function WalkToTheSteps()
    for _, tri in ipairs(kSwitchedOff) do
        WalkBoxesDisableTri(kFloor, tri)
    end
    local keeper = AgentFind("keeper")
    -- He nods before he sets off; his walk animation paces his steps.
    ChorePlayAndWait("keeper_nod.chore")
    DemoLog("The keeper nods and sets off.")
    local straight = VectorLength(VectorSubtract(kSteps, AgentGetWorldPos(keeper)))
    local walk = PathAgentTo(keeper, kSteps)
    local path = PathAgentGetPathDistanceRemaining(keeper)
    local blocked = PathAgentIsBlocked(keeper)
    ControllerWait(walk)
    for _, tri in ipairs(kSwitchedOff) do
        WalkBoxesDisableTri(kFloor, tri, false)
    end
    local standing = AgentGetWorldPos(keeper)
    DemoLog(string.format("The keeper walks around the switched-off square to the steps and stands at %s: " ..
                          "%.2f along the path, %.2f straight (blocked: %s).",
                          Place(standing), path, straight, tostring(blocked)))
end

function chapter.Play()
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
    WalkToTheSteps()
end

return chapter
