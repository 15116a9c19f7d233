#pragma once

// How a chained bucket finds where its emitter's target agent stands (the
// state's target agent): the scene installs it. Without it, or without a
// target, a chain ends at its emitter.

#include "GameEngine/core/Vector.h"

class ParticleEmitterState;

class ParticleAgentPositionService {
public:
    static constexpr const char* kServiceName = "ParticleAgentPositionService";

    virtual ~ParticleAgentPositionService() = default;
    // The state's target agent's world position into `out`; false (leaving
    // it) when there is no target or it is gone.
    virtual bool GetTargetPosition(const ParticleEmitterState& state, Vector3& out) = 0;
};
