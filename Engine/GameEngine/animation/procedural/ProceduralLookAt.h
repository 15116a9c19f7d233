#pragma once

// The procedural look-at, at its least: the settings a look-at turns a
// host node with (its nodes, target, limits and axis chores) and the value
// that carries its result to the transform mixers. Objects are made,
// copied and destroyed through their descriptions; the look-at computation
// itself is not here yet, so the value computes nothing.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Procedural_LookAt {
public:
    // When in the frame the look-at is computed.
    class EnumLookAtComputeStage : public EnumBase {
    public:
        enum : int32_t {
            eIdleLookAt = 0,
            eDialogChoreLookAt = 1,
            eFinalLookAt = 2,
        };
        int32_t mVal = eIdleLookAt;
    };

    // Turn limits in degrees, and fixed offsets.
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
    // Every member is copied; the axis chores are shared (one more
    // reference each) and the constraints are the copy's own.
    Procedural_LookAt(const Procedural_LookAt&) = default;
    Procedural_LookAt& operator=(const Procedural_LookAt&) = default;
    virtual ~Procedural_LookAt() = default;

    // Look-ats live on the engine heap, null when it refuses.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    String mHostNode;
    String mTargetAgent;
    String mTargetNode;
    Vector3 mTargetOffset;
    bool mbUsePrivateNode = false;
    DCArray<Constraint> mConstraints;
    AnimOrChore mhXAxisChore;
    AnimOrChore mhYAxisChore;
    bool mbRotateHostNode = false;
    float mLastLRAngle = 0.0f;
    float mLastUDAngle = 0.0f;
    float mLastLRWeight = 0.0f;
    float mLastUDWeight = 0.0f;
    EnumLookAtComputeStage mLookAtComputeStage;
};

// The look-at's result as an animated transform. It is computed, never
// stored: its stream form is empty. Weak references may follow it; a copy
// is a new object that none follows yet.
class Procedural_LookAt_Value : public AnimatedValueInterface<Transform>, public WeakPointerID {
public:
    Procedural_LookAt_Value() = default;
    explicit Procedural_LookAt_Value(Symbol name) : AnimatedValueInterface<Transform>(name) {}
    Procedural_LookAt_Value(const Procedural_LookAt_Value&) = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }
};

ENGINE_CLASS_TYPE_NAME(Procedural_LookAt);
ENGINE_TYPE_NAME(Procedural_LookAt::EnumLookAtComputeStage, "class Procedural_LookAt::EnumLookAtComputeStage");
ENGINE_TYPE_NAME(Procedural_LookAt::Constraint, "struct Procedural_LookAt::Constraint");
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
// the last angles and weights and the compute stage; polymorphic.
template <>
struct MetaClassBuilder<Procedural_LookAt> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
// "Baseclass_AnimatedValueInterface<Transform>"; operation 74 reads and
// writes nothing.
template <>
struct MetaClassBuilder<Procedural_LookAt_Value> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
