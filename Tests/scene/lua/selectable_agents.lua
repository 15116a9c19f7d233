-- Run with yard.scene open, every selectable agent behind its camera "eye".
-- The pick order: blocker_1, blocker_2, barrel, flat, crate, then shelf,
-- which is not game-selectable.
local function names(agents)
    local list = {}
    for i, agent in ipairs(agents) do
        list[i] = AgentGetName(agent)
    end
    return table.concat(list, ",")
end

expect_eq(names(SceneGetSelectableAgents("yard")), "blocker_1,blocker_2,barrel,flat,crate",
    "the game-selectable agents in pick order")

-- In view of the eye: the crate ahead; blocker_1 ahead but hidden; blocker_2
-- far above (the view reaches up to y = z); the barrel behind. The view's
-- horizontal angle is the vertical one times the aspect ratio, 180 degrees
-- here, so an agent to the side but ahead stays in view.
AgentSetPos("crate", Vector(0, 0, 10))
AgentSetPos("blocker_1", Vector(0, 0, 12))
AgentHide("blocker_1", true)
AgentSetPos("blocker_2", Vector(0, 100, 10))
AgentSetPos("barrel", Vector(0, 0, -10))
local cases = {
    -- what, scene, camera agent, the agents listed
    {"the crate only", "yard", "eye", "crate"},
    {"an agent without a camera", "yard", "crate", ""},
    {"no such scene", "attic", "eye", ""},
}
for _, c in ipairs(cases) do
    expect_eq(names(SceneGetSelectableAgentsInCamera(c[2], c[3])), c[4], c[1])
end
AgentHide("blocker_1", false)
expect_eq(names(SceneGetSelectableAgentsInCamera("yard", "eye")), "blocker_1,crate", "shown again")
-- A hidden agent is still selectable.
AgentHide("crate", true)
expect_eq(names(SceneGetSelectableAgents("yard")), "blocker_1,blocker_2,barrel,flat,crate", "hidden crate listed")
