#pragma once

// The procedural look-at: turns a host node of an agent (or a private node
// hung above it) toward another agent, one of its nodes or the camera's
// agent, within angle windows, a rate limit and a fade. The solve gives two
// angles (left-right toward +X, up-down toward +Y, +Z forward; degrees) and
// two weights that run from -1 to 1 across the chosen window. Its settings
// follow keys of the chore resource that plays it; the start binds them and
// hands the rotation value to the host's mix. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <vector>

class Agent;
class ChoreInst;
class ChoreResource;
class PlaybackController;
class Procedural_AnimatedLookAt_Value;
class Procedural_LookAt_InstanceData;
class Procedural_LookAt_Value;
class PropertySet;
class ResourceConcreteLocation;
class Skeleton;
class SklNodeData;
class SkeletonPose;
struct AnimationInstancing;

class Procedural_LookAt {
public:
    // Where the host transform is taken from when the host is not turned.
    class EnumLookAtComputeStage : public EnumBase {
    public:
        enum : int32_t {
            eIdleLookAt = 0,
            eDialogChoreLookAt = 1,
            eFinalLookAt = 2,
        };
        int32_t mVal = eDialogChoreLookAt;
    };

    // Angle windows in degrees, and fixed offsets. A window whose minimum
    // equals its maximum is ignored on that axis.
    struct Constraint {
        float mMaxLeftRight = 30.0f;
        float mMinLeftRight = -30.0f;
        float mMaxUp = 35.0f;
        float mMinUp = -20.0f;
        float mLeftRightFixedOffsset = 0.0f;
        float mUpDownFixedOffsset = 0.0f;
        bool operator==(const Constraint&) const = default;
    };

    Procedural_LookAt() = default;
    // Every stored member is copied; the axis chores are shared (one more
    // reference each) and the constraints are the copy's own. The copy has
    // no rotation value and follows no key.
    Procedural_LookAt(const Procedural_LookAt& other);
    Procedural_LookAt& operator=(const Procedural_LookAt&) = delete;
    // Leaves the keys it follows and deletes its rotation value.
    virtual ~Procedural_LookAt();

    // Look-ats live on the engine heap, null when it refuses.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // ---- Key setters ----
    void SetTargetAgent(const String& name) { mTargetAgent = name; }
    void SetTargetNode(const String& name) { mTargetNode = name; }
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    // Names the host and its private node, and re-binds the rotation value.
    void SetHostNode(const String& name);
    void SetUsePrivateNode(bool bUse) { mbUsePrivateNode = bUse; }
    void SetRotateHostNode(bool bRotate) { mbRotateHostNode = bRotate; }
    void SetXAxisChore(const AnimOrChore& axis) { mhXAxisChore = axis; }
    void SetYAxisChore(const AnimOrChore& axis) { mhYAxisChore = axis; }
    void SetConstraints(DCArray<Constraint>& constraints) { mConstraints = constraints; }
    void SetComputeStage(EnumLookAtComputeStage stage) { mLookAtComputeStage = stage; }

    // ---- The solve ----
    // Hangs the private node between the host bone and its parent.
    void SetupPrivateNode(Procedural_LookAt_InstanceData* inst);
    // The node entry that stands for the host, or null.
    SklNodeData* GetHostNodeEntry(Procedural_LookAt_InstanceData* inst);
    // The angles and weights toward the target; false (outputs untouched)
    // when the host or the target is missing.
    bool ComputeLookAngles(Procedural_LookAt_InstanceData* inst, float& lrAngle, float& udAngle, float& lrWeight,
                           float& udWeight);
    bool ComputeLookWeights(Procedural_LookAt_InstanceData* inst, float& lrWeight, float& udWeight);
    // The world point in the host transform of the compute stage.
    bool ToHostSpace(SklNodeData* entry, Procedural_LookAt_InstanceData* inst, const Vector3& point, Vector3& out);
    // The host bone's world transform rebuilt from the joints' stored poses
    // (idle), and with the walk animator's held pose on every bone (dialog).
    bool GetIdleHostTransform(Procedural_LookAt_InstanceData* inst, Transform& out);
    bool GetDialogHostTransform(Procedural_LookAt_InstanceData* inst, Transform& out);
    // What the rotation value writes: the host's stored position turned by
    // the solved angles; the identity when the solve fails.
    void ComputeLookTransform(Transform& out, Procedural_LookAt_InstanceData* inst);

    // ---- Start and module ----
    // Operation 3: binds the resource's keys and the host's, gives the
    // controller its instance data and hands the values to the target.
    static int32_t ApplyToChoreAgent(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                     void* record);
    // Writes the module's default keys as "module_procedual_look_at.prop".
    static void CreateModuleProperties(ResourceConcreteLocation& location);
    // The module's default keys, in order.
    static void BuildModuleProperties(PropertySet& set);
    static constexpr const char* kModuleFileName = "module_procedual_look_at.prop";

    // An idle look-at's turn is what dialog look-ats see the host in: with
    // the enhanced solve, the host's walk animator holds a copy of the pose
    // while the controller's output shows, and releases it otherwise.
    void ShareIdlePose(Agent& host, const PlaybackController& controller, const SkeletonPose& pose);
    // The preference "Animated Lookats Active" (with its parents): the
    // enhanced solve; false while the preferences are not loaded.
    static bool AnimatedLookAtsActive();
    // Transforms the stage rebuilds write; grown on demand, never shrunk.
    static DCArray<Transform>& GetChainScratch();
    // Makes room for `count` transforms (new ones identity); false when
    // the heap refuses.
    static bool EnsureChainScratch(int32_t count);

    Procedural_LookAt_Value* GetLookAtValue() const { return mpLookAtValue; }
    // The set's "Use Private Node" binding calls this when the set lets go
    // of it: the set is gone or the look-at left it.
    void ForgetResourceProperties() { mpResourceProperties = nullptr; }

    PropertySet* mpResourceProperties = nullptr;
    String mHostNode;
    Symbol mHostNodeSymbol;
    Symbol mPrivateNodeSymbol;
    String mTargetAgent;
    String mTargetNode;
    bool mbUsePrivateNode = true;
    Vector3 mTargetOffset;
    Quaternion mHostRestRotation;
    int32_t mPinnedConstraint = -1;
    DCArray<Constraint> mConstraints;
    AnimOrChore mhXAxisChore;
    AnimOrChore mhYAxisChore;
    bool mbRotateHostNode = true;
    float mLastLRAngle = 0.0f;
    float mLastUDAngle = 0.0f;
    float mLastLRWeight = 0.0f;
    float mLastUDWeight = 0.0f;
    EnumLookAtComputeStage mLookAtComputeStage;

private:
    void BindResourceKeys(PropertySet& set);
    Procedural_LookAt_Value* mpLookAtValue = nullptr;
};

// One per playing chore resource, object data of its controller.
class Procedural_LookAt_InstanceData {
public:
    Procedural_LookAt_InstanceData() = default;
    Procedural_LookAt_InstanceData(const Procedural_LookAt_InstanceData& other);
    Procedural_LookAt_InstanceData& operator=(const Procedural_LookAt_InstanceData&) = delete;
    // Leaves the host's keys and deletes the animated value.
    ~Procedural_LookAt_InstanceData();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // "Look-at Active": a change restarts the fade from the full time.
    void SetActive(bool bActive);
    void SetBufferAngle(float angle) { mBufferAngle = angle; }
    void SetFadeTime(float seconds) { mFadeTime = seconds; }

    // Binds the host's three keys (and leaves those of an earlier host).
    void BindHostKeys(Agent* host);
    Agent* GetHost() const;
    // The fade's blend for this compute, lowering the time left by the
    // host's scaled frame time. With a fade time at or below 0 the switch
    // is at once.
    float StepFade();
    bool IsFadedOut() const { return !mbActive && mFadeTimeLeft <= 0.0f; }

    ChoreInst* mpChoreInst = nullptr;
    ChoreResource* mpChoreResource = nullptr;
    WeakPtr<Agent> mpHostAgent;
    Procedural_AnimatedLookAt_Value* mpAnimatedValue = nullptr;
    PlaybackController* mpController = nullptr;
    std::vector<int32_t> mBoneChain;
    float mFadeTimeLeft = 0.0f;
    float mBufferAngle = 0.0f;
    float mFadeTime = 1.0f;
    bool mbActive = true;

private:
    void UnbindHostKeys();
    // The host and the set its keys are bound on: the set may outlive the
    // host, so the bindings leave it even then.
    WeakPtr<Agent> mpBoundHost;
    Handle<PropertySet> mhBoundKeys;
};

// The look-at's turn inside the host's skeleton-pose mix: a per-node
// transform for the private node (kind 3), or one bone of a whole pose
// (kind 8). It is computed, never stored: its stream form is empty. Weak
// references may follow it; a copy is a new object that none follows yet.
class Procedural_LookAt_Value : public AnimatedValueInterface<Transform>, public WeakPointerID {
public:
    Procedural_LookAt_Value() = default;
    explicit Procedural_LookAt_Value(Symbol name) : AnimatedValueInterface<Transform>(name) {}
    Procedural_LookAt_Value(const Procedural_LookAt_Value&) = default;

    MetaClassDescription* GetValueType() const override;
    // The record is the one of the value's own kind: a ComputedValue<Transform>
    // for kind 3, a SkeletonPose for kind 8; any other kind writes nothing.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // The constraint override: a weight of 0 or more pins the owning
    // look-at to the constraint of that index (its whole part), a negative
    // or non-finite one lets it choose among all of them again.
    void SetConstraintOverrideWeight(float weight);
    float GetConstraintOverrideWeight() const { return mConstraintOverrideWeight; }

    Procedural_LookAt* mpLookAt = nullptr;
    float mConstraintOverrideWeight = -1.0f;
    Symbol mBoneName;
    const Skeleton* mpCachedSkeleton = nullptr;
    int32_t mCachedBoneIndex = -1;
};

ENGINE_CLASS_TYPE_NAME(Procedural_LookAt);
ENGINE_TYPE_NAME(Procedural_LookAt::EnumLookAtComputeStage, "class Procedural_LookAt::EnumLookAtComputeStage");
ENGINE_TYPE_NAME(Procedural_LookAt::Constraint, "struct Procedural_LookAt::Constraint");
ENGINE_CLASS_TYPE_NAME(Procedural_LookAt_InstanceData);
ENGINE_CLASS_TYPE_NAME(Procedural_LookAt_Value);

extern template class DCArray<Procedural_LookAt::Constraint>;

// "Idle Look At" 0, "Dialog Chore Look At" 1, "Final Look At" 2.
template <>
struct MetaClassBuilder<Procedural_LookAt::EnumLookAtComputeStage> {
    static void Build(MetaClassDescription& description);
};
// The six floats, limits then offsets.
template <>
struct MetaClassBuilder<Procedural_LookAt::Constraint> {
    static void Build(MetaClassDescription& description);
};
// The nodes, target, private-node flag, axis chores, host rotation flag,
// the last angles and weights and the compute stage; polymorphic. Class
// flag 0x100000; operations 11 (length 1.0), 2 (nothing) and 3 (the start).
template <>
struct MetaClassBuilder<Procedural_LookAt> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
// "mpChoreInst" and "mpHostAgent".
template <>
struct MetaClassBuilder<Procedural_LookAt_InstanceData> {
    static void Build(MetaClassDescription& description);
};
// "Baseclass_AnimatedValueInterface<Transform>"; operation 74 reads and
// writes nothing.
template <>
struct MetaClassBuilder<Procedural_LookAt_Value> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
