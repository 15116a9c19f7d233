#pragma once

// The conditions of a dialog tree: a condition owns an identifier and may
// be followed by weak references; its kinds test a rule, a time or an
// input. Objects are made, copied and destroyed through their kinds'
// descriptions (the base's makes nothing); their run-time state lives in
// the instances CreateInstance makes (DlgConditionInstance.h).
//
// A copy is a new object: it keeps the identifier and the kind's fields,
// and no weak reference follows it yet.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/scene/Rule.h"

#include <cstdint>
#include <memory>

class DlgConditionInstance;

class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
    DlgCondition() = default;
    DlgCondition(const DlgCondition&) = default;
    ~DlgCondition() override = default;

    using DlgObjIDOwner::operator new;
    using DlgObjIDOwner::operator delete;

    // Every kind answers with its own description and its whole self.
    MetaClassDescription* GetMetaClassDescription() const override = 0;
    void* GetConcreteObject() override { return dynamic_cast<void*>(this); }

    // A new run-time instance of the kind, following this condition.
    virtual std::unique_ptr<DlgConditionInstance> CreateInstance() = 0;
};

class DlgConditionRule final : public DlgCondition {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    std::unique_ptr<DlgConditionInstance> CreateInstance() override;
    Rule mRule;
};

class DlgConditionTime final : public DlgCondition {
public:
    // mDurationClass: a time that passes, or one that never does.
    enum : int32_t { eTimed = 1, eIndefinitely = 2 };

    MetaClassDescription* GetMetaClassDescription() const override;
    std::unique_ptr<DlgConditionInstance> CreateInstance() override;
    // Stored after mDurationClass.
    float mSeconds = 1.0f;
    int32_t mDurationClass = eTimed;
};

class DlgConditionInput final : public DlgCondition {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    std::unique_ptr<DlgConditionInstance> CreateInstance() override;
};

ENGINE_CLASS_TYPE_NAME(DlgCondition);
ENGINE_CLASS_TYPE_NAME(DlgConditionRule);
ENGINE_CLASS_TYPE_NAME(DlgConditionTime);
ENGINE_CLASS_TYPE_NAME(DlgConditionInput);

// Flags 0x8; member: the identifier base. It makes and copies nothing;
// deleting runs the kind's destructor, and a condition held through the
// base is cast to its kind.
template <>
struct MetaClassBuilder<DlgCondition> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// Members: the condition base, then the kind's own: mRule for a rule,
// mDurationClass (eIndefinitely 2, eTimed 1) then mSeconds for a time.
#define ENGINE_DLG_CONDITION_BUILDER(Type)                          \
    template <>                                                     \
    struct MetaClassBuilder<Type> {                                 \
        static void Build(MetaClassDescription& description);      \
        static const MetaObjectOperations* GetObjectOperations();   \
    }
ENGINE_DLG_CONDITION_BUILDER(DlgConditionRule);
ENGINE_DLG_CONDITION_BUILDER(DlgConditionTime);
ENGINE_DLG_CONDITION_BUILDER(DlgConditionInput);
#undef ENGINE_DLG_CONDITION_BUILDER
