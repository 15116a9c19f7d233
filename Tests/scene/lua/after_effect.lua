-- Run with lighthouse.scene open: "glow" and "haze" have after effects
-- ("haze" selectable in its own set), "bench" has none.
-- after_effect_selectable(name) reads an agent's switch (nil: no after effect).
local cases = {
    -- what, agent as the game passes it, switch, agent read back, switch then
    {"by name", "glow", true, "glow", true},
    {"by script object", AgentFind("haze"), false, "haze", false},
    {"by Symbol", Symbol("glow"), false, "glow", false},
    {"any value but nil and false is true", "haze", 0, "haze", true},
    {"nil is false", "haze", nil, "haze", false},
    {"an agent without an after effect", "bench", true, "bench", nil},
}
for _, c in ipairs(cases) do
    expect_no_report("ScriptError", function() RenderSetAgentSelectableAE(c[2], c[3]) end)
    expect_eq(after_effect_selectable(c[4]), c[5], c[1])
end

-- No agent of that name, or none at all: nothing changes, nothing is said.
RenderSetAgentSelectableAE("glow", true)
expect_no_report("ScriptError", function()
    RenderSetAgentSelectableAE("nobody", false)
    RenderSetAgentSelectableAE(nil, false)
    RenderSetAgentSelectableAE()
end)
expect_eq(after_effect_selectable("glow"), true, "left alone")

-- The switch is the object's alone: the agent's key keeps its value.
expect_eq(AgentGetProperty("glow", "Selectable"), false, "the module's default")
expect_eq(AgentGetProperty("haze", "Selectable"), true, "the agent's own value")
