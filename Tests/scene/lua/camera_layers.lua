-- Run with stage.scene open (the agents cam_a, cam_b and cam_c have cameras,
-- prop has none), its scene agent's "Active Camera" key bound, the legacy
-- mode of camera layers, and Tell(name), which notes each name in `told`,
-- registered as the scene's first camera-change callback.
local stage = SceneFind("stage")
local keys = AgentGetProperties(SceneGetSceneAgent(stage))

-- Sets the key as a game sets it; answers what the callbacks were told.
local function activate(value)
    told = {}
    PropertySet(keys, "Active Camera", value)
    Flush()
    return table.concat(told, " ")
end
local function nameOf(agent) return agent and AgentGetName(agent) or "-" end

expect_eq(SceneGetCamera(stage), nil, "no camera is picked at open")
expect_eq(SceneGetSceneCamera(stage), nil, "nor on the scene's own layer")
expect_eq(SceneGetCamera("nowhere"), nil, "a scene that does not resolve")
expect_eq(SceneGetSceneCamera(nil), nil, "no scene")

local picks = {
    -- "Active Camera", the names told, SceneGetCamera, SceneGetSceneCamera
    {"stage.scene:cam_a", "cam_a", "cam_a", "cam_a"},
    {"stage.scene:cam_b", "cam_b", "cam_b", "cam_b"},
    {"stage.scene:prop", "", "-", "-"},
    {"stage.scene:cam_c", "cam_c", "cam_c", "cam_c"},
    {"Chore:cam_a", "", "cam_c", "cam_c"},
}
for _, row in ipairs(picks) do
    expect_eq(activate(row[1]), row[2], row[1])
    expect_eq(nameOf(SceneGetCamera(stage)), row[3], row[1])
    expect_eq(nameOf(SceneGetSceneCamera(stage)), row[4], row[1])
end

-- A name that is no function is reported; the callbacks after it still run,
-- and an empty name is passed over.
function TellAgain(name) told[#told + 1] = "again " .. name end
SceneAddOnCameraChangeCallback(stage, "NoSuchFunction")
SceneAddOnCameraChangeCallback(stage, "")
SceneAddOnCameraChangeCallback(stage, "TellAgain")
local seen
expect_report("ScriptError", "NoSuchFunction", function() seen = activate("stage.scene:cam_a") end)
expect_eq(seen, "cam_a again cam_a")

-- Callbacks may destroy the new camera and close the scene while they are
-- told: the ones after the close do not run, and nothing of the camera or
-- the scene is used afterwards.
function DestroyIt(name) SceneDeleteAgent(stage, name) end
function CloseAll() SceneRemoveAll() end
function TellAfterClose() told[#told + 1] = "after close" end
SceneAddOnCameraChangeCallback(stage, "DestroyIt")
SceneAddOnCameraChangeCallback(stage, "CloseAll")
SceneAddOnCameraChangeCallback(stage, "TellAfterClose")
expect_report("ScriptError", "NoSuchFunction", function() seen = activate("stage.scene:cam_b") end)
expect_eq(seen, "cam_b again cam_b")
expect_eq(AgentExists("cam_b"), false, "destroyed by its callback")
expect_eq(SceneIsActive(stage), false, "closed by its callback")
expect_eq(SceneGetCamera(stage), nil, "a closed scene has no camera")
expect_eq(SceneGetSceneCamera(stage), nil)
