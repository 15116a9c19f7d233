#pragma once

// The part of a node instance that runs one chosen chain nested inside it
// (a jump's target, a conditional's case, a sequence's element): the kind
// chooses the chain's first node, the organizer starts it as a nested
// dialog instance in an executor of its own and reports the node
// instance's state from it. The nested instance is made from the node
// instance as its context, so it shares the execution's id, state and
// request queue; the executor carries out none of the requests its nodes
// post unless the kind sets its flags. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstdint>

class Dlg;
class DlgInstance;
class DlgNodeInstance;

class DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceOrganizer() = default;
    DlgNodeInstanceOrganizer(const DlgNodeInstanceOrganizer&) = delete;
    DlgNodeInstanceOrganizer& operator=(const DlgNodeInstanceOrganizer&) = delete;
    virtual ~DlgNodeInstanceOrganizer() = default;

    // Writes the first node of the chain to run into target (the null id:
    // none). startID comes in null and is not read back; dialog comes in as
    // the node instance's dialog and may be replaced by the one the chain is
    // in. bNotify is set in the run modes that count executions.
    virtual void ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& startID, bool bRunVisitors,
                              bool bNotify, Handle<Dlg>& dialog) = 0;

    // The node instance's new state. Not started: counts an execution of
    // its node (run modes 1 and 3), chooses the chain and starts it, stepped
    // once at once; no chain, or a chain that finished in that step or
    // could not be started, finishes the instance (3); one that waits keeps
    // it running (2); one stopped after a node leaves it not started.
    // Running: steps the nested chain (not in the call that started it) and
    // finishes once no nested instance is left.
    int32_t Update(const Ptr<DlgNodeInstance>& instance);

    DlgExecutor& GetExecutor() { return mExecutor; }
    // The nested instance when exactly one runs; else null.
    Ptr<DlgInstance> GetNestedInstance() const;
    // What the nested instance is executing (its current node instance's
    // executing instance); null without one.
    Ptr<DlgNodeInstance> GetNestedExecutingInstance() const;

protected:
    DlgExecutor mExecutor;
};
