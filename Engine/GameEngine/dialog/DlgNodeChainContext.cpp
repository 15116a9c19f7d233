/*
 * Decides which nodes fit a chain of a given context type, and fills the criteria used to pick
 * such nodes. One template serves the action and data contexts, told apart by a class flag. The
 * unspecified context works out the type of the chain at hand and passes the question to the
 * matching typed context, falling back to lenient answers when there is none. The contexts hold no
 * dialog state and are found through a table by type number, so RegisterContexts has to run before
 * Find can return one.
 */
#include "GameEngine/dialog/DlgNodeChainContext.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/handles/HandleBase.h"

#include <array>

namespace {

// Flow kinds take the type of the chain they are placed in.
constexpr uint32_t kFlowClassFlags = 0x2 | 0x8;
// The kind's own flag joined with the flow flags 0x2 and 0x8: action is 0x1 + 0xa = 0xb, data is
// 0x4 + 0xa = 0xe, and 0xf takes in both kinds.
constexpr uint32_t kActionCriteriaFlags = 0xb;
constexpr uint32_t kDataCriteriaFlags = 0xe;
constexpr uint32_t kAnyCriteriaFlags = 0xf;

const DlgNodeChainContextUnspecified kUnspecified;
const DlgNodeChainContextAction kAction;
const DlgNodeChainContextData kData;

// Indexed by type number.
std::array<const DlgNodeChainContext*, 4>& Registry() {
    // A local static is built on first use, so the table is ready whatever order the program's
    // globals are constructed in. Slots start null, and the one no context claims stays null.
    static std::array<const DlgNodeChainContext*, 4> contexts{};
    return contexts;
}

void FillCriteriaOf(DlgNodeCriteria& criteria, uint32_t classFlags) {
    // Class ids and the settings below are replaced, so a criteria object filled for another
    // context can be passed in again.
    criteria.ClearClassIDs();
    criteria.mTestType.mVal = DlgNodeCriteria::eRequired;
    criteria.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
    criteria.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
    criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
    criteria.mClassFlags.mFlags = classFlags;
}

// The first node of the chain, back along mPrev; null when a link leads
// nowhere or the walk goes round a loop.
const DlgNode* FindFirstInChain(const Dlg& dialog, const DlgObjID& id) {
    const DlgNode* node = dialog.FindNode(id);
    // A chain without a loop cannot hold more nodes than the dialog, so in a dialog of three nodes
    // the walk gives up after looking at three.
    const size_t limit = dialog.GetNodes().size();
    for (size_t steps = 0; node && steps < limit; ++steps) {
        // Tested before stepping back, because the first node's mPrev names the chain head rather
        // than another node.
        if (node->mFlags.mFlags & DlgNode::eFlagFirstInChain)
            return node;
        node = dialog.FindNode(node->mPrev.mDlgObjID);
    }
    return nullptr;
}

} // namespace

void DlgNodeChainContext::RegisterContexts() {
    // Starting from an empty table makes a repeated call give the same result.
    ClearContexts();
    std::array<const DlgNodeChainContext*, 4>& contexts = Registry();
    for (const DlgNodeChainContext* const context :
         std::array<const DlgNodeChainContext*, 3>{&kUnspecified, &kAction, &kData})
        contexts[size_t(context->GetTypeID())] = context;
}

void DlgNodeChainContext::ClearContexts() { Registry().fill(nullptr); }

const DlgNodeChainContext* DlgNodeChainContext::Find(int32_t type) {
    const std::array<const DlgNodeChainContext*, 4>& contexts = Registry();
    // The sign is tested before the cast, which would turn -1 into a huge index. Both -1 and 4
    // give null, as does any type while the table is cleared.
    return type >= 0 && size_t(type) < contexts.size() ? contexts[size_t(type)] : nullptr;
}

template <uint32_t KindFlag>
bool DlgNodeChainContextCatTyped<KindFlag>::IsNodeOfContext(const DlgNode& node, int32_t type) {
    const uint32_t flags = node.GetClassFlags().mFlags;
    // For the action context, a node with flag 0x1 passes whatever its own type says, a flow node
    // with 0x2 passes only when its type is the one asked for, and a plain data node with 0x4
    // fails.
    return ((flags & kFlowClassFlags) && node.mChainContextTypeID == type) || (flags & KindFlag);
}

template <uint32_t KindFlag>
bool DlgNodeChainContextCatTyped<KindFlag>::IsChainOfContext(const Handle<Dlg>& dialog, const DlgObjID& id,
                                                             int32_t type) {
    const Dlg* const held = dialog.Get();
    if (!held)
        return false;
    // The identifier may name a node anywhere in the chain; the check still covers the chain from
    // its first node.
    const DlgNode* node = FindFirstInChain(*held, id);
    if (!node)
        return false;
    // A chain longer than the node count goes round a loop.
    for (size_t steps = 0; steps < held->GetNodes().size(); ++steps) {
        if (!IsNodeOfContext(*node, type))
            return false;
        node = held->FindNode(node->mNext.mDlgObjID);
        // Reaching the end without a misfit is the only way to succeed.
        if (!node)
            return true;
    }
    return false;
}

template <uint32_t KindFlag>
bool DlgNodeChainContextCatTyped<KindFlag>::IsNodeAllowed(const Handle<Dlg>& dialog, const DlgObjID& id,
                                                          int32_t type) {
    const Dlg* const held = dialog.Get();
    const DlgNode* const node = held ? held->FindNode(id) : nullptr;
    // Wider than the chain check: a node still unspecified is let in because it can yet take the
    // chain's type, whereas IsChainOfContext refuses an unspecified flow node.
    return node && (IsNodeOfContext(*node, type) || node->mChainContextTypeID == DlgNode::eChainContextUnspecified);
}

template <uint32_t KindFlag>
void DlgNodeChainContextCatTyped<KindFlag>::FillCriteria(DlgNodeCriteria& criteria) {
    FillCriteriaOf(criteria, KindFlag == DlgNode::eClassFlagAction ? kActionCriteriaFlags : kDataCriteriaFlags);
}

// The template's members are defined in this source file, so other files can link only to the
// kinds instantiated here. A further kind needs its own line.
template class DlgNodeChainContextCatTyped<DlgNode::eClassFlagAction>;
template class DlgNodeChainContextCatTyped<DlgNode::eClassFlagData>;

const DlgNodeChainContext* DlgNodeChainContextUnspecified::ChainTypeContext(const Handle<Dlg>& dialog,
                                                                            const DlgObjID& node) {
    const Dlg* const held = dialog.Get();
    const DlgNode* const first = held ? held->FindChainFirstNode(node) : nullptr;
    // The held pointer needs no second test, since a first node is found only when the dialog is
    // loaded.
    const int32_t type = first ? held->ResolveChainContextType(first->mDlgObjID) : DlgNode::eChainContextUnspecified;
    // Returning null for an unspecified type matters: Find would give back the unspecified
    // context, and its methods would then call themselves without end.
    return type == DlgNode::eChainContextUnspecified ? nullptr : Find(type);
}

int32_t DlgNodeChainContextUnspecified::GetTypeID() const { return DlgNode::eChainContextUnspecified; }

bool DlgNodeChainContextUnspecified::IsChainValid(const Handle<Dlg>& dialog, const DlgObjID& node) const {
    const DlgNodeChainContext* const typed = ChainTypeContext(dialog, node);
    // A chain whose type cannot be settled counts as valid, and so does one whose dialog is not
    // loaded.
    return !typed || typed->IsChainValid(dialog, node);
}

void DlgNodeChainContextUnspecified::GetNodeCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dialog,
                                                     const DlgObjID& node) const {
    if (const DlgNodeChainContext* const typed = ChainTypeContext(dialog, node)) {
        // The type is already settled, so the typed context is asked for its general criteria,
        // without a dialog or node.
        typed->GetNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::sNullID);
        return;
    }
    FillCriteriaOf(criteria, kAnyCriteriaFlags);
}

void DlgNodeChainContextUnspecified::GetNodeCriteriaA(const Handle<Dlg>& dialog, const DlgObjID& node,
                                                      DlgNodeCriteria& criteria) const {
    if (const DlgNodeChainContext* const typed = ChainTypeContext(dialog, node))
        typed->GetNodeCriteriaA(dialog, node, criteria);
    else
        GetNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::sNullID);
}

void DlgNodeChainContextUnspecified::GetNodeCriteriaB(const Handle<Dlg>& dialog, const DlgObjID& node,
                                                      DlgNodeCriteria& criteria) const {
    if (const DlgNodeChainContext* const typed = ChainTypeContext(dialog, node))
        typed->GetNodeCriteriaB(dialog, node, criteria);
    else
        GetNodeCriteria(criteria, Handle<Dlg>(), DlgObjID::sNullID);
}

bool DlgNodeChainContextUnspecified::IsNodeValid(const Handle<Dlg>& dialog, const DlgObjID& node) const {
    const Dlg* const held = dialog.Get();
    // Existence is enough here, but a dialog that is not loaded answers false, unlike in the chain
    // check.
    return held && held->FindNode(node);
}

bool DlgNodeChainContextUnspecified::IsNodeValidA(const Handle<Dlg>& dialog, const DlgObjID& anchor,
                                                  const DlgObjID& node) const {
    // The type comes from the anchor's chain, not from the node being tested. When that chain has
    // none, the node is accepted without being looked up.
    const DlgNodeChainContext* const typed = ChainTypeContext(dialog, anchor);
    return !typed || typed->IsNodeValidA(dialog, anchor, node);
}

bool DlgNodeChainContextUnspecified::IsNodeValidB(const Handle<Dlg>& dialog, const DlgObjID& anchor,
                                                  const DlgObjID& node) const {
    const DlgNodeChainContext* const typed = ChainTypeContext(dialog, anchor);
    return !typed || typed->IsNodeValidB(dialog, anchor, node);
}
