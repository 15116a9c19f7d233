#pragma once

// The criteria's enumerations as described values, as dialog data stores
// them. The classes carry the stored type names; the test and default
// result values are those of DlgNodeCriteria.

#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class DlgCriteriaTestValue : public EnumBase {
public:
    int32_t mVal = DlgNodeCriteria::eRequired;
};

// Whether any or all of the criteria's entries must match.
class DlgCriteriaThresholdValue : public EnumBase {
public:
    enum : int32_t { eAny = 1, eAll = 2 };
    int32_t mVal = eAny;
};

class DlgCriteriaDefaultResultValue : public EnumBase {
public:
    int32_t mVal = DlgNodeCriteria::eDefaultToNotPass;
};

ENGINE_TYPE_NAME(DlgCriteriaTestValue, "class DlgNodeCriteria::EnumTestT");
ENGINE_TYPE_NAME(DlgCriteriaThresholdValue, "class DlgNodeCriteria::EnumThresholdT");
ENGINE_TYPE_NAME(DlgCriteriaDefaultResultValue, "class DlgNodeCriteria::EnumDefaultResultT");

// "eRequired" 1, "eForbidden" 2.
template <>
struct MetaClassBuilder<DlgCriteriaTestValue> {
    static void Build(MetaClassDescription& description);
};
// "eAny" 1, "eAll" 2.
template <>
struct MetaClassBuilder<DlgCriteriaThresholdValue> {
    static void Build(MetaClassDescription& description);
};
// "eDefaultToPass" 1, "eDefaultToNotPass" 2, "eDefaultToNotPassUnlessTransparent" 3.
template <>
struct MetaClassBuilder<DlgCriteriaDefaultResultValue> {
    static void Build(MetaClassDescription& description);
};
