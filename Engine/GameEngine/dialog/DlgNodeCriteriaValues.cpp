/*
 * Describes three one-integer enumeration classes to the meta system by pairing each value with
 * its name. The builders share no state and need no order. Their names and numbers have to stay
 * equal to those of DlgNodeCriteria's own wrappers, whose type names these classes carry.
 */
#include "GameEngine/dialog/DlgNodeCriteriaValues.h"

void MetaClassBuilder<DlgCriteriaTestValue>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eRequired", DlgNodeCriteria::eRequired},
        {"eForbidden", DlgNodeCriteria::eForbidden},
    };
    BuildEnumWrapperOf<DlgCriteriaTestValue>(description, kNames);
}

void MetaClassBuilder<DlgCriteriaThresholdValue>::Build(MetaClassDescription& description) {
    // Taken from this class's own enumeration, which repeats DlgNodeCriteria's 1 and 2.
    static constexpr MetaNamedValue kNames[] = {
        {"eAny", DlgCriteriaThresholdValue::eAny},
        {"eAll", DlgCriteriaThresholdValue::eAll},
    };
    BuildEnumWrapperOf<DlgCriteriaThresholdValue>(description, kNames);
}

void MetaClassBuilder<DlgCriteriaDefaultResultValue>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eDefaultToPass", DlgNodeCriteria::eDefaultToPass},
        {"eDefaultToNotPass", DlgNodeCriteria::eDefaultToNotPass},
        {"eDefaultToNotPassUnlessTransparent", DlgNodeCriteria::eDefaultToNotPassUnlessTransparent},
    };
    BuildEnumWrapperOf<DlgCriteriaDefaultResultValue>(description, kNames);
}
