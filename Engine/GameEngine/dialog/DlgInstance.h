#pragma once

// One execution of a node chain of a dialog: the node instance running now,
// the walk along mNext links, the requests of the execution's queue (jump,
// return, stop) and the nodes pending after a jump. Made, started, stepped
// and removed by an executor (DlgExecutor.h); scripts know it by its
// execution id.
//
// Status: 3 created, 2 waiting (a node yielded this step), 1 finished, 4
// stopped after a node.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Deque.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgContext.h"
// The description of the pending entries.
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/meta/ObjOwner.h"

#include <cstdint>
#include <vector>

class DlgNode;
class DlgNodeInstance;

// The nodes a jump request runs after its chain (DCArray<DlgObjIDAndDlg>).
extern template class DCArray<DlgObjIDAndDlg>;

class DlgInstance final : public DlgContext, public ObjOwner {
public:
    enum : int32_t {
        eStatusFinished = 1,
        eStatusWaiting = 2,
        eStatusCreated = 3,
        eStatusStopped = 4,
    };
    // Processing flags for ProcessRequest.
    enum : uint32_t {
        eProcessJumps = 0x1,
        eProcessStops = 0x2,
        eProcessReturns = 0x4,
    };

    // Arguments of a jump request (kind 1): the node (DlgObjID), its dialog
    // (Handle<Dlg>, the instance's own when absent) and the nodes to run
    // after the jump's chain.
    static const Symbol kKeyJumpToNodeID;
    static const Symbol kKeyJumpToNodeDlg;
    static const Symbol kKeyPendingNodesPostJump;

    // From the parent context (its id and state); the start node is looked
    // up in the resulting dialog.
    DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const DlgObjID& startNode);
    ~DlgInstance() override;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;

    // Makes the start node's instance (budget permitting), else runs the
    // next pending node.
    void Start();
    // One step; the new status.
    int32_t Update();
    // Acts on the front request when its kind is allowed; true when one was
    // handled (the whole queue is then emptied).
    bool ProcessRequest(uint32_t processingFlags);
    void Advance();
    void RunNextPending();
    void JumpToNode(const DlgObjID& id, const Handle<Dlg>& dialog, const std::vector<DlgObjIDAndDlg>* pending);

    // Stops and releases the current node instance.
    void Stop();
    void Pause();
    void Resume();
    // Releases the current node instance without stopping it.
    void DropCurrentNode();
    // The deepest instance nested in the current node instances.
    Ptr<DlgInstance> GetInnermostInstance();
    void RequestStopAfterNode();

    int32_t GetStatus() const { return mStatus; }
    const Ptr<DlgNodeInstance>& GetCurrentNode() const { return mpCurrentNode; }
    const Deque<DlgObjIDAndDlg>& GetPendingNodes() const { return mPendingNodes; }
    bool GetStopAfterNode() const { return mbStopAfterNode; }
    // Called with the execution id (int32) whenever the instance finishes.
    CallbackList& GetEndCallbacks() { return mEndCallbacks; }
    void CallEndCallbacks();

    using DlgContext::operator new;
    using DlgContext::operator delete;

private:
    // Queues a stop, drops the node; status 4.
    int32_t StopAfterNode();
    bool IsNodeVisible(DlgNodeInstance& node);
    // Replaces the current node instance. The one the outermost step runs is
    // kept until its step is over.
    void SetCurrentNode(Ptr<DlgNodeInstance> node);
    // The outermost step: the node it runs (not counted) and, once that node
    // is replaced during its step, the reference keeping it.
    class NodeStep;
    // The node's instance when the dialog (this one's when empty) has it and
    // the node budget allows.
    Ptr<DlgNodeInstance> CreateNodeInstance(const DlgObjID& id, const Handle<Dlg>& dialog);

    Ptr<DlgNodeInstance> mpCurrentNode;
    DlgNodeInstance* mpSteppingNode = nullptr;
    Ptr<DlgNodeInstance> mpSteppedNode;
    WeakPtr<DlgNode> mpStartNode;
    Deque<DlgObjIDAndDlg> mPendingNodes;
    bool mbStopAfterNode = false;
    int32_t mStatus = eStatusCreated;
    CallbackList mEndCallbacks;
};
