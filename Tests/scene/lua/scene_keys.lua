-- Run with harbour.scene open and lighthouse.scene added after it; both
-- scene agents carry the scene module. Each case acts, a frame passes (the
-- scene agent's key callbacks run in the frame), then the open scenes are
-- checked in list order.
local function scene_props(name)
    return AgentGetProperties(SceneGetSceneAgent(name))
end

scene_key_cases = {
    {
        name = "a higher priority goes later in the list",
        act = function() SceneSetRenderPriority("harbour", 5.9) end,
        order = "lighthouse.scene,harbour.scene",
        priorities = {harbour = 5, lighthouse = 0},
    },
    {
        name = "an equal priority goes behind the scene equal to it",
        act = function() SceneSetRenderPriority("lighthouse", 5) end,
        order = "harbour.scene,lighthouse.scene",
        priorities = {harbour = 5, lighthouse = 5},
    },
    {
        name = "writing the key itself moves the scene",
        act = function() PropertySet(scene_props("lighthouse"), "Scene Render Priority", -2) end,
        order = "lighthouse.scene,harbour.scene",
        priorities = {harbour = 5, lighthouse = -2},
    },
    {
        name = "a negative number is truncated toward zero",
        act = function() SceneSetRenderPriority("harbour", -2.7) end,
        order = "lighthouse.scene,harbour.scene",
        priorities = {harbour = -2, lighthouse = -2},
    },
    {
        name = "a scene that is not open is left alone",
        act = function() SceneSetRenderPriority("shore", -9) end,
        order = "lighthouse.scene,harbour.scene",
        priorities = {harbour = -2, lighthouse = -2},
    },
    {
        name = "closing a scene takes it out of the list",
        act = function() SceneRemove("lighthouse") end,
        order = "harbour.scene",
        priorities = {harbour = -2},
    },
    {
        name = "reopened, it binds again, keeps its key and goes behind the equal scene",
        act = function() SceneAdd("lighthouse") end,
        order = "harbour.scene,lighthouse.scene",
        priorities = {harbour = -2, lighthouse = -2},
    },
}

function check_scene_key_case(case)
    expect_eq(table.concat(SceneGetActiveSceneNames(true), ","), case.order, case.name)
    for scene, priority in pairs(case.priorities) do
        expect_eq(scene_props(scene)["Scene Render Priority"], priority, case.name .. ": " .. scene)
    end
end
