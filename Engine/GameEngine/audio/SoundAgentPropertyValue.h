#pragma once

// A factor an agent's properties put on the sounds it plays: the product of
// a general key and either the language key (voice sounds) or the effect key
// (any other sound), each 1 when missing or not a number. The sound's value
// slots take it as a contribution. The agent is reached through
// SoundSceneService and followed weakly: a gone agent, or no service, gives
// 1. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/Symbol.h"

class Agent;

class SoundAgentPropertyValue final : public AnimationValueInterfaceBase {
public:
    SoundAgentPropertyValue(const WeakPtr<Agent>& agent, Symbol generalKey, Symbol ownKey);

    // The factor now.
    float GetFactor() const;

    MetaClassDescription* GetValueType() const override;
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;

private:
    WeakPtr<Agent> mpAgent;
    Symbol mGeneralKey;
    Symbol mOwnKey;
};
