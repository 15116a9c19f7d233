#pragma once

// An agent's mover: what moves the agent by itself (walks, pushes). It
// lives among the objects of the agent's node under the empty name. So far
// it keeps its agent, whether that agent carries a camera, and its flags;
// no movement is requested of it yet, so its update moves nothing. Main
// thread only.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Agent;

class Mover {
public:
    // Set while the mover is switched off.
    static constexpr uint32_t kFlagDisabled = 4;

    Mover() = default;
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;

    // The agent's mover, or null.
    static Mover* Find(const Agent* agent);
    // The agent's mover, made and filed on its node when missing, and bound
    // to the agent when bound to none; null without a node.
    static Mover* GetOrCreate(Agent& agent);

    // Binds the mover and notes whether the agent carries a camera.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }
    bool IsCameraMover() const { return mbCamera; }

    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return (mFlags & kFlagDisabled) == 0; }
    uint32_t GetFlags() const { return mFlags; }

    // Advances the movement by the time step; nothing while disabled.
    void Update(float timeStep);

private:
    WeakPtr<Agent> mpAgent;
    uint32_t mFlags = 0;
    bool mbCamera = false;
};

ENGINE_CLASS_TYPE_NAME(Mover);
