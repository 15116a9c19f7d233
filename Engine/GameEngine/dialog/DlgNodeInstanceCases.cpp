/*
 * Makes and steps three kinds of dialog node instance: one withdraws offered choices, one branches
 * into a case's chain, one plays a chore. The node and case classes are the makers, and the
 * instances they return are stepped through Update, which returns the current state. The cancel
 * and chore instances open through OpenToExecute, whose flag separates the opening step from later
 * ones. The conditional leaves its stepping to DlgNodeInstanceOrganizer, with ChooseTarget as the
 * override that picks the branch. Choosing works on cached case instances, so Init or
 * RebuildCaseInstances must have filled the map first.
 */
#include "GameEngine/dialog/DlgNodeInstanceCases.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"
#include "GameEngine/dialog/DlgNodeKinds.h"

Ptr<DlgNodeInstance> DlgNodeCancelChoices::CreateInstance(const Ptr<DlgContext>& parent,
                                                          const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<DlgNodeInstanceCancelChoices>(*this, parent, dialog);
}

Ptr<DlgNodeInstance> DlgNodeConditional::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<DlgNodeInstanceConditional>(*this, parent, dialog);
}

Ptr<DlgNodeInstance> DlgNodeChore::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<DlgNodeInstanceChore>(*this, parent, dialog);
}

// The instance gets the case's ID and no pointer to the case, which is why callers hand the case
// in again for IsVisible and MarkExecuted.
Ptr<DlgChildInstance> DlgConditionalCase::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                         const WeakPtr<DlgNode>& ownerNode) {
    return MakeDlgChildInstance<DlgConditionalCaseInstance>(parent, dialog, ownerNode, GetID());
}

// ---- Cancel choices --------------------------------------------------------------------

void DlgNodeInstanceCancelChoices::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitCancelChoices(Self());
}

int32_t DlgNodeInstanceCancelChoices::Update() {
    int32_t result = mState;
    bool bFirst = false;
    // On refusal the caller gets result, which OpenToExecute may have changed, and the choice
    // lists stay untouched.
    if (!OpenToExecute(result, bFirst))
        return result;
    // Cancelling belongs to the opening step alone; a repeated Update must not wipe choices
    // offered since then.
    if (!bFirst)
        return mState;
    // When the node is gone or of another kind the lists are left alone, but the instance still
    // finishes so the chain can go on.
    if (dynamic_cast<DlgNodeCancelChoices*>(GetNode()))
        DlgCancelAllChoices(*this);
    mState = eStateFinished;
    return mState;
}

// ---- Conditional -----------------------------------------------------------------------

DlgNodeInstanceConditional::DlgNodeInstanceConditional(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                       const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dialog, node) {}

DlgNodeInstanceConditional::~DlgNodeInstanceConditional() = default;

void DlgNodeInstanceConditional::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitConditional(Self());
}

DlgNodeConditional* DlgNodeInstanceConditional::GetConditional() const {
    return dynamic_cast<DlgNodeConditional*>(GetNode());
}

void DlgNodeInstanceConditional::Init() {
    DlgNodeInstance::Init();
    RebuildCaseInstances();
}

void DlgNodeInstanceConditional::RebuildCaseInstances() {
    // Cleared before the node is looked up, so a node that has gone leaves an empty map and no
    // stale instances.
    mCaseInstances.clear();
    DlgNodeConditional* const node = GetConditional();
    if (!node)
        return;
    for (int32_t i = 0; i < node->mCases.GetNumChildren(); ++i) {
        DlgChild* const child = node->mCases.GetChild(i);
        if (!child)
            continue;
        const Ptr<DlgChildInstance> made = child->CreateInstance(Self(), GetDlgHandle(), mpNode);
        // Keyed by the case's ID: if two cases shared one, the later instance would replace the
        // earlier. A child whose instance is of another type gets no entry, and ChooseTarget then
        // passes over it.
        if (auto* const instance = dynamic_cast<DlgConditionalCaseInstance*>(made.Get()))
            mCaseInstances[child->GetID()] = Ptr<DlgConditionalCaseInstance>(instance);
    }
}

int32_t DlgNodeInstanceConditional::Update() {
    // When this returns true the nested chain is not stepped in this Update.
    if (OpenAndTestStopped())
        return mState;
    return DlgNodeInstanceOrganizer::Update(Self());
}

Ptr<DlgNodeInstance> DlgNodeInstanceConditional::GetExecutingInstance() { return GetNestedExecutingInstance(); }

Ptr<DlgInstance> DlgNodeInstanceConditional::GetSubInstance() { return GetNestedInstance(); }

// Searches the node's present cases, not mCaseInstances, so it can answer for a case that
// ChooseTarget still skips. The result is separate from the cached instance with the same ID.
Ptr<DlgChildInstance> DlgNodeInstanceConditional::GetChildInstance(const DlgObjID& caseID) {
    DlgNodeConditional* const node = GetConditional();
    DlgChild* const child = node ? node->mCases.FindChildByID(caseID) : nullptr;
    return child ? child->CreateInstance(Self(), GetDlgHandle(), mpNode) : Ptr<DlgChildInstance>();
}

void DlgNodeInstanceConditional::Stop() {
    DlgNodeInstance::Stop();
    mExecutor.StopAll();
}

bool DlgNodeInstanceConditional::GetPendingElementID(DlgObjID& caseID) {
    DlgObjID target;
    Handle<Dlg> dialog = GetDlgHandle();
    // Both flags are off, so asking runs no visitors, calls no begin callbacks and marks nothing
    // executed. The target and the dialog go to locals and are dropped.
    ChooseTarget(target, eRunModeWalk, caseID, false, false, dialog);
    return !caseID.IsNull();
}

void DlgNodeInstanceConditional::ChooseTarget(DlgObjID& target, int32_t, DlgObjID& startID, bool bRunVisitors,
                                              bool bNotify, Handle<Dlg>& dialog) {
    // Both results are nulled before any early return, so a caller cannot mistake an older choice
    // for a new one. The dialog, in contrast, is left as it was when the node is gone.
    target = DlgObjID::sNullID;
    startID = DlgObjID::sNullID;
    DlgNodeConditional* const node = GetConditional();
    if (!node)
        return;
    dialog = GetDlgHandle();
    // Order in the node is priority. With cases A hidden, B visible and C visible, B is taken and
    // C is not even tested, so reordering cases changes the branch.
    for (int32_t i = 0; i < node->mCases.GetNumChildren(); ++i) {
        DlgChild* const child = node->mCases.GetChild(i);
        if (!child)
            continue;
        const auto found = mCaseInstances.find(child->GetID());
        if (found == mCaseInstances.end() || !found->second)
            continue;
        const Ptr<DlgContext> instance(found->second.Get());
        DlgConditionalCaseInstance& caseInstance = *found->second;
        if (!caseInstance.IsVisible(child, instance))
            continue;
        if (bRunVisitors)
            caseInstance.NotifyVisitors();
        // The begin callbacks come before the mark, so a listener runs while this execution is not
        // yet recorded.
        if (bNotify) {
            CallDlgNodeBeginCallbacks(eDlgCallbackConditionalChild, GetDlgHandle(), child->GetID(), 0, 0);
            caseInstance.MarkExecuted(child, instance);
        }
        // A visible case without a linked chain still wins: target is then null while startID
        // names the case. That is why GetPendingElementID tests the case ID and not the target.
        target = child->mLink.mDlgObjID;
        startID = child->GetID();
        return;
    }
}

// ---- Chore -----------------------------------------------------------------------------

void DlgNodeInstanceChore::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitChore(Self());
}

DlgNodeChore* DlgNodeInstanceChore::GetChoreNode() const { return dynamic_cast<DlgNodeChore*>(GetNode()); }

Handle<Chore> DlgNodeInstanceChore::GetChoreHandle() {
    const DlgNodeChore* const node = GetChoreNode();
    return node ? node->mChore : Handle<Chore>();
}

int32_t DlgNodeInstanceChore::Update() {
    int32_t result = mState;
    bool bFirst = false;
    if (!OpenToExecute(result, bFirst))
        return result;
    if (GetRunMode() == eRunModeExecute)
        Preload();
    return bFirst ? StartChore() : UpdatePlaying();
}

int32_t DlgNodeInstanceChore::StartChore() {
    // Finished is the default, so each early return below passes the node; only the full path
    // changes it to running.
    mState = eStateFinished;
    const DlgNodeChore* const node = GetChoreNode();
    const Handle<Chore> handle = GetChoreHandle();
    const Chore* const chore = handle.Get();
    if (!node || !chore)
        return mState;
    const bool bFade = (chore->mFlags.mFlags & Chore::eFlag_BackgroundFade) != 0;
    // Without a controller nothing plays: the node is passed.
    if (!CreateController())
        return mState;
    CreateChoreInstance(handle, node->mPriority, nullptr);
    // Looping is set before FadeIn or Play starts the controller.
    mpController->SetLooping(node->mLooping);
    if (bFade)
        mpController->FadeIn(kBackgroundFadeSeconds, PlaybackController::kFadeLinear);
    else
        mpController->Play();
    SetupChorePlayback();
    mState = eStateRunning;
    return mState;
}

// ---- Script entry ----------------------------------------------------------------------

bool DlgResetConditionNodeElementsOf(int32_t instanceID) {
    // Each failed lookup yields an empty Ptr, and a dynamic_cast of null is null, so the one test
    // below covers a missing manager, instance or current node as well as a node of another kind.
    DlgManager* const manager = DlgManager::Get();
    const Ptr<DlgInstance> instance = manager ? manager->FindInstance(instanceID) : Ptr<DlgInstance>();
    const Ptr<DlgNodeInstance> current = instance ? instance->GetCurrentNode() : Ptr<DlgNodeInstance>();
    auto* const conditional = dynamic_cast<DlgNodeInstanceConditional*>(current.Get());
    if (!conditional)
        return false;
    conditional->RebuildCaseInstances();
    return true;
}
