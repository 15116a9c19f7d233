-- Run with hall.scene open: "echo" and then "echo2" have the sound reverb
-- module, "ears" the sound listener module, "bench" neither.
local function name_of(agent)
    if agent == nil then return nil end
    return AgentGetName(agent)
end

local hall = SceneFind("hall")
local cases = {
    {"reverb, scene by name", name_of(SceneGetSoundReverbAgent("hall")), "echo2"},
    {"reverb, scene with extension", name_of(SceneGetSoundReverbAgent("hall.scene")), "echo2"},
    {"reverb, scene handle", name_of(SceneGetSoundReverbAgent(hall)), "echo2"},
    {"listener, scene by name", name_of(SceneGetSoundListenerAgent("hall")), "ears"},
    {"listener, scene handle", name_of(SceneGetSoundListenerAgent(hall)), "ears"},
}
for _, row in ipairs(cases) do
    expect_eq(row[2], row[3], row[1])
end

-- The module's keys are the agent's: the scene's reverb agent answers them.
local reverb = SceneGetSoundReverbAgent("hall")
expect_eq(AgentGetProperties(reverb)["Sound Reverb - Intensity"], 1, "the module's default")
expect_eq(AgentGetProperties("echo")["Sound Reverb - Intensity"], 0.25, "the agent's own value")
