#pragma once

// Node searches: a throw-away execution of a chain in a walk mode, on an
// executor, to learn where the chain leads. A node finder watches the walk
// and collects the nodes a criteria accepts. The walk shares the parent
// context's execution id, state sets and request queue (the queue is
// restored afterwards); in the counting walk mode it also counts the
// executions of the nodes it passes. The search contexts and instances are
// gone when a search returns. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <set>
#include <vector>

class DlgContext;
class DlgExecutor;
class DlgNode;
class DlgNodeCriteria;

// What a search found: the node and its dialog. A node found that cannot be
// looked up again in its dialog leaves the node null with the dialog set.
struct DlgNodeSearchResult {
    DlgNode* mpNode = nullptr;
    Handle<Dlg> mhDlg;

    bool IsFound() const { return mpNode || !mhDlg.IsEmpty(); }
};

using DlgObjIDSet = std::set<DlgObjID, DlgObjIDLess>;

class DlgNodeSearch {
public:
    // The dialog searched is `dialog`, or the parent's when it is the empty
    // handle; a parent that is null gives the search a context of its own
    // (a new execution on the default dialog state set). The walk starts at
    // the node, or at the chain of the node's child when the child is not
    // the null id.

    // The first node the walk reaches that the criteria accept; the walk
    // stops after it.
    static DlgNodeSearchResult FindNextNode(DlgExecutor& executor, const Ptr<DlgContext>& parent,
                                            const Handle<Dlg>& dialog, const DlgNodeCriteria& criteria,
                                            const DlgObjID& node, const DlgObjID& child, bool bCountExecutions);
    // From the dialog's first node of that name; nothing found when it has none.
    static DlgNodeSearchResult FindNextNodeByName(DlgExecutor& executor, const Ptr<DlgContext>& parent,
                                                  const Handle<Dlg>& dialog, const DlgNodeCriteria& criteria,
                                                  Symbol name, bool bCountExecutions);
    // Appends every node the walk reaches that the criteria accept, in order.
    static void FindNextNodes(DlgExecutor& executor, std::vector<DlgObjIDAndDlg>& found, const Ptr<DlgContext>& parent,
                              const Handle<Dlg>& dialog, const DlgNodeCriteria& criteria, const DlgObjID& node,
                              const DlgObjID& child, bool bCountExecutions);

    // Whether a node the criteria accept and the parent's dialog state set
    // has never executed lies ahead of the node (or child): on its walk, or,
    // while depth is above 0, behind a visible choice of a choices node on
    // that walk (depth one less). Choices nodes whose ids are in `visited`
    // are passed over when bSkipVisited; each one looked at joins the set.
    // Counts are those from before the look, and the look leaves them so:
    // the jumps its walks pass are not visited by it.
    static bool LeadsToUnplayedNode(DlgExecutor& executor, const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                    const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                                    int32_t depth, DlgObjIDSet& visited, bool bSkipVisited);
    // With a new visited set holding the start node (unless it is the null id).
    static bool LeadsToUnplayedNode(DlgExecutor& executor, const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                    const DlgNodeCriteria& criteria, const DlgObjID& node, const DlgObjID& child,
                                    int32_t depth, bool bSkipVisited);
};
