/*
 * Carries out the nodes that steer a dialog: each Update moves its instance from not started
 * towards running or finished, and the run mode decides what happens on the way. Exit, jump and
 * return nodes act by posting a request and then stay running while it waits, whereas a jump that
 * executes and returns goes through the organizer's Update with an executor of its own. Wait and
 * blocking script nodes can hold the dialog over several Updates; logic, idle and the pass-through
 * nodes finish in the Update that executes them.
 */
#include "GameEngine/dialog/DlgNodeInstanceFlow.h"

#include "GameEngine/acting/IdleManager.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgRequestQueue.h"
#include "GameEngine/script/ScriptTextThread.h"
#include "GameEngine/script/ScriptThread.h"

namespace {

// A node that is gone gives a null condition set, since converting a null DlgNodeWait pointer to
// its base keeps it null.
const DlgConditionSet* WaitConditions(const WeakPtr<DlgNode>& node) {
    return static_cast<DlgNodeWait*>(node.Get());
}

// Start, notes, marker and storyboard: visitors once, a count the first
// time (not in a plain walk), finished.
int32_t PassNode(DlgNodeInstance& instance, bool bPreload) {
    instance.NotifyVisitorsOnce();
    const int32_t runMode = instance.GetRunMode();
    if (instance.GetState() == DlgNodeInstance::eStateNotStarted && runMode != DlgContext::eRunModeWalk) {
        instance.CountExecution();
        // Only the start node asks for preloading, and only in a real run; a counting walk counts
        // the node but preloads nothing.
        if (bPreload && runMode == DlgContext::eRunModeExecute)
            instance.Preload();
    }
    instance.SetState(DlgNodeInstance::eStateFinished);
    return DlgNodeInstance::eStateFinished;
}

} // namespace

// Defines the node's CreateInstance and the instance's Accept for one kind. The third argument is
// the visitor method to call and replaces Visit in the body. A new flow kind needs a line in the
// list below, unless it defines both methods itself.
#define ENGINE_DLG_FLOW_KIND(Node, Instance, Visit)                                                          \
    Ptr<DlgNodeInstance> Node::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {    \
        return MakeDlgNodeInstance<Instance>(*this, parent, dialog);                                         \
    }                                                                                                        \
    void Instance::Accept(const Ptr<DlgContextVisitor>& visitor) {                                           \
        if (visitor)                                                                                         \
            visitor->Visit(Self());                                                                          \
    }
ENGINE_DLG_FLOW_KIND(DlgNodeExit, DlgNodeInstanceExit, VisitExit)
ENGINE_DLG_FLOW_KIND(DlgNodeIdle, DlgNodeInstanceIdle, VisitIdle)
ENGINE_DLG_FLOW_KIND(DlgNodeJump, DlgNodeInstanceJump, VisitJump)
ENGINE_DLG_FLOW_KIND(DlgNodeLogic, DlgNodeInstanceLogic, VisitLogic)
ENGINE_DLG_FLOW_KIND(DlgNodeMarker, DlgNodeInstanceMarker, VisitMarker)
ENGINE_DLG_FLOW_KIND(DlgNodeNotes, DlgNodeInstanceNotes, VisitNotes)
ENGINE_DLG_FLOW_KIND(DlgNodeScript, DlgNodeInstanceScript, VisitScript)
ENGINE_DLG_FLOW_KIND(DlgNodeStart, DlgNodeInstanceStart, VisitStart)
ENGINE_DLG_FLOW_KIND(DlgNodeStoryBoard, DlgNodeInstanceStoryBoard, VisitStoryBoard)
ENGINE_DLG_FLOW_KIND(DlgNodeWait, DlgNodeInstanceWait, VisitWait)
#undef ENGINE_DLG_FLOW_KIND

// ---- Start, notes, marker, storyboard.

int32_t DlgNodeInstanceStart::Update() { return PassNode(*this, true); }
int32_t DlgNodeInstanceNotes::Update() { return PassNode(*this, false); }
int32_t DlgNodeInstanceMarker::Update() { return PassNode(*this, false); }
int32_t DlgNodeInstanceStoryBoard::Update() { return PassNode(*this, false); }

// ---- Exit.

int32_t DlgNodeInstanceExit::Update() {
    NotifyVisitorsOnce();
    switch (GetRunMode()) {
    case eRunModeWalk:
        // Left running, the node ends a plain walk here; a counting walk marks it finished
        // instead.
        mState = eStateRunning;
        break;
    case eRunModeWalkCounting:
        if (mState == eStateNotStarted)
            CountExecution();
        mState = eStateFinished;
        break;
    default:
        if (mState == eStateNotStarted) {
            CountExecution();
            // Posted in the first Update only. The instance then stays running, so it does not
            // report itself finished while the stop request waits.
            PostStopRequest(DlgRequest::ePriorityStop);
        }
        mState = eStateRunning;
        break;
    }
    return mState;
}

// ---- Logic.

int32_t DlgNodeInstanceLogic::Update() {
    int32_t result = mState;
    bool bFirst = false;
    if (!OpenToExecute(result, bFirst))
        return result;
    if (bFirst) {
        // Set before the rule runs, so the instance already reads as finished while the rule
        // executes, and it finishes even when the node is gone.
        mState = eStateFinished;
        if (DlgNodeLogic* const node = static_cast<DlgNodeLogic*>(GetNode()))
            node->mRule.Execute();
    }
    return mState;
}

// ---- Idle.

int32_t DlgNodeInstanceIdle::Update() {
    int32_t result = mState;
    bool bFirst = false;
    if (!OpenToExecute(result, bFirst))
        return result;
    Preload();
    if (bFirst) {
        if (const DlgNodeIdle* const node = static_cast<DlgNodeIdle*>(GetNode()))
            PlayIdle(*node);
    }
    // The instance does not wait for the idle: a started idle and a missing manager, group or slot
    // finish it just the same.
    mState = eStateFinished;
    return mState;
}

void DlgNodeInstanceIdle::PlayIdle(const DlgNodeIdle& node) {
    IdleManager* const manager = IdleManager::Get();
    if (!manager)
        return;
    const Symbol ownName = node.GetIdleGroupName();
    const Symbol name = ownName == Symbol() ? Symbol(GetDebugName()) : ownName;
    IdleGroup* const group = manager->GetIdleGroup(name, true);
    IdleInstance* const slot = group ? group->GetIdleInstance(node.mIdleSlot, true) : nullptr;
    if (!slot)
        return;
    // Style and time are overridden separately: a node may set its own time of, say, 0.5 and keep
    // the default style.
    const int32_t style = node.mOverrideOptionStyle == DlgNodeIdle::eOverride ? node.mTransitionStyleOverride
                                                                                : IdleInstance::kStyleDefault;
    const float time = node.mOverrideOptionTime == DlgNodeIdle::eOverride ? node.mTransitionTimeOverride
                                                                            : IdleInstance::kDefaultTime;
    slot->Play(&node.mhIdle, style, time);
}

// ---- Wait.

DlgNodeInstanceWait::DlgNodeInstanceWait(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                         const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dialog, node), DlgConditionSetInstance(WaitConditions(node)) {}

int32_t DlgNodeInstanceWait::Update() {
    int32_t result = mState;
    bool bFirst = false;
    if (!OpenToExecute(result, bFirst))
        return result;
    if (bFirst)
        mState = eStateRunning;
    // Tested in the starting Update too, so a wait whose conditions already hold finishes at once
    // and does not cost a further Update.
    if (mState == eStateRunning && Evaluate(this))
        mState = eStateFinished;
    return mState;
}

void DlgNodeInstanceWait::Pause() { PauseAll(); }
void DlgNodeInstanceWait::Resume() { ResumeAll(); }

// ---- Script.

ScriptThread* DlgNodeInstanceScript::GetRunningThread() const {
    // A thread that has ended counts as none, even while mpThread still refers to it.
    ScriptThread* const thread = mpThread.Get();
    return thread && !thread->HasEnded() ? thread : nullptr;
}

int32_t DlgNodeInstanceScript::Update() {
    int32_t result = mState;
    bool bFirst = false;
    if (!OpenToExecute(result, bFirst))
        return result;
    if (bFirst) {
        const DlgNodeScript* const node = static_cast<DlgNodeScript*>(GetNode());
        if (!GetRunningThread() && node && !node->mScriptText.empty()) {
            // A script kept for the retirement starts no thread here, so a blocking node of this
            // sort finds none running and finishes at its next Update.
            if (node->mbExecuteOnInstanceRetire)
                AddPostExitScriptCall(node->mScriptText);
            else
                mpThread = ScriptManager::StartTextThreadWithSelf(node->mScriptText, GetUserTable());
        }
        // A blocking node looks at its thread from its next Update on.
        mState = node && node->mbBlocking ? eStateRunning : eStateFinished;
        return mState;
    }
    if (mState == eStateRunning) {
        if (GetRunningThread())
            return mState;
        mState = eStateFinished;
        mpThread = nullptr;
    }
    return mState;
}

// ---- Jump.

DlgNodeInstanceJump::DlgNodeInstanceJump(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                         const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dialog, node) {
    mExecutor.SetExecFlags(DlgExecutor::eExecFollowJumps);
}

DlgNodeJump* DlgNodeInstanceJump::GetJumpNode() const { return static_cast<DlgNodeJump*>(GetNode()); }

Ptr<DlgNodeInstance> DlgNodeInstanceJump::GetExecutingInstance() { return GetNestedExecutingInstance(); }

Ptr<DlgInstance> DlgNodeInstanceJump::GetSubInstance() { return GetNestedInstance(); }

void DlgNodeInstanceJump::Stop() {
    DlgNodeInstance::Stop();
    mExecutor.StopAll();
}

void DlgNodeInstanceJump::ChooseTarget(DlgObjID& target, int32_t, DlgObjID& startID, bool, bool,
                                       Handle<Dlg>& dialog) {
    startID = DlgObjID::Empty();
    const DlgNodeJump* const node = GetJumpNode();
    if (!node) {
        target = DlgObjID::sNullID;
        return;
    }
    // The dialog parameter is both input and output: the target is looked up from the dialog
    // passed in, and the result is kept apart until that lookup is over.
    Handle<Dlg> targetDialog;
    target = node->GetJumpTargetID(dialog, &targetDialog);
    dialog = targetDialog;
}

bool DlgNodeInstanceJump::IsTargetUsable(const DlgObjID& target, const Handle<Dlg>& dialog, bool bObeyVisibility) {
    const Dlg* const targetDlg = dialog.Get();
    DlgNode* const targetNode = targetDlg ? targetDlg->FindNode(target) : nullptr;
    if (!targetNode)
        return false;
    if (!bObeyVisibility)
        return true;
    // IsVisible is asked of an instance, so a probe is made from the target node with this jump as
    // its parent, asked once and dropped. The probe is not updated here.
    const Ptr<DlgNodeInstance> probe = targetNode->CreateInstance(Self(), dialog);
    return probe && probe->IsVisible(targetNode, Ptr<DlgContext>(probe.Get()));
}

int32_t DlgNodeInstanceJump::Update() {
    if (OpenAndTestStopped())
        return mState;
    DlgNodeJump* const node = GetJumpNode();
    if (!node) {
        mState = eStateFinished;
        return mState;
    }
    switch (node->mJumpBehavior) {
    case DlgNodeJump::eJumpExecuteAndReturn:
        // The target is tested only before the nested execution has begun, so a target that turns
        // invisible later does not cut it short. A null target skips the test and goes on to the
        // organizer's Update.
        if (mState == eStateNotStarted && mExecutor.IsEmpty() &&
            node->mVisibilityBehavior == DlgNodeJump::eObeyVisibility) {
            Handle<Dlg> targetDialog;
            const DlgObjID target = node->GetJumpTargetID(GetDlgHandle(), &targetDialog);
            if (!target.IsNull() && !IsTargetUsable(target, targetDialog, true)) {
                mState = eStateFinished;
                return mState;
            }
        }
        return DlgNodeInstanceOrganizer::Update(Self());
    case DlgNodeJump::eJumpAndExecute:
    case DlgNodeJump::eReturn:
        return mState == eStateNotStarted ? StartJumpOrReturn(*node) : FinishReturn(*node);
    default:
        return mState;
    }
}

int32_t DlgNodeInstanceJump::StartJumpOrReturn(DlgNodeJump& node) {
    // Counted in every run mode, the plain walk included.
    IncrementExecutionCount(node.mDlgObjID);
    if (GetRunMode() == eRunModeExecute)
        MarkExecuted(&node, Self());
    if (node.mJumpBehavior == DlgNodeJump::eReturn) {
        GetRequestQueue()->Post(DlgRequest::eReturn, DlgRequest::ePriorityJump);
        mState = eStateRunning;
        return mState;
    }
    Handle<Dlg> targetDialog;
    const DlgObjID target = node.GetJumpTargetID(GetDlgHandle(), &targetDialog);
    if (target.IsNull()) {
        // Nowhere to go: a run goes on after the node, a walk ends here.
        mState = GetRunMode() == eRunModeExecute ? eStateFinished : eStateRunning;
        return mState;
    }
    // An unusable target finishes the node without a request, so the dialog can go on past it. A
    // node that does not obey visibility needs only an existing target.
    if (!IsTargetUsable(target, targetDialog, node.mVisibilityBehavior == DlgNodeJump::eObeyVisibility)) {
        mState = eStateFinished;
        return mState;
    }
    // The payload is filled in after posting, through the reference Post returns. Node id and
    // dialog go together, as the target can lie in another dialog.
    DlgRequest& request = GetRequestQueue()->Post(DlgRequest::eJumpToNode, DlgRequest::ePriorityJump);
    request.mPayload.SetKeyValue(DlgInstance::kKeyJumpToNodeID, target);
    request.mPayload.SetKeyValue(DlgInstance::kKeyJumpToNodeDlg, targetDialog);
    mState = eStateRunning;
    return mState;
}

int32_t DlgNodeInstanceJump::FinishReturn(const DlgNodeJump& node) {
    // A return nobody carried out: the node takes its own request back.
    if (node.mJumpBehavior != DlgNodeJump::eReturn || mState != eStateRunning)
        return mState;
    DlgRequestQueue* const queue = GetRequestQueue();
    const DlgRequest* const front = queue->Front();
    // Only a return at the front is taken back. For example, the first Update posts it and sets
    // state 2; if the second still finds it in front, it is popped and the state becomes 3. With
    // another kind of request in front, or an empty queue, the state stays 2.
    if (front && front->mKind == DlgRequest::eReturn) {
        queue->PopFront();
        mState = eStateFinished;
    }
    return mState;
}
