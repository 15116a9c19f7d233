#pragma once

// Inverse-kinematics animations: a chain of an agent's joints bent so that
// its end joint reaches a goal, while the rest of the pose still comes from
// the skeleton-pose mix.
//   InverseKinematics ("ik"): the goal is where the end joint stands in a
//     target animation at the controller's time, composed from the top of
//     the skeleton down.
//   InverseKinematicsAttach: the goal is a scene node (an agent's node or
//     one of its bones) in the frame of the skeleton's root node.
//
// A chore starts an object on an agent (operation 3 with the instancing
// record): the object reads its keys from the chore resource's property set,
// builds one IKAnimatedValue per chain joint and one chain on the skeleton
// instance's IK skeleton, hands the values to the record's target and joins
// the skeleton instance's IK list. From then on the instance's pose update
// drives it: the values ask for a solve, the object sets the goal, the
// skeleton solves, and the values carry the solved joints with weight 1 in
// the second evaluation of the frame. When the controller stops, the
// instance detaches the object; the values and chain stay until the next
// start or the object's end. Values handed to a chore agent instance stay
// in its mix until the resource's controller stops, so a restart keeps them
// aside, carrying nothing, until the object goes.
//
// A started object remembers the set it read its keys from only while the
// set lives: the set deleting the object's callbacks (it was destroyed)
// makes the object forget it. Starting a started object first takes it out
// of its previous skeleton instance and of the agent's mix.
//
// A copy takes over the source's embedded animation (the source is left
// with an empty one), as a chore's clone of its objects expects; it is not
// started. Main thread only.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/chores/SkeletonIKObject.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <memory>
#include <vector>

class ChoreAgentInst;
class IKChain;
class IKSkeleton;
class Node;
class PropertySet;
class ResourceConcreteLocation;
class SkeletonInstance;
class SklNodeData;
struct AnimationInstancing;

class InverseKinematicsBase : public SkeletonIKObject {
public:
    InverseKinematicsBase();
    InverseKinematicsBase(const InverseKinematicsBase& source);
    InverseKinematicsBase& operator=(const InverseKinematicsBase&) = delete;
    ~InverseKinematicsBase() override;

    // Inverse kinematics objects live on the engine heap, null when it refuses.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // Gives the chain its goal for this frame.
    virtual void UpdateGoal() {}
    virtual void ClearJointRecords() {}
    // Binds the keys, reads them and builds the chain and its values.
    virtual void Setup(ChoreAgentInst* agentInstance) {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // Starts the object on the record's agent; nothing is applied when the
    // agent has no skeleton instance or the record no controller.
    void Start(const AnimationInstancing& record);

    void PrepareSolve() override;
    // The solved joints into the values, in animation space.
    void ReadSolvedJoints() override;
    void ClearSolvedWeights() override;
    void MarkIKJoints() override;
    // Lets go of the key callbacks and their set, the skeleton instance and
    // the controller; the chain and the values stay.
    void Detach() override;
    PlaybackController* GetIKController() const override { return mpController.Get(); }

    SkeletonInstance* GetSkeletonInstance() const { return mpSkeletonInstance; }
    PropertySet* GetPropertySet() const { return mpPropertySet; }
    IKChain* GetChain() const { return mpChain.get(); }

    Animation mAnimation;

protected:
    // Makes the joint's value and appends it to the animation.
    void AddJointValue(const SklNodeData& joint);
    // The joints from the end joint upward, at most `limit` of them (all
    // when negative); the next joint is the one named like the node's parent.
    std::vector<SklNodeData*> WalkUpFrom(Symbol endJoint, int32_t limit) const;
    IKSkeleton* GetIKSkeleton() const;
    void SetChain(IKChain* chain);
    // Adds the key callbacks, calls them and builds the chain.
    template <class Object>
    void BindKeys(Object& object);

    SkeletonInstance* mpSkeletonInstance = nullptr;
    Ptr<PlaybackController> mpController;
    std::unique_ptr<IKChain> mpChain;
    float mLastControllerTime = 0.0f;

private:
    friend class IKPropertySetWatch;

    // A started object leaves its skeleton instance and the agent's mix.
    void LeavePreviousStart();
    // Empties the animation; values a chore's mix may still hold are kept aside.
    void ReleaseValues();
    void WatchPropertySet(PropertySet& set);

    PropertySet* mpPropertySet = nullptr;
    // Whether the values went to a chore agent instance's mix.
    bool mbValuesInChoreMix = false;
    // Values of earlier starts that a chore's mix may still hold; they carry
    // nothing and go with the object.
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mRetiredValues;
};

class InverseKinematicsAttach : public InverseKinematicsBase {
public:
    InverseKinematicsAttach() = default;
    InverseKinematicsAttach(const InverseKinematicsAttach&) = default;
    MetaClassDescription* GetMetaClassDescription() const override;

    void UpdateGoal() override;
    void Setup(ChoreAgentInst* agentInstance) override;
    void BuildChain();
    // The node the end joint follows, or null.
    Node* FindAttachNode() const;

    // The module's default keys, written as "module_inversekinematicsattach.prop".
    static void CreateModuleProperties(ResourceConcreteLocation& location);
    static void BuildModuleProperties(PropertySet& set);

    void SetTargetNode(const Symbol& name) { mTargetNode = name; }
    void SetAttachAgent(const Symbol& name) { mAttachAgent = name; }
    void SetAttachNode(const Symbol& name) { mAttachNode = name; }
    void SetChainLength(int32_t length) { mChainLength = length; }

    Symbol mTargetNode;
    Symbol mAttachAgent;
    Symbol mAttachNode;
    int32_t mChainLength = 0;
};

class InverseKinematics : public InverseKinematicsBase {
public:
    static constexpr const char* kExtension = "ik";

    // One joint from the end joint up to the top of the skeleton: the
    // target animation's value of its name (not owned; null when none), the
    // joint, and its rest transform from the skeleton.
    struct JointRecord {
        AnimationValueInterfaceBase* mpTargetValue = nullptr;
        SklNodeData* mpJoint = nullptr;
        Transform mRestTransform;
    };

    InverseKinematics() = default;
    // The target animation is shared with one more lock on it; the settings
    // are copied, the joint records are not.
    InverseKinematics(const InverseKinematics& source);
    ~InverseKinematics() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void UpdateGoal() override;
    void ClearJointRecords() override { mJointRecords.clear(); }
    void Setup(ChoreAgentInst* agentInstance) override;
    void BuildChain();
    // The target animation's length, 1 without one.
    float GetLength() const;

    // The module's default keys, written as "module_inversekinematics.prop".
    static void CreateModuleProperties(ResourceConcreteLocation& location);
    static void BuildModuleProperties(PropertySet& set);

    void SetTargetNode(const Symbol& name) { mTargetNode = name; }
    void SetChainLength(int32_t length) { mChainLength = length; }
    void SetMatchRotation(bool bMatch) { mbMatchRotation = bMatch; }

    const std::vector<JointRecord>& GetJointRecords() const { return mJointRecords; }

    HandleLock<Animation> mhTargetAnimation;
    Symbol mTargetNode;
    int32_t mChainLength = 0;
    bool mbMatchRotation = false;

private:
    std::vector<JointRecord> mJointRecords;
};

// One joint of an IK chain in the skeleton-pose mix: the joint's solved
// parent-relative transform (in animation space) with weight 1 after a
// solve, else nothing with everything beneath passed through (and a solve
// asked of the owner's skeleton instance).
class IKAnimatedValue final : public AnimationValueInterfaceBase {
public:
    explicit IKAnimatedValue(InverseKinematicsBase* owner) : mpOwner(owner) {}

    MetaClassDescription* GetValueType() const override;
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;

    InverseKinematicsBase* mpOwner;
    Transform mTransform;
    float mSolvedWeight = 0.0f;
};

ENGINE_CLASS_TYPE_NAME(InverseKinematicsBase);
ENGINE_CLASS_TYPE_NAME(InverseKinematicsAttach);
ENGINE_CLASS_TYPE_NAME(InverseKinematics);

// Never stored (0x1); New gives null: the base is never made on its own.
template <>
struct MetaClassBuilder<InverseKinematicsBase> {
    static constexpr uint32_t kPresetFlags = MetaFlag_NotSerialized;
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
// "Baseclass_InverseKinematicsBase"; operation 11 answers 1.0, operation 3
// starts the object.
template <>
struct MetaClassBuilder<InverseKinematicsAttach> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
// "Baseclass_InverseKinematicsBase", "mhTargetAnimation"; operation 11
// answers the target animation's length, operation 3 starts the object.
template <>
struct MetaClassBuilder<InverseKinematics> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
