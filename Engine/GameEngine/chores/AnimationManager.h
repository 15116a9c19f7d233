#pragma once

// An agent's animation manager: routes the values of the animations applied
// to the agent, each under the playback controller that times it, to what
// they drive, and blends the animated properties. It lives among the
// objects of the agent's node under the empty name and dies with them; all
// managers stand in one global list that the frame updates once.
//
// Applying an animation instances it with the manager as the target and
// routes each value by its kind and the parts asked for: skeleton values
// (bones, poses, the root) to the skeleton (part 1), node transforms (kind
// 4) to the agent's mover, made when missing (part 2), legacy texture and
// render values to the agent's mesh (part 4), property values (kind 5) to
// a mixer per key of the agent's runtime set, or of its transient set for
// values flagged 0x100000 (part 8); a "Field of View" property value that
// the agent's set lacks drives the agent's camera instead (navigation
// cameras). Values flagged 0x1000 go to the agent's style object when it
// has one. The controller joins the manager's set and
// the manager listens for its stop: a stopped controller's values leave
// every target, and a property entry with no contribution left goes (a
// transient key is removed, so that the runtime value shows again).
//
// Update writes each property entry's mix through the set's key function
// when it differs from the key's value (always in the first pass after a
// value joined): the mix itself when it counts at all, a step toward it
// only for a transform that counts in part. It also poses the skeleton and
// the mesh's animated values.
// Animations are not owned: whoever applies one removes it before it goes,
// or stops its controller. Main thread only.

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/chores/AnimatedPropertyValue.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class FunctionBase;
class PropertySet;
struct Transform;
template <class T>
class AnimationMixer;

class AnimationManager : public WeakPointerID,
                         public ListNode<AnimationManager, 0>,
                         public AnimationInstancingTarget,
                         private PlaybackStopCallback {
public:
    // The parts ApplyAnimation and Update serve; -1 is all of them, -2 all
    // but the skeleton, -3 all but the mover.
    static constexpr int32_t kPartSkeleton = 1;
    static constexpr int32_t kPartMover = 2;
    static constexpr int32_t kPartMesh = 4;
    static constexpr int32_t kPartProperties = 8;
    static constexpr int32_t kPartsAll = -1;
    static constexpr int32_t kPartsAllButSkeleton = -2;
    static constexpr int32_t kPartsAllButMover = -3;

    // Value kinds routed to the property sets, and the flags read here.
    static constexpr uint32_t kKindProperty = 5;
    static constexpr uint32_t kFlagStyleKey = 0x1000;
    static constexpr uint32_t kFlagTransient = 0x100000;

    // Ordered by key, held in place.
    using PropertyValues = std::vector<AnimatedPropertyValue>;

    AnimationManager();
    ~AnimationManager() override;
    AnimationManager(const AnimationManager&) = delete;
    AnimationManager& operator=(const AnimationManager&) = delete;

    // The agent's manager, or null.
    static AnimationManager* Find(const Agent* agent);
    // The agent's manager, made, bound and filed on its node when missing;
    // null without a node.
    static AnimationManager* GetOrCreate(Agent& agent);
    // The frame's pass: every manager's Update, in list order.
    static void UpdateAll(int32_t parts);
    // The controllers whose values from the animation some manager mixes,
    // each once: they hold the animation's values until they stop.
    static std::vector<Ptr<PlaybackController>> FindControllersOf(const Animation* animation);

    void SetAgent(Agent* agent);
    Agent* GetAgent() const;

    // Routes the animation's values under the controller to the parts
    // asked for (kPart bits). The same pair applied again changes nothing.
    void ApplyAnimation(const Ptr<PlaybackController>& controller, Animation* animation, int32_t parts);
    // Everything applied with the animation leaves its targets; a
    // controller left with nothing applied leaves the manager.
    void RemoveAnimation(const Animation* animation);

    // The controllers with values routed here, in identity order.
    uint32_t GetControllerCount() const { return uint32_t(mpControllers.size()); }
    PlaybackController* GetController(uint32_t index) const;
    // The first controller of that name, or null.
    Ptr<PlaybackController> FindController(Symbol name) const;
    // The highest priority of its controllers; the lowest int32 when none.
    int32_t GetHighestPriority() const;
    // Stops and kills every controller (their stop takes their values); a
    // controller that stays in the set ends the loop after eleven passes.
    void StopAllControllers();
    // A controller stopped for good: its values leave every target.
    void OnControllerStopped(PlaybackController* controller);

    // One manager's frame work for the parts asked for.
    void Update(int32_t parts);

    // Every property write recorded in the event log while set.
    void SetLogsEvents(bool bLogs) { mbLogsEvents = bLogs; }
    bool LogsEvents() const { return mbLogsEvents; }
    const PropertyValues& GetRuntimeValues() const { return mRuntimeValues; }
    const PropertyValues& GetTransientValues() const { return mTransientValues; }

    // The instancing target: values routed somewhere are kept, any other
    // refused.
    bool TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) override;
    bool TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value, PlaybackController& controller) override;
    String MapAgentName(const String& name) const override;
    std::unique_ptr<AnimationValueInterfaceBase> NewSkeletonPoseCompound() override;
    bool AddToSkeletonPoseCompound(AnimationValueInterfaceBase& compound, AnimationValueInterfaceBase& bone,
                                   float weight) override;
    Agent* GetInstancingAgent() const override { return GetAgent(); }

private:
    void OnPlaybackStopped(PlaybackController* controller) override { OnControllerStopped(controller); }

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

    // Bone, pose and root values (kinds 3, 8, 9, or a whole pose).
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

    // Where a value goes under the parts being applied; whether it went.
    bool Route(AnimationValueInterfaceBase& value, PlaybackController& controller);
    // A property value joins the mixer of its key in the target set.
    bool AddPropertyValue(AnimationValueInterfaceBase& value, PlaybackController& controller);
    // Each entry's blend written into the target set's key, in key order.
    void ApplyPropertyValues(PropertySet& target, PropertySet& source, PropertyValues& values);
    // One entry's, for any value type; where the pass goes on, or
    // kEndOfPass when its mixer has no value type.
    static size_t ApplyPropertyValue(AnimationManager& manager, PropertySet& target, PropertySet& source,
                                     PropertyValues& values, size_t at);
    // The same for a value type known here (AnimationManager.cpp), mixed
    // on the stack: the entry at `at` and those after it of the same write.
    template <class T>
    static size_t ApplyTypedPropertyValues(AnimationManager& manager, PropertySet& target, PropertySet& source,
                                           PropertyValues& values, size_t at);
    // One entry of them, `entry` at `at`; where the pass goes on.
    template <class T>
    size_t ApplyTypedPropertyValue(PropertySet& target, PropertySet& source, PropertyValues& values,
                                   AnimatedPropertyValue& entry, size_t at, MetaClassDescription* type);
    // The entry's write for its mixer's value type.
    static void ChooseApply(AnimatedPropertyValue& entry);
    // What a write needs of its entry, held while the mixer computes (the
    // entry may move or go meanwhile).
    struct PropertyWrite;
    // Writes the blend `result` of the type into the target set's key when
    // it differs from the key's value or the mixer gained a value; the key
    // is found again first, as the values' scripts may have changed the sets.
    void WriteMixedValue(PropertySet& target, PropertySet& source, PropertyWrite& write, void* result,
                         MetaClassDescription* type);
    // The rest of it, where the key's store alone does not decide.
    void WriteChangedValue(PropertySet& target, PropertySet& source, PropertyWrite& write,
                           PropertySet::KeyInfo& sourceKey, PropertySet* owner, void* result,
                           MetaClassDescription* type);
    void LogPropertyWrite(const AnimationMixerBase& mixer) const;
    // The controller's values leave the property mixers; emptied entries go.
    void RemovePropertyValues(PlaybackController& controller);
    // The value leaves the property mixers (its animation goes).
    void RemovePropertyValue(const AnimationValueInterfaceBase& value);
    void DropEmptyEntries(PropertyValues& values, bool bTransient);
    // A navigation camera's field of view (a float value of the camera's
    // key that the agent's property set lacks) joins the camera's mixer.
    bool AddFieldOfViewValue(AnimationValueInterfaceBase& value, PlaybackController& controller);
    void MixFieldOfView(Agent& agent);
    void InsertController(const Ptr<PlaybackController>& controller);
    void EraseController(const PlaybackController* controller);

    WeakPtr<Agent> mpAgent;
    std::vector<Ptr<PlaybackController>> mpControllers;
    bool mbLogsEvents = false;
    // The parts of the ApplyAnimation under way.
    int32_t mApplyParts = 0;
    std::vector<Entry> mEntries;
    // The entry an animation is instanced into, while it is.
    Entry* mpInstancing = nullptr;
    // After the entries: they go first, while the values they hold live.
    PropertyValues mRuntimeValues;
    PropertyValues mTransientValues;
    std::unique_ptr<AnimationMixer<float>> mpFieldOfViewMixer;
};

ENGINE_CLASS_TYPE_NAME(AnimationManager);
