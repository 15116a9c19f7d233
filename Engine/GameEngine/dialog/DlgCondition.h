#pragma once

// The conditions of a dialog tree, at their least: a condition owns an
// identifier and may be followed by weak references; its kinds test a rule,
// a time or an input. Objects are made, copied and destroyed through their
// descriptions; evaluating them comes with the dialog's execution.
//
// A copy is a new object: it keeps the identifier and the kind's fields,
// and no weak reference follows it yet.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dialog/DlgObjID.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/scene/Rule.h"

#include <cstdint>

class DlgCondition : public WeakPointerID, public DlgObjIDOwner {
public:
    DlgCondition() = default;
    DlgCondition(const DlgCondition&) = default;
    ~DlgCondition() override = default;

    using DlgObjIDOwner::operator new;
    using DlgObjIDOwner::operator delete;

    MetaClassDescription* GetMetaClassDescription() const override = 0;
    void* GetObjectPointer() { return dynamic_cast<void*>(this); }
};

class DlgConditionRule final : public DlgCondition {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    Rule mRule;
};

class DlgConditionTime final : public DlgCondition {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    float mSeconds = 0.0f;
    int32_t mDurationClass = 0;
};

class DlgConditionInput final : public DlgCondition {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
};

ENGINE_CLASS_TYPE_NAME(DlgCondition);
ENGINE_CLASS_TYPE_NAME(DlgConditionRule);
ENGINE_CLASS_TYPE_NAME(DlgConditionTime);
ENGINE_CLASS_TYPE_NAME(DlgConditionInput);

// Flags 0x8 and the identifier's base part; held through the base, a
// condition is cast to its kind.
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
