#include "GameEngine/dialog/DlgNodeSearch.h"

#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DlgNodeInstance.h"

#include <map>
#include <tuple>

namespace {

enum class FinderStop { eAtFirstFound, eNever };

Handle<Dlg> SearchedDialog(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return dialog.IsEmpty() && parent ? parent->GetDlgHandle() : dialog;
}

// The parent, or without one a new walking execution of the dialog.
Ptr<DlgContext> SearchParent(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    if (parent)
        return parent;
    return Ptr<DlgContext>(new DlgContext(dialog, DlgContext::eRunModeWalk));
}

// Walks the chain on the executor with a node finder watching; null when
// the dialog does not load or no context could be made.
Ptr<DlgVisitorNodeFinderCrit> RunFinder(DlgExecutor& executor, const Ptr<DlgContext>& parent,
                                        const Handle<Dlg>& dialog, const DlgNodeCriteria& criteria,
                                        const DlgObjID& node, const DlgObjID& child, bool bCountExecutions,
                                        FinderStop stop) {
    const int32_t runMode = bCountExecutions ? DlgContext::eRunModeWalkCounting : DlgContext::eRunModeWalk;
    const Handle<Dlg> searched = SearchedDialog(parent, dialog);
    if (!searched.Get())
        return {};
    const Ptr<DlgContext> root = SearchParent(parent, searched);
    const Ptr<DlgContext> context(root ? new DlgContext(root, searched) : nullptr);
    if (!context)
        return {};
    context->SetRunMode(runMode);
    const Ptr<DlgVisitorNodeFinderCrit> finder = context->AddFinderVisitor(GetDlgVisitorNodeFinderCritFactory());
    if (!finder)
        return {};
    finder->mCriteria = criteria;
    finder->mbStopAtFound = stop == FinderStop::eAtFirstFound;
    executor.RunSynchronously(context, node, child);
    return finder;
}

// The criteria that accept choices nodes only.
const DlgNodeCriteria& ChoicesNodeCriteria() {
    static const DlgNodeCriteria criteria = [] {
        DlgNodeCriteria made;
        made.mTestType = DlgNodeCriteria::eRequired;
        made.mFlagsThreshold = DlgNodeCriteria::eAny;
        made.mCriteriaThreshold = DlgNodeCriteria::eAny;
        made.mDefaultResult = DlgNodeCriteria::eDefaultToNotPass;
        made.AddClassID(DlgNode::eTypeChoices);
        return made;
    }();
    return criteria;
}

} // namespace

DlgNodeSearchResult DlgNodeSearch::FindNextNode(DlgExecutor& executor, const Ptr<DlgContext>& parent,
                                                const Handle<Dlg>& dialog, const DlgNodeCriteria& criteria,
                                                const DlgObjID& node, const DlgObjID& child, bool bCountExecutions) {
    DlgNodeSearchResult result;
    const Ptr<DlgVisitorNodeFinderCrit> finder =
        RunFinder(executor, parent, dialog, criteria, node, child, bCountExecutions, FinderStop::eAtFirstFound);
    if (!finder || finder->mFound.empty())
        return result;
    const DlgObjIDAndDlg& first = finder->mFound.front();
    result.mhDlg = first.mDlg;
    if (const Dlg* const found = first.mDlg.Get())
        result.mpNode = found->FindNode(first.mID);
    return result;
}

DlgNodeSearchResult DlgNodeSearch::FindNextNodeByName(DlgExecutor& executor, const Ptr<DlgContext>& parent,
                                                      const Handle<Dlg>& dialog, const DlgNodeCriteria& criteria,
                                                      Symbol name, bool bCountExecutions) {
    const Handle<Dlg> searched = SearchedDialog(parent, dialog);
    const Dlg* const loaded = searched.Get();
    const DlgNode* const start = loaded ? loaded->FindNodeByName(name) : nullptr;
    if (!start)
        return {};
    return FindNextNode(executor, parent, searched, criteria, start->GetID(), DlgObjID::sNullID, bCountExecutions);
}

void DlgNodeSearch::FindNextNodes(DlgExecutor& executor, std::vector<DlgObjIDAndDlg>& found,
                                  const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                  const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                                  bool bCountExecutions) {
    const Ptr<DlgVisitorNodeFinderCrit> finder =
        RunFinder(executor, parent, dialog, criteria, node, child, bCountExecutions, FinderStop::eNever);
    if (finder)
        found.insert(found.end(), finder->mFound.begin(), finder->mFound.end());
}

namespace {

// The deepest look already begun behind each choice, by its dialog's name,
// its choices node's id and its own. A look from the same choice that
// reaches no deeper finds nothing the first does not, so it is left out: a
// menu whose choices lead back to it is walked round once per depth gained,
// not once per path, and the looks nest no deeper than there are choices.
using DlgLookDepths = std::map<std::tuple<uint64_t, uint64_t, uint64_t>, int32_t>;

bool LeadsToUnplayedWithin(DlgExecutor& executor, const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                           const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                           int32_t depth, DlgObjIDSet& visited, bool bSkipVisited, DlgLookDepths& looked) {
    if (depth < 0)
        return false;
    const Ptr<DlgContext> context = SearchParent(parent, SearchedDialog(parent, dialog));
    if (!context)
        return false;
    std::vector<DlgObjIDAndDlg> reached;
    DlgNodeSearch::FindNextNodes(executor, reached, context, dialog, criteria, node, child, false);
    for (const DlgObjIDAndDlg& entry : reached)
        if (context->GetExecutionCount(entry.mID) == 0)
            return true;
    if (depth == 0)
        return false;

    std::vector<DlgObjIDAndDlg> choicesNodes;
    DlgNodeSearch::FindNextNodes(executor, choicesNodes, context, dialog, ChoicesNodeCriteria(), node, child, false);
    for (const DlgObjIDAndDlg& entry : choicesNodes) {
        const Dlg* const choicesDialog = entry.mDlg.Get();
        DlgNode* const choices = choicesDialog ? choicesDialog->FindNode(entry.mID) : nullptr;
        if (!choices)
            continue;
        if (!visited.insert(entry.mID).second && bSkipVisited)
            continue;
        std::vector<DlgChildSet*> sets;
        choices->GetChildSets(sets);
        // The ids first: a nested search may run scripts that change the node.
        std::vector<DlgObjID> childIDs;
        for (const DlgChildSet* const set : sets)
            set->CollectChildIDs(childIDs);
        for (const DlgObjID& childID : childIDs) {
            DlgNode* const owner = choicesDialog->FindNode(entry.mID);
            DlgChild* const choice = owner ? owner->FindChildByID(childID) : nullptr;
            if (!choice)
                continue;
            const Ptr<DlgChildInstance> instance = choice->CreateInstance(context, entry.mDlg, WeakPtr<DlgNode>(owner));
            if (!instance || !instance->IsVisible(choice, Ptr<DlgContext>(instance.Get())))
                continue;
            const auto [deepest, bFirst] = looked.try_emplace(
                {entry.mDlg.GetObjectName().GetCRC(), entry.mID.mID.GetCRC(), childID.mID.GetCRC()}, depth - 1);
            if (!bFirst) {
                if (deepest->second >= depth - 1)
                    continue;
                deepest->second = depth - 1;
            }
            if (LeadsToUnplayedWithin(executor, context, entry.mDlg, criteria, entry.mID, childID, depth - 1, visited,
                                      bSkipVisited, looked))
                return true;
        }
    }
    return false;
}

}  // namespace

bool DlgNodeSearch::LeadsToUnplayedNode(DlgExecutor& executor, const Ptr<DlgContext>& parent,
                                        const Handle<Dlg>& dialog, const DlgNodeCriteria& criteria,
                                        const DlgObjID& node, const DlgObjID& child, int32_t depth,
                                        DlgObjIDSet& visited, bool bSkipVisited) {
    DlgLookDepths looked;
    return LeadsToUnplayedWithin(executor, parent, dialog, criteria, node, child, depth, visited, bSkipVisited, looked);
}

bool DlgNodeSearch::LeadsToUnplayedNode(DlgExecutor& executor, const Ptr<DlgContext>& parent,
                                        const Handle<Dlg>& dialog, const DlgNodeCriteria& criteria,
                                        const DlgObjID& node, const DlgObjID& child, int32_t depth,
                                        bool bSkipVisited) {
    DlgObjIDSet visited;
    if (!node.IsNull())
        visited.insert(node);
    return LeadsToUnplayedNode(executor, parent, dialog, criteria, node, child, depth, visited, bSkipVisited);
}
