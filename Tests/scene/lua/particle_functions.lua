-- Run with yard.scene open: "torch" has an emitter that spawned a burst of
-- 12 long-lived particles, "lamp" has an emitter that spawned none, "bench"
-- has no emitter.
local cases = {
    -- what, function, agent as the game passes it, result
    {"the live count", ParticleEmitterGetCount, "torch", 12},
    {"by script object", ParticleEmitterGetCount, AgentFind("torch"), 12},
    {"the spawn counter", ParticleEmitterGetAndResetSpawnCounter, "torch", 12},
    {"a second call in the frame", ParticleEmitterGetAndResetSpawnCounter, "torch", 0},
    {"the count stays", ParticleEmitterGetCount, "torch", 12},
    {"an emitter that spawned none", ParticleEmitterGetCount, "lamp", 0},
    {"no emitter", ParticleEmitterGetCount, "bench", 0},
    {"no emitter, counter", ParticleEmitterGetAndResetSpawnCounter, "bench", 0},
    {"no such agent", ParticleEmitterGetCount, "nobody", 0},
    {"nil", ParticleEmitterGetAndResetSpawnCounter, nil, 0},
    {"a number", ParticleEmitterGetCount, 3, 0},
    {"a number, counter", ParticleEmitterGetAndResetSpawnCounter, 3, 0},
    {"a table", ParticleEmitterGetCount, {}, 0},
    {"a table, counter", ParticleEmitterGetAndResetSpawnCounter, {name = "torch"}, 0},
    {"a boolean", ParticleEmitterGetCount, true, 0},
}
for _, c in ipairs(cases) do
    expect_no_report("ScriptError", function()
        expect_eq(c[2](c[3]), c[4], c[1])
    end)
end
