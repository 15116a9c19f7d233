#pragma once

// Instancing: an animation hands its values to the agent that plays it
// (meta operation 3 of Animation, with an AnimationInstancing record). The
// record is also the chore-start record every resource type's operation 3
// receives: the target (an agent's animation manager, or a chore agent
// instance), a word of options, the chore resource being started (null
// outside chores) and the controller the values play under, the resource's
// "time" control value and its blocking for the agent (see ChoreAgentInst),
// and, while an embedded chore forwards its mixed values, the embedded
// chore's agent instance they come from.
//
// The target is implemented above this layer (an agent's animation
// manager). It takes each value for the record's controller and says
// whether it kept it. Values the animation lists stay the animation's;
// values made for the target (the clone of the "root" bone, clones of
// location values with remapped agent names, the skeleton pose compound)
// carry kFlagRuntime and belong to the target once it keeps them, and are
// destroyed when it refuses them. Main thread only.

#include <cstdint>
#include <memory>

class Agent;
class Animation;
class AnimationValueInterfaceBase;
class ChoreAgentInst;
class ChoreResource;
class HandleObjectInfo;
class PlaybackController;
class String;

class AnimationInstancingTarget {
public:
    // A value the animation keeps owning; whether the target uses it.
    virtual bool TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) = 0;
    // A value made for the target: keeping it, the target moves it out of
    // `value`; what is left there is destroyed by the caller.
    virtual bool TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value,
                                PlaybackController& controller) = 0;
    // The agent name through the target's name maps, then its parents'; the
    // name itself when no map has it.
    virtual String MapAgentName(const String& name) const = 0;
    // A new empty compound that gathers bone values into one skeleton pose
    // value; null when the target poses no skeleton (bone values are then
    // left out).
    virtual std::unique_ptr<AnimationValueInterfaceBase> NewSkeletonPoseCompound() = 0;
    // Adds a bone value to a compound the target made; whether it joined.
    virtual bool AddToSkeletonPoseCompound(AnimationValueInterfaceBase& compound, AnimationValueInterfaceBase& bone,
                                           float weight) = 0;
    // The agent the values reach; null when there is none.
    virtual Agent* GetInstancingAgent() const { return nullptr; }
    // The chore agent instance behind the target; null for an agent's
    // animation manager.
    virtual ChoreAgentInst* GetChoreAgentInst() { return nullptr; }

protected:
    ~AnimationInstancingTarget() = default;
};

struct AnimationInstancing {
    // Leaves out movement values: the agent node's transform (kind 4) and
    // values naming agents (kFlagAgentNames).
    static constexpr uint32_t kOptionNoMovement = 0x1;

    AnimationInstancingTarget* mpTarget = nullptr;
    uint32_t mOptions = 0;
    ChoreResource* mpResource = nullptr;
    PlaybackController* mpController = nullptr;
    // Where the resource places the agent's node: a Transform value whose
    // additive part goes in front of the "absoluteNode" value; null when
    // the resource has none.
    AnimationValueInterfaceBase* mpBlockingTransform = nullptr;
    // The agents the blocking targets: the resource's own value of
    // "Chore Resource- Targeted Blocking Agent Names" when it is an animated
    // value of agent-name Symbols (the blocking applies only while the agent
    // hangs where it says); null for no test.
    AnimationValueInterfaceBase* mpBlockingAgentNames = nullptr;
    // The resource's "time" control value; null when it has none.
    AnimationValueInterfaceBase* mpTimeValue = nullptr;
    // The agent instance of an embedded chore whose mixed values the target
    // takes; null otherwise.
    ChoreAgentInst* mpSourceAgentInst = nullptr;
};

// The controller keeps a reference and a lock on the resource while it
// lives (once per resource), so the resource stays loaded while it plays.
void HoldPlayedResource(PlaybackController& controller, HandleObjectInfo& resource);

// Hands the animation's values to the record's target; 1 when done, 0 for
// a record without target or controller.
int32_t InstanceAnimation(Animation& animation, const AnimationInstancing& record);
