#pragma once

// What the sound code asks of the chore layer, which installs it at start-up:
// the animations whose values drive a chore-issued sound, and the issuing
// resource's properties, blocks and object type. The animations belong to
// their chore resources and live as long as the chores playing them. Main
// thread.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"

#include <vector>

class Agent;
class Animation;
class ChoreResource;
class MetaClassDescription;
class PlaybackController;
class PropertySet;

class SoundChoreService {
public:
    static constexpr const char* kServiceName = "SoundChoreService";

    // The chore resource's control animation.
    virtual Animation* GetResourceControlAnimation(ChoreResource& resource) = 0;
    // Walking from the controller up through its parents: for each one that
    // plays a chore, the control animation of the resource of that chore's
    // first agent that is its own (flag 4), when it has one. Nearest first.
    // Each comes with the controller it is read at (the one playing it).
    struct ChoreAnimation {
        Animation* mpAnimation = nullptr;
        PlaybackController* mpController = nullptr;
    };
    virtual void GetChoreAgentAnimations(PlaybackController& controller, std::vector<ChoreAnimation>& out) = 0;

    // The resource's own property set; empty when it has none.
    virtual Handle<PropertySet> GetResourceProperties(ChoreResource&) { return Handle<PropertySet>(); }
    // The resource's blocks on its chore's timeline, in order.
    struct Block {
        float mStart = 0.0f;  // seconds
        float mEnd = 0.0f;
    };
    virtual void GetResourceBlocks(ChoreResource&, std::vector<Block>&) {}
    // The type of the object the resource plays; null when it has none.
    virtual MetaClassDescription* GetResourceObjectType(ChoreResource&) { return nullptr; }
    // The agent's name; empty when the chore layer does not say.
    virtual Symbol GetAgentName(const Agent&) { return Symbol(); }
    // A weak reference to the agent; empty when the chore layer does not say.
    virtual WeakPtr<Agent> GetAgentReference(Agent&) { return WeakPtr<Agent>(); }

protected:
    ~SoundChoreService() = default;
};
