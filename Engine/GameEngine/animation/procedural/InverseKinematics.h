#pragma once

// Inverse kinematics objects, at their least: the base with its embedded
// animation, the solver that reaches for a target animation and the attach
// variant. Objects are made, copied and destroyed through their
// descriptions; solving, resetting and setting up against an agent do
// nothing yet.
//
// A copy takes over the source's embedded animation (the source is left
// with an empty one), as a chore's clone of its objects expects.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <vector>

class InverseKinematicsBase {
public:
    InverseKinematicsBase() = default;
    InverseKinematicsBase(const InverseKinematicsBase& source);
    InverseKinematicsBase& operator=(const InverseKinematicsBase&) = delete;
    virtual ~InverseKinematicsBase() = default;

    // Inverse kinematics objects live on the engine heap, null when it refuses.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // The per-frame solve, the reset of the working state and the set-up.
    virtual void Solve() {}
    virtual void Reset() {}
    virtual void SetUp() {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    Animation mAnimation;
};

class InverseKinematicsAttach : public InverseKinematicsBase {
public:
    InverseKinematicsAttach() = default;
    InverseKinematicsAttach(const InverseKinematicsAttach&) = default;
    MetaClassDescription* GetMetaClassDescription() const override;
};

class InverseKinematics : public InverseKinematicsBase {
public:
    // One working entry of the solver: two references it does not own,
    // then its state.
    struct WorkingEntry {
        const void* mpFirst = nullptr;
        const void* mpSecond = nullptr;
        uint32_t mState[8] = {};
    };

    InverseKinematics() = default;
    // The target animation is shared with one more lock on it; settings and
    // working entries are copied.
    InverseKinematics(const InverseKinematics&) = default;
    ~InverseKinematics() override { ClearWorkingEntries(); }

    void Reset() override { ClearWorkingEntries(); }
    MetaClassDescription* GetMetaClassDescription() const override;

    void ClearWorkingEntries() { std::vector<WorkingEntry>().swap(mWorkingEntries); }

    HandleLock<Animation> mhTargetAnimation;
    uint32_t mSettings[3] = {};
    bool mbEnabled = false;
    std::vector<WorkingEntry> mWorkingEntries;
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
// "Baseclass_InverseKinematicsBase"; operation 11 answers 1.0.
template <>
struct MetaClassBuilder<InverseKinematicsAttach> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
// "Baseclass_InverseKinematicsBase", "mhTargetAnimation"; operation 11
// answers 1.0.
template <>
struct MetaClassBuilder<InverseKinematics> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
