#pragma once

// The visibility conditions every dialog node and child carries: a rule, a
// die-off flag, a downstream test and a script expression. Evaluating them
// comes with the dialog's execution.
//
// The rule is made on first use and owned by the conditions; bit 0 of
// mFlags says they have one. It is stored after the members when that bit
// is set, and an empty rule is left out of a write (the bit then written
// clear). Main thread only.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/core/String.h"

#include <cstdint>
#include <memory>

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

    DlgVisibilityConditions();
    // A new object with a copy of the other's rule; no weak reference follows it.
    DlgVisibilityConditions(const DlgVisibilityConditions& other);
    DlgVisibilityConditions& operator=(const DlgVisibilityConditions&) = delete;
    ~DlgVisibilityConditions() override;

    // Bit 0 of mFlags; with evaluate, also that the rule is not empty.
    bool HasRule(bool evaluate) const;
    // Made on first use on the game-logic set, as a dialog's rule.
    Rule* GetRule();
    // Takes the other's fields and a copy of its rule, dropping the own.
    void Copy(const DlgVisibilityConditions& other);
    // The other's non-empty rule and script replace the own; its die-off
    // flag and downstream node types are added to the own.
    void Merge(const DlgVisibilityConditions& other);

    bool mbDiesOff = false;
    Flags mFlags;
    DlgDownstreamVisibilityConditions mDownstreamVisCond;
    String mScriptVisCond;

private:
    friend struct DlgVisibilityConditionsStream;
    std::unique_ptr<Rule> mpRule;
};

// Not polymorphic: the classes built on it carry their conditions here.
class DlgVisibilityConditionsOwner {
public:
    DlgVisibilityConditions mVisCond;
};

ENGINE_CLASS_TYPE_NAME(DlgDownstreamVisibilityConditions);
ENGINE_CLASS_TYPE_NAME(DlgVisibilityConditions);
ENGINE_CLASS_TYPE_NAME(DlgVisibilityConditionsOwner);

// Members: mNodeTypeFlags, mMaxNumNodeEvals.
template <>
struct MetaClassBuilder<DlgDownstreamVisibilityConditions> {
    static void Build(MetaClassDescription& description);
};

// Flags 0x8; members: mbDiesOff, mFlags, mDownstreamVisCond, mScriptVisCond;
// operations 4, 74, 75, 15 and 28 take the rule along.
template <>
struct MetaClassBuilder<DlgVisibilityConditions> {
    static void Build(MetaClassDescription& description);
};

// Flags 0x8; member: mVisCond.
template <>
struct MetaClassBuilder<DlgVisibilityConditionsOwner> {
    static void Build(MetaClassDescription& description);
};
