// The Particle functions: what an agent's particle emitter has alive and
// has spawned. The agent is named by text, Symbol or script object; any
// other argument, a name of no agent, or an agent without an emitter gives
// 0 without a report.

#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

ParticleEmitter* EmitterOf(const Agent* agent) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<ParticleEmitter>() : nullptr;
}

} // namespace

// ParticleEmitterGetCount(agent) -> the emitter's live particles
SCRIPT_FUNCTION(ParticleEmitterGetCount) {
    const ParticleEmitter* const emitter = EmitterOf(call.ToAgent(1));
    return call.ReturnNumber(emitter ? float(emitter->GetParticleCount()) : 0.0f);
}

// ParticleEmitterGetAndResetSpawnCounter(agent) -> the particles spawned
// since the last call
SCRIPT_FUNCTION(ParticleEmitterGetAndResetSpawnCounter) {
    ParticleEmitter* const emitter = EmitterOf(call.ToAgent(1));
    return call.ReturnNumber(emitter ? float(emitter->TakeSpawnCounter()) : 0.0f);
}

SCRIPT_COLLECTION(Particle,
    SCRIPT_ENTRY(ParticleEmitterGetCount),
    SCRIPT_ENTRY(ParticleEmitterGetAndResetSpawnCounter))
