#pragma once

// The run-time state of one dialog node during one execution, and of one
// child (a choice, a case, an element) that a node instance runs or offers.
// Both are contexts of the execution (made from their creator's context)
// and carry an evaluator of their node's or child's visibility conditions.
// Instances hold their node weakly and check it on every use: an instance
// whose node was deleted finishes quietly.
//
// States (the Update result): 1 not started, 2 running (yield this frame),
// 3 finished (advance), 4 stopped (the chain ends).

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"

#include <cstdint>
#include <utility>

class Dlg;
class DlgChild;
class DlgChildInstance;
class DlgDownstreamVisibilityConditions;
class DlgInstance;
class DlgNode;
class DlgStatePropKeyOwner;
class DlgVisibilityConditions;

// Evaluates one object's visibility conditions for a context and remembers
// whether the object has died off.
class DlgVisibilityConditionsOwnerInstance {
public:
    // Bound weakly to the conditions; none (always visible) when null.
    explicit DlgVisibilityConditionsOwnerInstance(DlgVisibilityConditions* conditions);
    virtual ~DlgVisibilityConditionsOwnerInstance();

    // The rule, the die-off flag, the downstream test and the script test;
    // visible when the conditions are gone.
    virtual bool IsVisible(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context);
    // Something of a flagged kind lies ahead; true in the base.
    virtual bool TestDownstream() { return true; }

    // Records in the dialog state set that the object was executed, when its
    // conditions die off.
    void MarkExecuted(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context);
    bool HasDiedOffState(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context) const;
    void ReadDiedOff(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context);
    bool GetDiedOff() const { return mbDiedOff; }

    DlgVisibilityConditions* GetVisibilityConditions() const;
    void BindVisibilityConditions(DlgVisibilityConditions* conditions);

private:
    bool mbDiedOff = false;
    WeakPtr<DlgVisibilityConditions> mpConditions;
};

// The downstream test: whether a walk in run mode 2 from the start child's
// chain (or after the start node) reaches a node of a flagged kind within
// the budget (kNoNodeLimit: none). The budget comes back with what is left.
bool DlgTestDownstream(const DlgDownstreamVisibilityConditions& conditions, const Ptr<DlgContext>& context,
                       int32_t& budget, DlgNode* startNode, DlgChild* startChild);

class DlgNodeInstance : public DlgContext, public WeakPointerID, public DlgVisibilityConditionsOwnerInstance {
public:
    enum : int32_t {
        eStateNotStarted = 1,
        eStateRunning = 2,
        eStateFinished = 3,
        eStateStopped = 4,
    };

    // The state-key index of "vis died off".
    static constexpr int32_t kVisDiedOffKey = 0x100;

    DlgNodeInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& node);
    ~DlgNodeInstance() override;

    // Called once by the node's CreateInstance: registers "vis died off".
    virtual void Init();
    virtual int32_t Update() = 0;
    virtual void OnRetire() {}
    // Kinds that run a nested chain return that chain's executing instance.
    virtual Ptr<DlgNodeInstance> GetExecutingInstance();
    virtual Ptr<DlgChildInstance> GetChildInstance(const DlgObjID& childID);
    // ReleasePlayback in the base.
    virtual void Stop();
    virtual void Pause() {}
    virtual void Resume() {}
    virtual Ptr<DlgInstance> GetSubInstance();
    virtual bool GetPendingElementID(DlgObjID& id) { return false; }
    virtual void ReleasePlayback() {}
    virtual void RestoreState() {}
    virtual void SaveState() {}
    virtual bool HasSavedState() { return false; }
    virtual void RegisterStateKeys() {}
    virtual void Preload();

    bool TestDownstream() override;

    // Null when the node was deleted.
    DlgNode* GetNode() const;
    const WeakPtr<DlgNode>& GetNodePtr() const { return mpNode; }
    int32_t GetState() const { return mState; }
    void SetState(int32_t state) { mState = state; }
    void RequestStop() { mbStopRequested = true; }
    bool IsStopRequested() const { return mbStopRequested; }

    // Opening steps of every kind's Update: the visitor step, the stop step,
    // and the walk modes (mode 2 finishes, mode 3 counts a visit the first
    // time and finishes). True when the kind must return `result` at once;
    // false in run mode 1, where the kind performs its node.
    bool RunOpeningSteps(int32_t& result);
    // The visitor step alone: visitors run once, when the node is gone or
    // visible.
    void RunVisitorStep();
    // With a stop requested and not stopped: ReleasePlayback, state 4.
    void ApplyStopRequest();
    // The visitor step and the stop step; true when the instance is stopped.
    bool OpenAndTestStopped();
    // Counts one execution of the node, while it exists.
    void CountExecution();

    // The node callbacks of the node's kind, then of kind 21; run mode 1 and
    // a live node only.
    void NotifyNodeBegin();
    void NotifyNodeEnd();

    // A counted pointer to this instance (it must already be held by one).
    Ptr<DlgNodeInstance> Self() { return Ptr<DlgNodeInstance>(this); }

protected:
    // The instance of the node's child with the id, from any of its child
    // sets, made with this instance as parent; null when there is none.
    Ptr<DlgChildInstance> MakeChildInstance(const DlgObjID& childID);
    // The opening steps (RunOpeningSteps); false when the kind must return
    // `result` at once. Otherwise (run mode 1) bFirst tells whether this is
    // the instance's first Update, whose execution has then been counted.
    bool OpenToExecute(int32_t& result, bool& bFirst);

    WeakPtr<DlgNode> mpNode;
    int32_t mState = eStateNotStarted;
    bool mbStopRequested = false;
};

class DlgChildInstance : public DlgContext, public DlgVisibilityConditionsOwnerInstance {
public:
    DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& ownerNode,
                     const DlgObjID& childID);
    ~DlgChildInstance() override;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    bool TestDownstream() override;

    // Null when the node is gone or no longer has the child.
    DlgChild* GetChild() const;
    DlgNode* GetOwnerNode() const;
    const DlgObjID& GetChildID() const { return mChildID; }
    // Registers the child's "vis died off" key; called by every child's
    // CreateInstance.
    void InitVisibility();

private:
    WeakPtr<DlgNode> mpOwnerNode;
    DlgObjID mChildID;
};

// Makes a node's instance of the given kind from the engine heap and calls
// its Init; null when the heap refuses.
template <class Instance>
Ptr<DlgNodeInstance> MakeDlgNodeInstance(DlgNode& node, const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    Instance* const instance = new Instance(parent, dialog, WeakPtr<DlgNode>(&node));
    if (!instance)
        return Ptr<DlgNodeInstance>();
    Ptr<DlgNodeInstance> held(instance);
    held->Init();
    return held;
}

// Callback kinds beside the node types 1 to 18.
enum : int32_t {
    eDlgCallbackAllNodes = 21,
    eDlgCallbackChoicesChild = 22,
    eDlgCallbackConditionalChild = 23,
};

// Makes a child's instance of the given kind from the engine heap (the
// arguments after the id go to the kind's constructor) and registers its
// visibility state; null when the heap refuses.
template <class Instance, class... Extra>
Ptr<DlgChildInstance> MakeDlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                           const WeakPtr<DlgNode>& ownerNode, const DlgObjID& childID,
                                           Extra&&... extra) {
    Instance* const instance = new Instance(parent, dialog, ownerNode, childID, std::forward<Extra>(extra)...);
    if (!instance)
        return Ptr<DlgChildInstance>();
    Ptr<DlgChildInstance> held(instance);
    held->InitVisibility();
    return held;
}

// The node and child callback tables: kind (1..18 node types, 21 all, 22
// choices child, 23 conditional child) to a global script function name.
void SetDlgNodeBeginCallback(int32_t kind, const String& function);
void SetDlgNodeEndCallback(int32_t kind, const String& function);
// The kind's function, then (unless 22 or 23) kind 21's, each called
// through the script API with (dialog name, "dlg_id: <id>", execution id,
// count); their results and errors are dropped.
void CallDlgNodeBeginCallbacks(int32_t kind, const Handle<Dlg>& dialog, const DlgObjID& id, int32_t instanceID,
                               int32_t count);
void CallDlgNodeEndCallbacks(int32_t kind, const Handle<Dlg>& dialog, const DlgObjID& id, int32_t instanceID,
                             int32_t count);
void ClearDlgNodeCallbacks();
