/*
 * Runs one chain of dialog nodes, a step at a time. Start makes the first node instance. Update
 * then steps the current one and acts on its answer: it yields, asks again, ends, or calls Advance
 * to follow mNext to the next visible node. When a chain runs out, RunNextPending takes up a node
 * left over from a jump. Changes of the current node go through SetCurrentNode, which together
 * with NodeStep keeps a node alive while its own code is still on the stack.
 */
#include "GameEngine/dialog/DlgInstance.h"

#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgRequestQueue.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/properties/PropertySet.h"

template class DCArray<DlgObjIDAndDlg>;

const Symbol DlgInstance::kKeyJumpToNodeID("jump to node id");
const Symbol DlgInstance::kKeyJumpToNodeDlg("jump to node dlg");
const Symbol DlgInstance::kKeyPendingNodesPostJump("pending nodes post jump");

namespace {

// The event a node's first step is logged under.
constexpr const char* kExecutingNodeSource = "Engine/GameEngine/DlgInstance";
constexpr int kExecutingNodeLine = 168;
constexpr int kExecutingNodeSeverity = 10;
const Symbol kExecutingNodeKey("Executing Dialog Node");

// Turns a walk over a dialog may take: each of its nodes once, and one more.
int32_t DlgWalkBound(const Dlg* dialog) { return dialog ? int32_t(dialog->GetNodes().size()) + 1 : 1; }

// The dialog an entry names, or the instance's own when it names none.
Dlg* LoadJumpTargetDialog(const Handle<Dlg>& named, const DlgContext& own) {
    // Only an empty handle falls back to the instance's own dialog. A named dialog that fails to
    // load gives null, so a jump into it makes no node instead of searching the wrong dialog.
    if (named.IsEmpty())
        return own.GetDlg();
    return named.EnsureLoaded() ? named.Get() : nullptr;
}

} // namespace

DlgInstance::DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const DlgObjID& startNode)
    : DlgContext(parent, dialog) {
    // With no dialog loaded the start node stays null, and Start goes straight to the pending
    // nodes.
    if (const Dlg* const loaded = GetDlg())
        mpStartNode = loaded->FindNode(startNode);
}

DlgInstance::~DlgInstance() = default;

void DlgInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitInstance(Ptr<DlgInstance>(this));
}

void DlgInstance::Start() {
    if (DlgNode* const start = mpStartNode.Get())
        if (NodeCountAllows(ConsumeNodeCount()))
            SetCurrentNode(start->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>()));
    // Cleared whether or not an instance was made, so a second Start cannot run the start node
    // again.
    mpStartNode = nullptr;
    if (!mpCurrentNode)
        RunNextPending();
}

bool DlgInstance::IsNodeVisible(DlgNodeInstance& node) {
    return node.IsVisible(node.GetNode(), Ptr<DlgContext>(this));
}

void DlgInstance::SetCurrentNode(Ptr<DlgNodeInstance> node) {
    // The node being stepped may be replaced from within its own Update. Its reference is then
    // parked in mpSteppedNode rather than dropped, which would destroy an object whose method is
    // still running. A later replacement in the same turn no longer matches the stepping node and
    // is released at once.
    if (mpSteppingNode && mpCurrentNode.Get() == mpSteppingNode && !mpSteppedNode)
        mpSteppedNode = std::move(mpCurrentNode);
    mpCurrentNode = std::move(node);
}

// Keeps the current node alive through one turn of a step. The outermost
// step takes no reference of its own: a node replaced during its step moves
// to mpSteppedNode and is let go when the turn ends. A step nested in it (a
// callback stepping the same instance) holds a reference.
class DlgInstance::NodeStep {
public:
    // Whether this is the outermost step is decided before the body sets mpSteppingNode; tested
    // afterwards, it would always look nested.
    explicit NodeStep(DlgInstance& instance) : mInstance(instance), mbOutermost(!instance.mpSteppingNode) {
        if (mbOutermost)
            instance.mpSteppingNode = instance.mpCurrentNode.Get();
        else
            mHeld = instance.mpCurrentNode;
        mpNode = instance.mpCurrentNode.Get();
    }
    ~NodeStep() {
        if (!mbOutermost)
            return;
        // The marker is cleared and the parked reference moved to a local first, so if the node is
        // destroyed at the closing brace, its destructor finds the instance out of its step.
        mInstance.mpSteppingNode = nullptr;
        const Ptr<DlgNodeInstance> released = std::move(mInstance.mpSteppedNode);
    }
    NodeStep(const NodeStep&) = delete;
    NodeStep& operator=(const NodeStep&) = delete;

    // Update goes on using this pointer after the node's own Update returns, even if the instance
    // has moved to another node by then.
    DlgNodeInstance* operator->() const { return mpNode; }
    DlgNodeInstance& operator*() const { return *mpNode; }

private:
    DlgInstance& mInstance;
    const bool mbOutermost;
    Ptr<DlgNodeInstance> mHeld;
    DlgNodeInstance* mpNode = nullptr;
};

int32_t DlgInstance::Update() {
    NotifyVisitorsOnce();
    // A node that keeps answering "not started" is asked again, and the chain
    // is walked on while nodes complete at once. Both are bounded by the
    // dialog's node count (+1) per step, so links that lead round in a circle
    // give control back to the frame instead of holding it. The bound is at
    // least one turn, so it is looked up only when a second turn is wanted.
    int32_t turnsTaken = 0;
    int32_t turnBound = 1;
    while (mpCurrentNode) {
        // In a dialog of 3 nodes the bound becomes 4, so four turns run and the fifth returns
        // waiting. With no dialog it stays 1 and the second turn already returns.
        if (++turnsTaken == 2)
            turnBound = DlgWalkBound(GetDlg());
        if (turnsTaken > turnBound) {
            mStatus = eStatusWaiting;
            return mStatus;
        }
        const NodeStep node(*this);
        const bool bFirstStep = node->GetState() == DlgNodeInstance::eStateNotStarted;
        // Advance tests visibility itself, but nodes made by Start, RunNextPending or JumpToNode
        // arrive here untested. An invisible one is passed over without being begun or updated.
        if (bFirstStep && !IsNodeVisible(*node)) {
            if (mbStopAfterNode)
                return StopAfterNode();
            Advance();
            continue;
        }
        // Remembered rather than worked out again after the update, which may change the node's
        // state; each begun event must be ended exactly once.
        bool bEventBegun = false;
        if (bFirstStep) {
            DlgNode* const data = node->GetNode();
            if (data && node->GetRunMode() == eRunModeExecute) {
                EventLogger::BeginEvent(kExecutingNodeSource, kExecutingNodeLine);
                EventLogger::AddIntValue(kExecutingNodeKey, data->GetID().mID.GetCRC(), kExecutingNodeSeverity, 0);
                bEventBegun = true;
            }
            node->NotifyNodeBegin();
        }
        const int32_t result = node->Update();
        if (bEventBegun)
            EventLogger::EndEvent();
        switch (result) {
        case DlgNodeInstance::eStateRunning:
            mStatus = eStatusWaiting;
            return mStatus;
        case DlgNodeInstance::eStateFinished:
            node->NotifyNodeEnd();
            // This return skips both Advance and the end callbacks.
            if (mbStopAfterNode)
                return StopAfterNode();
            Advance();
            break;
        case DlgNodeInstance::eStateStopped:
            // A stopped node ends the whole execution: without Advance neither its next link nor
            // the pending list is followed, so the loop runs out and the status becomes finished.
            SetCurrentNode(nullptr);
            break;
        // Other answers leave the node current, and the loop asks it again within the turn bound.
        default:
            break;
        }
    }
    // Also reached when Update is called with no current node, so a caller that keeps stepping a
    // finished instance runs the end callbacks each time.
    mStatus = eStatusFinished;
    CallEndCallbacks();
    return mStatus;
}

int32_t DlgInstance::StopAfterNode() {
    PostStopRequest(DlgRequest::ePriorityStop);
    // Cleared so that one request stops the instance once.
    mbStopAfterNode = false;
    mStatus = eStatusStopped;
    SetCurrentNode(nullptr);
    return mStatus;
}

void DlgInstance::CallEndCallbacks() {
    // Callbacks get the address of a copy, so writing through it cannot change the execution id.
    int32_t id = miUniqueID;
    mEndCallbacks.Call(&id, ::GetMetaClassDescription<int32_t>());
}

void DlgInstance::Advance() {
    WeakPtr<DlgNode> noted;
    Handle<Dlg> dialog = GetDlgHandle();
    if (mpCurrentNode) {
        const Ptr<DlgNodeInstance> current = mpCurrentNode;
        noted = current->GetNodePtr();
        // After a jump the node may belong to another dialog than the instance's own. Its mNext
        // link must be looked up in the node's dialog, which is therefore noted before the node is
        // let go.
        dialog = current->GetDlgHandle();
        DlgNode* const node = current->GetNode();
        if (GetRunMode() == eRunModeExecute && node)
            current->MarkExecuted(node, Ptr<DlgContext>(current));
        SetCurrentNode(nullptr);
    }
    // The instance is left with no current node and its pending nodes untouched.
    if (HasStopAfterNodeRequest())
        return;

    // Invisible nodes are passed over; a circle of them ends the walk after
    // each node of the dialog was tried once.
    const Dlg* const searched = dialog.EnsureLoaded() ? dialog.Get() : nullptr;
    int32_t turnsLeft = DlgWalkBound(searched);
    const DlgNode* node = noted.Get();
    while (node && searched && turnsLeft-- > 0) {
        DlgNode* const next = searched->FindNode(node->mNext.mDlgObjID);
        // A missing next node ends the chain. Each node found uses up node count, even if it then
        // proves invisible.
        if (!next || !NodeCountAllows(ConsumeNodeCount()))
            break;
        const Ptr<DlgNodeInstance> created = next->CreateInstance(Ptr<DlgContext>(this), dialog);
        if (created && !IsNodeVisible(*created)) {
            node = next;
            continue;
        }
        SetCurrentNode(created);
        break;
    }
    if (!mpCurrentNode)
        RunNextPending();
}

void DlgInstance::RunNextPending() {
    SetCurrentNode(nullptr);
    if (mPendingNodes.empty())
        return;
    // Copied, because pop_front destroys the element. One entry is tried per call; if its node
    // cannot be made, the entry is gone and there is no current node.
    const DlgObjIDAndDlg entry = mPendingNodes.front();
    mPendingNodes.pop_front();
    SetCurrentNode(CreateNodeInstance(entry.mID, entry.mDlg));
}

Ptr<DlgNodeInstance> DlgInstance::CreateNodeInstance(const DlgObjID& id, const Handle<Dlg>& dialog) {
    const Dlg* const searched = LoadJumpTargetDialog(dialog, *this);
    DlgNode* const node = searched ? searched->FindNode(id) : nullptr;
    // The node count is consumed only once the node has been found.
    if (!node || !NodeCountAllows(ConsumeNodeCount()))
        return Ptr<DlgNodeInstance>();
    return node->CreateInstance(Ptr<DlgContext>(this), dialog);
}

void DlgInstance::JumpToNode(const DlgObjID& id, const Handle<Dlg>& dialog,
                             const std::vector<DlgObjIDAndDlg>* pending) {
    if (mpCurrentNode) {
        // The old node is stopped before the target is looked up, so a jump to an unknown node
        // still ends it.
        mpCurrentNode->Stop();
        SetCurrentNode(nullptr);
    }
    SetCurrentNode(CreateNodeInstance(id, dialog));
    // Earlier pending nodes are dropped even when the jump brings none of its own.
    mPendingNodes.clear();
    if (pending)
        for (const DlgObjIDAndDlg& entry : *pending)
            mPendingNodes.push_back(entry);
}

bool DlgInstance::ProcessRequest(uint32_t processingFlags) {
    DlgRequestQueue* const queue = FindRequestQueue();
    DlgRequest* const front = queue ? queue->Front() : nullptr;
    if (!front)
        return false;
    // Only the front request is considered. If its kind is not allowed by the flags, the queue
    // stays as it is and waits for a call that allows it.
    if (front->mKind == DlgRequest::eJumpToNode && (processingFlags & eProcessJumps)) {
        DlgObjID target = DlgObjID::sNullID;
        Handle<Dlg> dialog;
        front->mPayload.GetKeyValue<DlgObjID>(kKeyJumpToNodeID, target, 1);
        front->mPayload.GetKeyValue<Handle<Dlg>>(kKeyJumpToNodeDlg, dialog, 1);
        std::vector<DlgObjIDAndDlg> pending;
        const DCArray<DlgObjIDAndDlg>* const listed =
            front->mPayload.FindKeyValueAs<DCArray<DlgObjIDAndDlg>>(kKeyPendingNodesPostJump, 1);
        if (listed)
            pending.assign(listed->begin(), listed->end());
        JumpToNode(target, dialog, listed ? &pending : nullptr);
        // The front request and its payload live in the queue, so it is emptied only after the
        // jump. Requests behind it, or posted during the jump, are discarded as well.
        queue->Clear();
        return true;
    }
    const bool bStop = front->mKind == DlgRequest::eStop && (processingFlags & eProcessStops);
    const bool bReturn = front->mKind == DlgRequest::eReturn && (processingFlags & eProcessReturns);
    if (!bStop && !bReturn)
        return false;
    // Stop and return act alike here: the node is released without its Stop being called, and the
    // pending nodes remain.
    DropCurrentNode();
    queue->Clear();
    return true;
}

void DlgInstance::Stop() {
    if (!mpCurrentNode)
        return;
    const Ptr<DlgNodeInstance> current = mpCurrentNode;
    current->Stop();
    SetCurrentNode(nullptr);
}

void DlgInstance::Pause() {
    if (mpCurrentNode)
        mpCurrentNode->Pause();
}

void DlgInstance::Resume() {
    if (mpCurrentNode)
        mpCurrentNode->Resume();
}

void DlgInstance::DropCurrentNode() { SetCurrentNode(nullptr); }

Ptr<DlgInstance> DlgInstance::GetInnermostInstance() {
    Ptr<DlgInstance> innermost(this);
    while (innermost->mpCurrentNode) {
        const Ptr<DlgInstance> nested = innermost->mpCurrentNode->GetSubInstance();
        // Ends the descent at a node that hosts no instance, or that names the very instance it
        // runs in, which would otherwise loop for good. The result is never null, being this
        // instance when nothing is nested.
        if (!nested || nested == innermost)
            break;
        innermost = nested;
    }
    return innermost;
}

// Only the deepest instance gets the flag; the enclosing ones keep theirs unchanged.
void DlgInstance::RequestStopAfterNode() { GetInnermostInstance()->mbStopAfterNode = true; }
