/*
 * Decides whether one dialog node passes a set of search criteria, and describes the criteria
 * class and its three enumerations to the meta system. The test turns away unusable settings,
 * counts how many configured criteria the node matches and turns that count into a pass or a fail.
 * It changes neither the criteria nor the node, so calls need no order. The builders list members
 * by offset and enumeration values by name, so they must follow the class when it changes.
 */
#include "GameEngine/dialog/DlgNodeCriteria.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <iterator>

namespace {

// The type number is checked before the cast, because the transparency field belongs to jump
// nodes.
bool IsTransparentJump(const DlgNode& node) {
    return node.GetType() == DlgNode::eTypeJump && static_cast<const DlgNodeJump&>(node).mChoiceTransparency != 0;
}

// A threshold other than any or all never matches.
bool FlagsMatch(uint32_t nodeFlags, uint32_t wanted, int32_t threshold) {
    // With wanted 10 (bits 2 and 8) and node flags 2, any matches because one bit is shared, while
    // all fails because 2 is not 10.
    if (threshold == DlgNodeCriteria::eAny)
        return (nodeFlags & wanted) != 0;
    if (threshold == DlgNodeCriteria::eAll)
        return (nodeFlags & wanted) == wanted;
    return false;
}

} // namespace

bool DlgNodeCriteria::Test(const DlgNode& node) const {
    const int32_t test = mTestType.mVal;
    const int32_t threshold = mCriteriaThreshold.mVal;
    const int32_t defaultResult = mDefaultResult.mVal;
    if (test != eRequired && test != eForbidden)
        return false;
    // The range check relies on the default results being contiguous, 1 to 3.
    if (defaultResult < eDefaultToPass || defaultResult > eDefaultToNotPassUnlessTransparent)
        return false;
    if (defaultResult == eDefaultToNotPassUnlessTransparent && (test == eForbidden || IsTransparentJump(node)))
        return false;

    int32_t configured = 0;
    int32_t matched = 0;
    if (!mClassIDs.empty()) {
        ++configured;
        if (mClassIDs.count(node.GetType()) || mClassIDs.count(DlgNode::eTypeAll))
            ++matched;
    }
    if (mClassFlags.mFlags != 0) {
        ++configured;
        if (FlagsMatch(node.GetClassFlags().mFlags, mClassFlags.mFlags, mFlagsThreshold.mVal))
            ++matched;
    }
    // An unknown criteria threshold is treated like nothing configured, so the default result
    // answers even when ids or flags are set.
    if (configured == 0 || (threshold != eAny && threshold != eAll))
        return defaultResult == eDefaultToPass;
    // If the ids match and the flags do not, configured is 2 and matched is 1: required passes
    // with any and fails with all, while forbidden fails with any and passes with all.
    const bool bAllMatched = matched == configured;
    if (test == eRequired)
        return threshold == eAny ? matched > 0 : bAllMatched;
    return threshold == eAny ? matched == 0 : !bAllMatched;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgNodeCriteria>::Build(MetaClassDescription& description) {
    using C = DlgNodeCriteria;
    // Static storage, so the member records outlive this call; the assertion below keeps their
    // number equal to the layout's.
    static MetaMemberDescription members[6];
    const ContainerMeta::MemberLayout layout[] = {
        {"mTestType", uint32_t(offsetof(C, mTestType)), 0, GetMetaClassDescription<C::EnumTestT>()},
        {"mFlagsThreshold", uint32_t(offsetof(C, mFlagsThreshold)), 0, GetMetaClassDescription<C::EnumThresholdT>()},
        {"mCriteriaThreshold", uint32_t(offsetof(C, mCriteriaThreshold)), 0,
         GetMetaClassDescription<C::EnumThresholdT>()},
        {"mDefaultResult", uint32_t(offsetof(C, mDefaultResult)), 0, GetMetaClassDescription<C::EnumDefaultResultT>()},
        {"mClassFlags", uint32_t(offsetof(C, mClassFlags)), 0, GetMetaClassDescription<Flags>()},
        {"mClassIDs", uint32_t(offsetof(C, mClassIDs)), 0, GetMetaClassDescription<Set<int32_t>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

// Each list is linked last-listed first, so the tables run from the lowest value.
void MetaClassBuilder<DlgNodeCriteria::EnumTestT>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eRequired", DlgNodeCriteria::eRequired},
        {"eForbidden", DlgNodeCriteria::eForbidden},
    };
    BuildEnumWrapperOf<DlgNodeCriteria::EnumTestT>(description, kNames);
}

void MetaClassBuilder<DlgNodeCriteria::EnumThresholdT>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eAny", DlgNodeCriteria::eAny},
        {"eAll", DlgNodeCriteria::eAll},
    };
    BuildEnumWrapperOf<DlgNodeCriteria::EnumThresholdT>(description, kNames);
}

void MetaClassBuilder<DlgNodeCriteria::EnumDefaultResultT>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eDefaultToPass", DlgNodeCriteria::eDefaultToPass},
        {"eDefaultToNotPass", DlgNodeCriteria::eDefaultToNotPass},
        {"eDefaultToNotPassUnlessTransparent", DlgNodeCriteria::eDefaultToNotPassUnlessTransparent},
    };
    BuildEnumWrapperOf<DlgNodeCriteria::EnumDefaultResultT>(description, kNames);
}
