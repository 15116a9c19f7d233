/*
 * Carries out the steps that node and child instances share while a dialog runs: visibility,
 * visitor notice, stop requests, execution counts and script callbacks. A node kind's Update
 * starts with the opening steps, which notify visitors, apply a stop and then either finish a walk
 * at once or let the kind perform its node. The state number and the stop flag steer this path.
 * Nodes and children are looked up again at each use, so their deletion shows up as null.
 */
#include "GameEngine/dialog/DlgNodeInstance.h"

#include "GameEngine/dialog/DialogPreloadPackage.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/properties/PropertySet.h"

namespace {

const String kVisDiedOffSuffix("vis died off");
const Symbol kPreloadSecondsKey("Preload - Seconds of Content");

// Options of a node instance's own preload request.
constexpr int32_t kNodePreloadPriority = -1;

} // namespace

// ---- Node instances ---------------------------------------------------------------

DlgNodeInstance::DlgNodeInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                 const WeakPtr<DlgNode>& node)
    : DlgContext(parent, dialog),
      DlgVisibilityConditionsOwnerInstance(node.Get() ? &node.Get()->mVisCond : nullptr),
      mpNode(node) {}

DlgNodeInstance::~DlgNodeInstance() = default;

// Runs after construction, when the instance is already held by a counted pointer. A node that is
// already gone registers nothing.
void DlgNodeInstance::Init() {
    if (DlgNode* const node = GetNode())
        node->Register(node->GetID(), kVisDiedOffKey, kVisDiedOffSuffix);
}

Ptr<DlgNodeInstance> DlgNodeInstance::GetExecutingInstance() { return Self(); }

Ptr<DlgChildInstance> DlgNodeInstance::GetChildInstance(const DlgObjID&) { return Ptr<DlgChildInstance>(); }

// The child gets this instance as its context and an empty dialog handle. Null comes back for an
// unknown id and also for a child that makes no instance, such as DlgFolderChild.
Ptr<DlgChildInstance> DlgNodeInstance::MakeChildInstance(const DlgObjID& childID) {
    DlgNode* const node = GetNode();
    DlgChild* const child = node ? node->FindChildByID(childID) : nullptr;
    return child ? child->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode) : Ptr<DlgChildInstance>();
}

void DlgNodeInstance::Stop() { ReleasePlayback(); }

Ptr<DlgInstance> DlgNodeInstance::GetSubInstance() { return Ptr<DlgInstance>(); }

void DlgNodeInstance::Preload() {
    const Dlg* const dialog = GetDlg();
    if (!dialog)
        return;
    const PreloadPackage::RuntimeDataDialog* const preload = dialog->mhPreloadData.Get();
    DlgNode* const node = GetNode();
    if (!preload || !node)
        return;
    // Starts at zero so that a node without user properties still passes a defined length.
    float seconds = 0.0f;
    if (PropertySet* const props = node->mDlgObjectProps.FindProps(DlgObjectProps::eUserProps))
        props->GetKeyValue<float>(kPreloadSecondsKey, seconds, 1);
    preload->PreloadDialog(node->GetID(), 0.0f, seconds, kNodePreloadPriority, false, true);
}

DlgNode* DlgNodeInstance::GetNode() const { return mpNode.Get(); }

// While a live node is invisible the visitors stay unnotified, so a later Update tries again.
void DlgNodeInstance::RunVisitorStep() {
    if (GetVisitorsNotified())
        return;
    DlgNode* const node = GetNode();
    if (!node || IsVisible(node, Self()))
        NotifyVisitors();
}

void DlgNodeInstance::ApplyStopRequest() {
    // A finished instance can still become stopped. Once it is stopped, playback is not released
    // again, although the request flag remains set.
    if (!mbStopRequested || mState == eStateStopped)
        return;
    ReleasePlayback();
    mState = eStateStopped;
}

bool DlgNodeInstance::OpenAndTestStopped() {
    // The visitor step comes first, so a stop requested during it takes effect in this same call.
    RunVisitorStep();
    ApplyStopRequest();
    return mState == eStateStopped;
}

bool DlgNodeInstance::RunOpeningSteps(int32_t& result) {
    if (OpenAndTestStopped()) {
        result = eStateStopped;
        return true;
    }
    switch (GetRunMode()) {
    case eRunModeWalk:
        mState = eStateFinished;
        result = mState;
        return true;
    case eRunModeWalkCounting:
        // Only the first visit counts: state 1 is counted and becomes 3, and a second call finds 3
        // and leaves the count alone.
        if (mState == eStateNotStarted)
            CountExecution();
        mState = eStateFinished;
        result = mState;
        return true;
    default:
        return false;
    }
}

bool DlgNodeInstance::OpenToExecute(int32_t& result, bool& bFirst) {
    // Gives the caller a defined result, since RunOpeningSteps leaves it untouched when the node
    // is to be performed.
    result = mState;
    if (RunOpeningSteps(result))
        return false;
    // The state is not advanced here. The kind must move it on from not started, or its next
    // Update would be counted and reported as the first again.
    bFirst = mState == eStateNotStarted;
    if (bFirst)
        CountExecution();
    return true;
}

void DlgNodeInstance::CountExecution() {
    if (const DlgNode* const node = GetNode())
        IncrementExecutionCount(node->GetID());
}

void DlgNodeInstance::NotifyNodeBegin() {
    DlgNode* const node = GetNode();
    if (GetRunMode() != eRunModeExecute || !node)
        return;
    // Passes the count as it stands now, so a begin notice that should include this execution has
    // to come after CountExecution.
    CallDlgNodeBeginCallbacks(node->GetType(), GetDlgHandle(), node->GetID(), miUniqueID,
                              GetExecutionCount(node->GetID()));
}

// The node is checked afresh, so one deleted after its begin notice gets no end notice.
void DlgNodeInstance::NotifyNodeEnd() {
    DlgNode* const node = GetNode();
    if (GetRunMode() != eRunModeExecute || !node)
        return;
    CallDlgNodeEndCallbacks(node->GetType(), GetDlgHandle(), node->GetID(), miUniqueID,
                            GetExecutionCount(node->GetID()));
}

// ---- Child instances --------------------------------------------------------------

DlgChildInstance::DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                   const WeakPtr<DlgNode>& ownerNode, const DlgObjID& childID)
    : DlgContext(parent, dialog), DlgVisibilityConditionsOwnerInstance(nullptr), mpOwnerNode(ownerNode),
      mChildID(childID) {
    // The conditions are bound here and not in the initializer list, because GetChild needs the
    // owner node and child id, which are set after the base classes.
    if (DlgChild* const child = GetChild())
        BindVisibilityConditions(&child->mVisCond);
}

DlgChildInstance::~DlgChildInstance() = default;

void DlgChildInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitChildInstance(Ptr<DlgChildInstance>(this));
}

// The child is searched by id each time and not kept as a pointer, so a child removed from its
// node gives null.
DlgChild* DlgChildInstance::GetChild() const {
    const DlgNode* const owner = mpOwnerNode.Get();
    return owner ? owner->FindChildByID(mChildID) : nullptr;
}

DlgNode* DlgChildInstance::GetOwnerNode() const { return mpOwnerNode.Get(); }

// Uses the same key index and suffix as nodes, but registers them on the child under its own id.
void DlgChildInstance::InitVisibility() {
    if (DlgChild* const child = GetChild())
        child->Register(child->GetID(), DlgNodeInstance::kVisDiedOffKey, kVisDiedOffSuffix);
}

// ---- Instance makers of the data classes -------------------------------------------

// Kinds that run make their own.
Ptr<DlgNodeInstance> DlgNode::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) {
    return Ptr<DlgNodeInstance>();
}

Ptr<DlgChildInstance> DlgChild::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                               const WeakPtr<DlgNode>& ownerNode) {
    return MakeDlgChildInstance<DlgChildInstance>(parent, dialog, ownerNode, GetID());
}

// Folder children are never run, so callers must accept null here.
Ptr<DlgChildInstance> DlgFolderChild::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&,
                                                     const WeakPtr<DlgNode>&) {
    return Ptr<DlgChildInstance>();
}
