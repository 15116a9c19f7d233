-- Hostile arguments of the particle emitter queries. A name of no agent
-- answers 0 without a report, as an agent without an emitter does.
local h = hostile
hostile.add_family({"Particle", {
    ParticleEmitterGetCount = {"quiet_agent"},
    ParticleEmitterGetAndResetSpawnCounter = {"quiet_agent"},
}, types = {
    quiet_agent = {good = "keeper", accepts = h.set_of(h.NO_OBJECT, {"number", "text", "empty text"}, h.HUGE)},
}})
