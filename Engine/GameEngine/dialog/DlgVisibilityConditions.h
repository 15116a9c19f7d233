#pragma once

// The visibility conditions every dialog node and child carries: a rule, a
// die-off flag, a downstream test and a script expression. Evaluating them
// comes with the dialog's execution.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/core/String.h"

#include <cstdint>

class Rule;

class DlgDownstreamVisibilityConditions {
public:
    // Bit k-1 stands for node kind k; 0 tests nothing downstream.
    Flags mNodeTypeFlags;
    // Nodes a downstream test may evaluate; -999 for no limit.
    int32_t mMaxNumNodeEvals = -999;
};

class DlgVisibilityConditions : public WeakPointerID {
public:
    // mFlags: the conditions own a rule.
    static constexpr uint32_t kFlagHasRule = 0x1;

    DlgVisibilityConditions() = default;
    // A new object with a copy of the other's rule; no weak reference follows it.
    DlgVisibilityConditions(const DlgVisibilityConditions& other);
    DlgVisibilityConditions& operator=(const DlgVisibilityConditions&) = delete;
    ~DlgVisibilityConditions() override;

    bool HasRule(bool evaluate) const;
    // Created on first use.
    Rule* GetRule();
    void Copy(const DlgVisibilityConditions& other);
    void Merge(const DlgVisibilityConditions& other);

    bool mbDiesOff = false;
    Flags mFlags;
    DlgDownstreamVisibilityConditions mDownstreamVisCond;
    String mScriptVisCond;

private:
    Rule* mpRule = nullptr;
};

class DlgVisibilityConditionsOwner {
public:
    DlgVisibilityConditions mVisCond;
};

ENGINE_CLASS_TYPE_NAME(DlgDownstreamVisibilityConditions);
ENGINE_CLASS_TYPE_NAME(DlgVisibilityConditions);
ENGINE_CLASS_TYPE_NAME(DlgVisibilityConditionsOwner);

template <>
struct MetaClassBuilder<DlgDownstreamVisibilityConditions> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<DlgVisibilityConditions> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<DlgVisibilityConditionsOwner> {
    static void Build(MetaClassDescription& description);
};
