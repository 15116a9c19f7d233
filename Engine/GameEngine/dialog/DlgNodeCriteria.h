#pragma once

// Which nodes a node search accepts. Two criteria can be configured: the
// class ids (node type numbers; DlgNode::eTypeAll matches every node) and
// the class flags (with mFlagsThreshold: any shared bit, or every bit). The
// test type decides whether the matches pass (required) or fail
// (forbidden), the criteria threshold whether any or all configured
// criteria must match, and a criteria with nothing configured gives its
// default result. "Not pass unless transparent" is "not pass" for required
// criteria, except that a jump with choice transparency always fails; for
// forbidden criteria it always fails.
//
// The three enumerations are stored as wrapper classes of one 32-bit value.

#include "GameEngine/containers/Set.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class DlgNode;

class DlgNodeCriteria {
public:
    // Test types.
    enum : int32_t { eRequired = 1, eForbidden = 2 };
    // Thresholds.
    enum : int32_t { eAny = 1, eAll = 2 };
    // Default results.
    enum : int32_t {
        eDefaultToPass = 1,
        eDefaultToNotPass = 2,
        eDefaultToNotPassUnlessTransparent = 3,
    };

    class EnumTestT : public EnumBase {
    public:
        EnumTestT(int32_t value = eRequired) : mVal(value) {}
        int32_t mVal;
    };
    class EnumThresholdT : public EnumBase {
    public:
        EnumThresholdT(int32_t value = eAny) : mVal(value) {}
        int32_t mVal;
    };
    class EnumDefaultResultT : public EnumBase {
    public:
        EnumDefaultResultT(int32_t value = eDefaultToNotPass) : mVal(value) {}
        int32_t mVal;
    };

    void AddClassID(int32_t type) { mClassIDs.insert(type); }
    // Also forgets the class flags.
    void ClearClassIDs() {
        mClassIDs.clear();
        mClassFlags.mFlags = 0;
    }
    bool Test(const DlgNode& node) const;
    // A null node fails.
    bool Test(const DlgNode* node) const { return node && Test(*node); }

    EnumTestT mTestType;
    EnumThresholdT mFlagsThreshold;
    EnumThresholdT mCriteriaThreshold;
    EnumDefaultResultT mDefaultResult;
    Flags mClassFlags;
    Set<int32_t> mClassIDs;
};

ENGINE_CLASS_TYPE_NAME(DlgNodeCriteria);
ENGINE_CLASS_TYPE_NAME(DlgNodeCriteria::EnumTestT);
ENGINE_CLASS_TYPE_NAME(DlgNodeCriteria::EnumThresholdT);
ENGINE_CLASS_TYPE_NAME(DlgNodeCriteria::EnumDefaultResultT);

// Members: mTestType, mFlagsThreshold, mCriteriaThreshold, mDefaultResult,
// mClassFlags, mClassIDs.
template <>
struct MetaClassBuilder<DlgNodeCriteria> {
    static void Build(MetaClassDescription& description);
};

// "eForbidden" 2, "eRequired" 1.
template <>
struct MetaClassBuilder<DlgNodeCriteria::EnumTestT> {
    static void Build(MetaClassDescription& description);
};
// "eAll" 2, "eAny" 1.
template <>
struct MetaClassBuilder<DlgNodeCriteria::EnumThresholdT> {
    static void Build(MetaClassDescription& description);
};
// "eDefaultToNotPassUnlessTransparent" 3, "eDefaultToNotPass" 2, "eDefaultToPass" 1.
template <>
struct MetaClassBuilder<DlgNodeCriteria::EnumDefaultResultT> {
    static void Build(MetaClassDescription& description);
};
