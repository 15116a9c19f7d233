/*
 * Runs a dialog chain in a walk mode with a finder visitor attached, and turns what the finder
 * collected into one node, a list, or a yes or no about unplayed content. The plain searches all
 * end in RunFinder, which builds a child context for the walk and hands back the finder, whose
 * results outlive that context. The look for unplayed nodes builds on FindNextNodes: it walks for
 * matching nodes, walks again for choices nodes, then recurses behind their visible choices. Its
 * nested calls share one table of depths and one snapshot of the execution counts.
 */
#include "GameEngine/dialog/DlgNodeSearch.h"

#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgExecutionCounts.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DlgNodeInstance.h"

#include <map>
#include <tuple>

namespace {

enum class FinderStop { eAtFirstFound, eNever };

// The parent's dialog stands in only for an empty handle. With no parent either, the empty handle
// comes back and the caller has to cope with it.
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
    // The walk gets a child context even when the root was made here, so the run mode and the
    // finder are set on the child and not on the caller's parent.
    const Ptr<DlgContext> context(root ? new DlgContext(root, searched) : nullptr);
    if (!context)
        return {};
    context->SetRunMode(runMode);
    const Ptr<DlgVisitorNodeFinderCrit> finder = context->AddFinderVisitor(GetDlgVisitorNodeFinderCritFactory());
    if (!finder)
        return {};
    // The criteria and the stop rule must be in place before RunSynchronously, since the walk is
    // over when that call returns.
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
    // The dialog is taken from the hit and not from the argument, because each hit carries the
    // dialog it was found in.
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
    // Passing the resolved handle on makes the search start in the same dialog the name was looked
    // up in.
    return FindNextNode(executor, parent, searched, criteria, start->GetID(), DlgObjID::sNullID, bCountExecutions);
}

void DlgNodeSearch::FindNextNodes(DlgExecutor& executor, std::vector<DlgObjIDAndDlg>& found,
                                  const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                  const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                                  bool bCountExecutions) {
    const Ptr<DlgVisitorNodeFinderCrit> finder =
        RunFinder(executor, parent, dialog, criteria, node, child, bCountExecutions, FinderStop::eNever);
    // A search that could not run adds nothing, just like one that reached nothing; the caller
    // cannot tell them apart.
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

// The execution counts as a look ahead found them. Its walks count the
// jumps they pass, but a look is no visit: what they raised goes back when
// the look is done, and nodes are judged by the counts from before it.
class CountsBeforeLook {
public:
    explicit CountsBeforeLook(const Ptr<DlgContext>& parent)
        : mhState(parent && parent->GetDlgState() ? parent->GetDlgStateHandle() : DlgGetDefaultStateHandle()) {
        if (const DlgExecutionCountMap* const counts = DlgGetExecutionCountMap(mhState.Get()))
            mBefore = *counts;
    }
    ~CountsBeforeLook() {
        // The map is fetched again through the handle, so one that did not exist when the look
        // began is still found and cleared of what the look added.
        PropertySet* const state = mhState.Get();
        DlgExecutionCountMap* const counts = state ? DlgGetExecutionCountMap(state) : nullptr;
        if (!counts)
            return;
        for (auto entry = counts->begin(); entry != counts->end();) {
            const int32_t before = Get(entry->first);
            // Only raised counts go back. With 2 before and 5 now, the entry returns to 2. An id
            // that had no entry and now has 1 is erased, while one stored as 0 and now at 1 is set
            // to 0 and keeps its entry. A count that fell is left as it is.
            if (entry->second <= before) {
                ++entry;
            } else if (before == 0 && !mBefore.count(entry->first)) {
                entry = counts->erase(entry);
            } else {
                entry->second = before;
                ++entry;
            }
        }
    }
    CountsBeforeLook(const CountsBeforeLook&) = delete;
    CountsBeforeLook& operator=(const CountsBeforeLook&) = delete;

    int32_t Get(const DlgObjID& id) const {
        const auto found = mBefore.find(id);
        return found == mBefore.end() ? 0 : found->second;
    }

private:
    Handle<PropertySet> mhState;
    DlgExecutionCountMap mBefore;
};

// Answers true at the first accepted node whose count in the snapshot is 0. The direct walk is
// tested first; with depth left, the function calls itself behind each visible choice with depth -
// 1. A depth of 1 therefore finds a node behind one choice, but not one behind a second menu after
// it.
bool LeadsToUnplayedWithin(DlgExecutor& executor, const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                           const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                           int32_t depth, DlgObjIDSet& visited, bool bSkipVisited, DlgLookDepths& looked,
                           const CountsBeforeLook& counts) {
    if (depth < 0)
        return false;
    // Without a parent the context is made once here and handed to both walks and the nested
    // looks, so they do not each begin an execution of their own.
    const Ptr<DlgContext> context = SearchParent(parent, SearchedDialog(parent, dialog));
    if (!context)
        return false;
    std::vector<DlgObjIDAndDlg> reached;
    DlgNodeSearch::FindNextNodes(executor, reached, context, dialog, criteria, node, child, false);
    for (const DlgObjIDAndDlg& entry : reached)
        if (counts.Get(entry.mID) == 0)
            return true;
    if (depth == 0)
        return false;

    // The first walk kept only what the caller's criteria accept, which may leave out choices
    // nodes, hence a second walk from the same start.
    std::vector<DlgObjIDAndDlg> choicesNodes;
    DlgNodeSearch::FindNextNodes(executor, choicesNodes, context, dialog, ChoicesNodeCriteria(), node, child, false);
    for (const DlgObjIDAndDlg& entry : choicesNodes) {
        const Dlg* const choicesDialog = entry.mDlg.Get();
        DlgNode* const choices = choicesDialog ? choicesDialog->FindNode(entry.mID) : nullptr;
        if (!choices)
            continue;
        // The insert stands first in the test so that the node joins visited even when
        // bSkipVisited is false.
        if (!visited.insert(entry.mID).second && bSkipVisited)
            continue;
        std::vector<DlgChildSet*> sets;
        choices->GetChildSets(sets);
        // The ids first: a nested search may run scripts that change the node.
        std::vector<DlgObjID> childIDs;
        for (const DlgChildSet* const set : sets)
            set->CollectChildIDs(childIDs);
        for (const DlgObjID& childID : childIDs) {
            // Owner and choice are looked up on each turn, as the nested look of the turn before
            // may have changed the node. A choice that is gone is passed over.
            DlgNode* const owner = choicesDialog->FindNode(entry.mID);
            DlgChild* const choice = owner ? owner->FindChildByID(childID) : nullptr;
            if (!choice)
                continue;
            const Ptr<DlgChildInstance> instance = choice->CreateInstance(context, entry.mDlg, WeakPtr<DlgNode>(owner));
            if (!instance || !instance->IsVisible(choice, Ptr<DlgContext>(instance.Get())))
                continue;
            // The depth is entered before the nested look begins, so a chain leading back to this
            // choice during its own look finds the entry and stops. With 1 stored, coming back at
            // depth 2 is skipped, while depth 3 stores 2 and looks again.
            const auto [deepest, bFirst] = looked.try_emplace(
                {entry.mDlg.GetObjectName().GetCRC(), entry.mID.mID.GetCRC(), childID.mID.GetCRC()}, depth - 1);
            if (!bFirst) {
                if (deepest->second >= depth - 1)
                    continue;
                deepest->second = depth - 1;
            }
            if (LeadsToUnplayedWithin(executor, context, entry.mDlg, criteria, entry.mID, childID, depth - 1, visited,
                                      bSkipVisited, looked, counts))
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
    // Lives until the result has been worked out; its destructor then puts the raised counts back,
    // whichever return the recursion took.
    const CountsBeforeLook counts(parent);
    return LeadsToUnplayedWithin(executor, parent, dialog, criteria, node, child, depth, visited, bSkipVisited, looked,
                                 counts);
}

bool DlgNodeSearch::LeadsToUnplayedNode(DlgExecutor& executor, const Ptr<DlgContext>& parent,
                                        const Handle<Dlg>& dialog, const DlgNodeCriteria& criteria,
                                        const DlgObjID& node, const DlgObjID& child, int32_t depth,
                                        bool bSkipVisited) {
    // With bSkipVisited, a start node that is itself a choices node is not opened when the walk
    // meets it.
    DlgObjIDSet visited;
    if (!node.IsNull())
        visited.insert(node);
    return LeadsToUnplayedNode(executor, parent, dialog, criteria, node, child, depth, visited, bSkipVisited);
}
