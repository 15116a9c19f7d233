#pragma once

// An agent's animation manager: the animations applied to the agent, each
// under the playback controller that times it, and the mix of their values
// into the agent. It lives among the objects of the agent's node under the
// empty name and dies with them.
//
// Applying an animation instances it with the manager as the target: the
// manager keeps the values the animation hands it under the controller, and
// takes over the values made for it that it uses; they go when the
// animation is removed or its controller is killed. Skeleton values (the
// animation's poses and the compound instancing gathers its bone values
// into) go into the agent's one skeleton-pose mixer under their controller;
// the mixer's entry owns a compound made for the manager. The "root" clone
// is refused; no chore maps agent names yet, so names map to themselves.
//
// Controllers stand in ascending priority (equal priorities in the order
// they came), so the mix applies the highest priority last: an absolute
// value of a higher-priority controller wins over a lower one, weighed by
// its contribution. Stopped controllers contribute nothing; killed ones are
// dropped at the next update, with everything applied under them.
//
// What the mix drives: node-transform values (kind 4) set the agent node's
// world transform, field-of-view values (kind 5) the agent's camera (each
// kind through a mixer of its own: equal priorities average, higher ones
// override by weight), and
// animation values of no kind the agent's property key of their name when
// the key holds their value type (each computed through a computed value of
// that type, blended over the key's value and set, so the key's callbacks
// hear of it; a key is never made). Values
// of the legacy texture kinds go to the agent's mesh render object when the
// animation is applied; each update the mesh prepares its mixers and then
// writes what they mix.
// Skeleton values (single-node transforms, whole poses and the root-node
// clone: kinds 3, 8 and 9) go to the agent's skeleton instance, which mixes
// them itself; the manager takes them back when their animation goes or
// their controller is killed, and brings the skeleton up to date when it
// updates the skeleton pose of a visible agent. Animations are not owned:
// whoever applies one removes it before it goes. Main thread only.

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class Animation;
class AnimationValueInterfaceBase;
class PlaybackController;
struct Transform;
template <class T>
class AnimationMixer;

class AnimationManager : public WeakPointerID,
                         public ListNode<AnimationManager, 0>,
                         public AnimationInstancingTarget {
public:
    // Update flags.
    static constexpr uint32_t kUpdateSkeletonPose = 1;
    static constexpr uint32_t kUpdateAgentNode = 2;
    static constexpr uint32_t kUpdateCamera = 4;
    static constexpr uint32_t kUpdateProperties = 8;
    static constexpr uint32_t kUpdateAll = 0xFFFFFFFFu;

    AnimationManager();
    ~AnimationManager() override;
    AnimationManager(const AnimationManager&) = delete;
    AnimationManager& operator=(const AnimationManager&) = delete;

    // The agent's manager, or null.
    static AnimationManager* Find(const Agent* agent);
    // The agent's manager, made, bound and filed on its node when missing;
    // null without a node.
    static AnimationManager* GetOrCreate(Agent& agent);
    // The frame's pass: every manager updates everything.
    static void UpdateAll();

    void SetAgent(Agent* agent);
    Agent* GetAgent() const;

    // Applies the animation's values to the agent under the controller, by
    // instancing it (AnimationInstancing options). The same pair applied
    // again changes nothing; the controller takes its place by its priority
    // at the time.
    void ApplyAnimation(const Ptr<PlaybackController>& controller, Animation* animation, uint32_t options = 0);
    // Everything applied with the animation.
    void RemoveAnimation(const Animation* animation);

    // The distinct controllers, in the manager's order (ascending priority).
    uint32_t GetControllerCount() const;
    PlaybackController* GetController(uint32_t index) const;
    // The highest priority of its controllers; the lowest int32 when none.
    int32_t GetHighestPriority() const;

    // Drops killed controllers, then mixes what the flags ask for.
    void Update(uint32_t flags);

    // The instancing target: values of the kinds the manager mixes or offers
    // to the agent's mesh are kept, any other refused.
    bool TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) override;
    bool TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value, PlaybackController& controller) override;
    String MapAgentName(const String& name) const override;
    std::unique_ptr<AnimationValueInterfaceBase> NewSkeletonPoseCompound() override;
    bool AddToSkeletonPoseCompound(AnimationValueInterfaceBase& compound, AnimationValueInterfaceBase& bone,
                                   float weight) override;
    Agent* GetInstancingAgent() const override { return GetAgent(); }

private:
    struct Entry {
        Ptr<PlaybackController> mpController;
        Animation* mpAnimation = nullptr;
        // What instancing gave, in the animation's order; the values made
        // for the manager are also owned here.
        std::vector<AnimationValueInterfaceBase*> mValues;
        std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mOwned;
        // What went to the skeleton instance (not in mValues).
        std::vector<AnimationValueInterfaceBase*> mPoseValues;
    };

    // Whether the manager uses a value of this kind.
    static bool Uses(const AnimationValueInterfaceBase& value);
    static bool IsSkeletonValue(const AnimationValueInterfaceBase& value);
    // Hands a skeleton value to the agent's skeleton instance under the
    // instancing entry's controller; whether the instance took it.
    bool AddSkeletonValue(AnimationValueInterfaceBase& value);
    // Takes the entry's values out of the skeleton instance: all of its
    // controller's when the controller is killed, else the entry's own.
    void RemoveSkeletonValues(const Entry& entry, bool bControllerKilled);
    // Lets the agent's mesh go of the entry's values, or of those made for
    // the manager only.
    void ReleaseFromMesh(const Entry& entry, bool bOwnedOnly);

    void DropKilled();
    void MixNodeTransform(Agent& agent);
    void MixFieldOfView(Agent& agent);
    // The property values into the agent's runtime properties.
    void MixPropertyKeys(Agent& agent);
    // The node-transform and field-of-view values join their mixer when
    // taken and leave it with their entry: by value when the animation goes
    // (another controller may hold the same values), by controller when the
    // controller is killed.
    void AddToMixers(AnimationValueInterfaceBase& value, PlaybackController& controller);
    void RemoveFromMixers(const Entry& entry);
    void RemoveFromMixers(PlaybackController& controller);

    WeakPtr<Agent> mpAgent;
    std::vector<Entry> mEntries;
    // The entry an animation is instanced into, while it is.
    Entry* mpInstancing = nullptr;
    // After the entries: they go first, while the values they hold live.
    std::unique_ptr<AnimationMixer<Transform>> mpNodeMixer;
    std::unique_ptr<AnimationMixer<float>> mpFieldOfViewMixer;
};

ENGINE_CLASS_TYPE_NAME(AnimationManager);
