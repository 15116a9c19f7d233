-- The demo's story helpers, loaded by require.

local story = {}

-- Waits the given number of frames (scene requests are carried out by the
-- frames' scene update).
function story.WaitFrames(count)
    for i = 1, count do
        WaitForNextFrame()
    end
end

-- Ends the story early: the game quits with an error that says what went
-- wrong; answers false, which stops the chapters.
function story.Fail(what)
    EngineQuitWithError("Demo stopped: " .. what)
    return false
end

-- Tells which camera a scene is seen through and which of its things that
-- camera shows (the selectable ones in view, in pick order).
function story.ShowView(scene)
    local camera = SceneGetCamera(scene)
    local seen = {}
    for _, agent in ipairs(SceneGetSelectableAgentsInCamera(scene, camera)) do
        seen[#seen + 1] = AgentGetName(agent)
    end
    DemoLog("The " .. scene .. " is seen through " .. AgentGetName(camera) .. "; in view: " ..
            table.concat(seen, ", ") .. ".")
end

return story
