-- Hostile arguments of the particle emitter queries. Whatever names no
-- agent (a name of none, a number, a table, a destroyed agent) answers 0
-- without a report, as an agent without an emitter does.
local h = hostile
hostile.add_family({"Particle", {
    ParticleEmitterGetCount = {"quiet_agent"},
    ParticleEmitterGetAndResetSpawnCounter = {"quiet_agent"},
}, types = {
    quiet_agent = {good = "keeper", accepts = h.set_of(h.ALL)},
}})
