/*
 * Offers the choices of a choices node and acts on those that are taken. On its opening Update a
 * node instance drops what the node offered before, gathers the visible choices, keeps those whose
 * chain leads to an action, and files them under the node's ID in the active list.
 * DlgProcessChoices later evaluates the filed choices and posts a jump request for each one that
 * passes. The lists own the choice instances, while an instance finds its node and choice again by
 * ID, so lookups can fail after the dialog changes. Callbacks and destructors may run while lists
 * are being changed, which is why lists are copied or moved out first.
 */
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgNodeSearch.h"
#include "GameEngine/dialog/DlgRequestQueue.h"

#include <utility>

namespace {

// Criteria that require what they name, any of it.
DlgNodeCriteria RequiredCriteria(int32_t defaultResult, uint32_t classFlags, int32_t classID) {
    DlgNodeCriteria made;
    made.mTestType = DlgNodeCriteria::eRequired;
    made.mFlagsThreshold = DlgNodeCriteria::eAny;
    made.mCriteriaThreshold = DlgNodeCriteria::eAny;
    made.mDefaultResult = defaultResult;
    made.mClassFlags.mFlags = classFlags;
    // Zero means no class ID, leaving the flags to decide, as in ReachCriteria; ExchangeCriteria
    // does the reverse, with zero flags and one class ID.
    if (classID != 0)
        made.AddClassID(classID);
    return made;
}

// A choice is offered when its chain reaches a node of a kind that acts.
const DlgNodeCriteria& ReachCriteria() {
    static const DlgNodeCriteria criteria =
        RequiredCriteria(DlgNodeCriteria::eDefaultToNotPass, DlgNode::eClassFlagAction, 0);
    return criteria;
}

// The presentation walk visits the choice and its chain through jumps that
// are transparent to choices, up to the first opaque jump.
const DlgNodeCriteria& PresentationCriteria() {
    static const DlgNodeCriteria criteria =
        RequiredCriteria(DlgNodeCriteria::eDefaultToNotPassUnlessTransparent, 0, DlgNode::eTypeJump);
    return criteria;
}

const DlgNodeCriteria& ExchangeCriteria() {
    static const DlgNodeCriteria criteria =
        RequiredCriteria(DlgNodeCriteria::eDefaultToNotPass, 0, DlgNode::eTypeExchange);
    return criteria;
}

// Listeners receive the address of this function's own parameter, so the ID must be copied by
// anyone who needs it after Call returns.
void CallWithContextID(CallbackList& list, int32_t id) { list.Call(&id, GetMetaClassDescription<int32_t>()); }

void EraseNode(DlgChoiceLists::List& list, const DlgObjID& nodeID) {
    const auto found = list.find(nodeID);
    if (found == list.end())
        return;
    // Released outside the map: a choice's destructor must not find the
    // entry half erased.
    DlgChoiceArray released = std::move(found->second);
    list.erase(found);
}

// The pre- or post-choice child's chain, when it has one and is visible;
// its visitors run and it is marked executed.
bool TakeFrameChild(DlgNodeInstance& nodeInstance, const DlgChild* child, const Ptr<DlgInstance>& instance) {
    // A child without a linked chain counts as absent, and no instance is made for it.
    if (!child || child->mLink.mDlgObjID.IsNull())
        return false;
    const Ptr<DlgChildInstance> childInstance = nodeInstance.GetChildInstance(child->GetID());
    if (!childInstance || !childInstance->IsVisible(const_cast<DlgChild*>(child), Ptr<DlgContext>(childInstance)))
        return false;
    childInstance->NotifyVisitors();
    // Visitors have run in whatever mode the instance is in, but only execute mode records the
    // child as executed.
    if (instance->GetRunMode() == DlgContext::eRunModeExecute)
        childInstance->MarkExecuted(const_cast<DlgChild*>(child), Ptr<DlgContext>(instance));
    return true;
}

// Posts the jump to the chosen chain, framed by the pre- and post-choice chains. With chosen chain
// C, pre chain P and post chain Q, the jump goes to P and the continuation is C, Q. With only Q it
// goes to C and the continuation is Q; with neither it goes to C with no continuation.
void PostChoiceJump(DlgChoiceInstance& choice, const DlgChoice& chosen, const Ptr<DlgInstance>& instance) {
    const Handle<Dlg> dialog = choice.GetDlgHandle();
    DlgObjID start = chosen.mLink.mDlgObjID;
    DCArray<DlgObjIDAndDlg> continuation;
    if (DlgNodeChoices* const node = choice.GetChoicesNode()) {
        // This node instance is never updated; it exists so that TakeFrameChild can get child
        // instances from it.
        const Ptr<DlgNodeInstance> nodeInstance = node->CreateInstance(Ptr<DlgContext>(instance), dialog);
        if (nodeInstance) {
            const DlgChoicesChildPre* const pre = node->GetPreChoice();
            if (TakeFrameChild(*nodeInstance, pre, instance)) {
                // The chosen chain has to be queued before start is overwritten with the
                // pre-choice chain, or it would be lost.
                continuation.PushBack(DlgObjIDAndDlg(start, dialog));
                start = pre->mLink.mDlgObjID;
            }
            const DlgChoicesChildPost* const post = node->GetPostChoice();
            if (TakeFrameChild(*nodeInstance, post, instance))
                continuation.PushBack(DlgObjIDAndDlg(post->mLink.mDlgObjID, dialog));
        }
    }
    DlgRequestQueue* const queue = instance->GetRequestQueue();
    if (!queue)
        return;
    // Post returns the request by reference and the payload is filled in afterwards, so nothing
    // may handle the queue before the last SetKeyValue below.
    DlgRequest& request = queue->Post(DlgRequest::eJumpToNode, DlgRequest::ePriorityJump);
    request.mPayload.SetKeyValue(DlgInstance::kKeyJumpToNodeID, start);
    request.mPayload.SetKeyValue(DlgInstance::kKeyJumpToNodeDlg, dialog);
    // The key is set only when something is to follow, so a reader must take its absence as
    // nothing pending.
    if (continuation.GetSize() > 0)
        request.mPayload.SetKeyValue(DlgInstance::kKeyPendingNodesPostJump, continuation);
}

} // namespace

// ---- Instance makers ----------------------------------------------------------------

Ptr<DlgNodeInstance> DlgNodeChoices::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<DlgNodeInstanceChoices>(*this, parent, dialog);
}

// The choice passes itself as the condition set from which DlgChoiceInstance builds its
// DlgConditionSetInstance base.
Ptr<DlgChildInstance> DlgChoice::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                const WeakPtr<DlgNode>& ownerNode) {
    return MakeDlgChildInstance<DlgChoiceInstance>(parent, dialog, ownerNode, GetID(), this);
}

// ---- The choices node instance ----------------------------------------------------

void DlgNodeInstanceChoices::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitChoices(Self());
}

Ptr<DlgChildInstance> DlgNodeInstanceChoices::GetChildInstance(const DlgObjID& childID) {
    auto* const node = dynamic_cast<DlgNodeChoices*>(GetNode());
    if (!node)
        return Ptr<DlgChildInstance>();
    // Ordinary choices are searched first, then the pre- and post-choice children, and the first
    // set that knows the ID answers. TakeFrameChild relies on the last two sets being included.
    for (DlgChildSet* const set : {static_cast<DlgChildSet*>(&node->mChoices), static_cast<DlgChildSet*>(&node->mPreChoice),
                                   static_cast<DlgChildSet*>(&node->mPostChoice)}) {
        DlgChild* const child = set->FindChildByID(childID);
        if (!child)
            continue;
        // A choice registers its visibility state in its own maker.
        return child->CreateInstance(Ptr<DlgContext>(this), GetDlgHandle(), mpNode);
    }
    return Ptr<DlgChildInstance>();
}

int32_t DlgNodeInstanceChoices::Update() {
    int32_t result = mState;
    bool bFirst = false;
    if (!OpenToExecute(result, bFirst))
        return result;
    if (!bFirst)
        return mState;
    // DlgAddChoiceInstance appends, so without this clearing a node entered again would offer its
    // choices twice.
    if (const DlgNode* const node = GetNode())
        DlgClearNodeChoices(*this, node->GetID());
    std::vector<DlgObjID> visible;
    GatherVisibleChoices(visible);
    OfferChoices(visible);
    // The node does not wait for a pick. Its offers stay in the lists after it has finished, and
    // DlgProcessChoices takes them from there.
    mState = eStateFinished;
    return mState;
}

void DlgNodeInstanceChoices::GatherVisibleChoices(std::vector<DlgObjID>& visible) {
    visible.clear();
    auto* const node = dynamic_cast<DlgNodeChoices*>(GetNode());
    if (!node)
        return;
    for (int32_t i = 0; i < node->mChoices.GetNumChildren(); ++i) {
        auto* const choice = dynamic_cast<DlgChoice*>(node->mChoices.GetChild(i));
        if (!choice)
            continue;
        // This instance serves the visibility test only; OfferChoices makes another one for the
        // list.
        const Ptr<DlgChildInstance> instance = GetChildInstance(choice->GetID());
        if (instance && instance->IsVisible(choice, Ptr<DlgContext>(instance)))
            visible.push_back(choice->GetID());
    }
}

void DlgNodeInstanceChoices::OfferChoices(const std::vector<DlgObjID>& visible) {
    int32_t waiting = 0;
    for (const DlgObjID& id : visible) {
        // Node and choice are looked up again for each ID, so one that has gone since the
        // gathering is skipped and no stale pointer is used.
        auto* const node = dynamic_cast<DlgNodeChoices*>(GetNode());
        auto* const choice = node ? dynamic_cast<DlgChoice*>(node->mChoices.FindChildByID(id)) : nullptr;
        if (!choice)
            continue;
        const DlgNodeSearchResult reached =
            DlgNodeSearch::FindNextNode(mExecutor, Self(), Handle<Dlg>(), ReachCriteria(), node->GetID(), id, false);
        if (!reached.IsFound())
            continue;
        const Ptr<DlgChoiceInstance> offered(new DlgChoiceInstance(Self(), GetDlgHandle(), mpNode, id, choice));
        if (!offered)
            continue;
        // The instance was made with new and not by the choice's maker, so its visibility state
        // has to be set up here.
        offered->InitVisibility();
        // The owner and IDs must be in place before the choice is added: DlgAddChoiceInstance
        // refuses one without an owner or a node it can find, and reaches the choice lists through
        // that owner.
        offered->mpOwner = Ptr<DlgContext>(this);
        offered->mChoicesNodeID = node->GetID();
        offered->mChoiceID = id;
        CollectPresentation(*node, id, *offered);
        DlgAddChoiceInstance(offered);
        int32_t inputID = -1;
        // Only the return value counts; the ID itself is not used.
        if (offered->GetInputConditionID(inputID))
            ++waiting;
    }
    // One call covers the whole batch. If three choices are offered and two have an input
    // condition, waiting is 2 and the listeners are called once; if none has one, they are not
    // called.
    if (waiting > 0)
        CallWithContextID(DlgManager::GetChoicesAvailableCallbacks(), miUniqueID);
}

void DlgNodeInstanceChoices::CollectPresentation(const DlgNodeChoices& node, const DlgObjID& choiceID,
                                                 DlgChoiceInstance& offered) {
    // The walk gets a context of its own in walk mode, so the collector and finder are attached to
    // it and not to this node instance.
    const Ptr<DlgContext> context(new DlgContext(Self(), Handle<Dlg>()));
    if (!context)
        return;
    context->SetRunMode(eRunModeWalk);
    const Ptr<DlgContextVisitor> visitor = context->AddVisitor(GetDlgVisitorPropCollectorFactory());
    auto* const collector = dynamic_cast<DlgVisitorPropCollector*>(visitor.Get());
    if (!collector)
        return;
    collector->mPropsKind = 1;
    // A template that does not load limits nothing.
    if (PropertySet* const presentation = GetChoicePresentationProps().Get())
        collector->mTemplate.CopyKeysAndParentsFrom(*presentation, PropertySet::eCopy_Overwrite);
    const Ptr<DlgVisitorNodeFinderCrit> finder = context->AddFinderVisitor(GetDlgVisitorNodeFinderCritFactory());
    if (finder) {
        finder->mCriteria = PresentationCriteria();
        finder->mbStopAtFound = true;
    }
    // Both visitors must be attached before this call. The walk has ended when it returns, so the
    // collected properties can be read on the next line.
    mExecutor.RunSynchronously(context, node.GetID(), choiceID);
    // The properties are copied into the choice, since the collector belongs to a context that is
    // local to this function.
    offered.SetPresentationProps(&collector->mCollected);
}

// ---- Choice instances ---------------------------------------------------------------

DlgChoiceInstance::DlgChoiceInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                     const WeakPtr<DlgNode>& ownerNode, const DlgObjID& choiceID,
                                     const DlgConditionSet* conditions)
    : DlgConditionSetInstance(conditions),
      DlgChildInstance(parent, dialog, ownerNode, choiceID),
      mChoicesNodeID(ownerNode.Get() ? ownerNode.Get()->GetID() : DlgObjID::sNullID),
      mChoiceID(choiceID) {
    ++sLiveCount;
}

DlgChoiceInstance::~DlgChoiceInstance() { --sLiveCount; }

// Raised in the constructor and lowered in the destructor, so it follows the instances alive now,
// not the number ever made.
int32_t DlgChoiceInstance::sLiveCount = 0;

// Resolved by ID through the owner's dialog on each call, so the result may be null even if an
// earlier call succeeded: the owner, the dialog or the node can be missing, or the node can be of
// another kind.
DlgNodeChoices* DlgChoiceInstance::GetChoicesNode() const {
    const Dlg* const dialog = mpOwner ? mpOwner->GetDlg() : nullptr;
    return dialog ? dynamic_cast<DlgNodeChoices*>(dialog->FindNode(mChoicesNodeID)) : nullptr;
}

DlgChoice* DlgChoiceInstance::GetChoice() const {
    const DlgNodeChoices* const node = GetChoicesNode();
    return node ? dynamic_cast<DlgChoice*>(node->mChoices.FindChildByID(mChoiceID)) : nullptr;
}

// Finds the text by searching from the choice for an exchange node and taking that exchange's
// first line. A miss at any step gives an empty String, so callers cannot tell a missing node from
// a line without text.
String DlgChoiceInstance::GetChoiceText() const {
    const DlgNodeChoices* const node = GetChoicesNode();
    if (!node || !GetChoice())
        return String();
    // The owner needs no test here, because GetChoicesNode finds a node only through a non-null
    // owner.
    const Handle<Dlg> dialog = mpOwner->GetDlgHandle();
    const Ptr<DlgContext> context(new DlgContext(dialog, DlgContext::eRunModeExecute));
    if (!context)
        return String();
    // A walk of its own: the lookup may come while the manager steps its set.
    DlgExecutor executor;
    const DlgNodeSearchResult found = DlgNodeSearch::FindNextNode(executor, context, dialog, ExchangeCriteria(),
                                                                  node->GetID(), mChoiceID, false);
    const auto* const exchange = dynamic_cast<const DlgNodeExchange*>(found.mpNode);
    if (!exchange)
        return String();
    std::vector<int32_t> lines;
    exchange->GetEntryIDs(DlgNodeExchange::Entry::eLine, lines);
    const DlgLine* const first = lines.empty() ? nullptr : exchange->FindLine(lines.front());
    return first ? first->mLangResProxy.GetText() : String();
}

void DlgChoiceInstance::SetPresentationProps(const PropertySet* props) {
    // Cleared even when props is null, so passing null removes the earlier properties.
    mProps.Clear(0);
    if (props)
        mProps.CopyKeysAndParentsFrom(*props, PropertySet::eCopy_Overwrite | PropertySet::eCopy_Parents);
}

// ---- Choice lists ---------------------------------------------------------------------

void DlgClearNodeChoices(DlgContext& context, const DlgObjID& nodeID) {
    DlgChoiceLists* const lists = context.FindChoiceLists();
    if (!lists)
        return;
    // Both lists are keyed by node ID, so a node's offers have to be removed from each. No
    // callbacks are called here; only DlgCancelAllChoices reports a change.
    EraseNode(lists->mActive, nodeID);
    EraseNode(lists->mPending, nodeID);
}

void DlgAddChoiceInstance(const Ptr<DlgChoiceInstance>& choice) {
    if (!choice || !choice->mpOwner || !choice->GetChoicesNode())
        return;
    // The node's first choice creates its entry, and later ones are appended, which keeps them in
    // the order they were offered.
    if (DlgChoiceLists* const lists = choice->mpOwner->GetChoiceLists())
        lists->mActive[choice->mChoicesNodeID].push_back(choice);
}

// Gathers the active list only, node by node in the map's key order; pending choices are left out.
// The output is emptied first, so it holds nothing when the context has no lists.
void DlgCollectActiveChoiceInstances(DlgContext& context, DlgChoiceArray& out) {
    out.clear();
    const DlgChoiceLists* const lists = context.FindChoiceLists();
    if (!lists)
        return;
    for (const auto& [nodeID, choices] : lists->mActive)
        out.insert(out.end(), choices.begin(), choices.end());
}

void DlgClearAllChoices(DlgContext& context) {
    DlgChoiceLists* const lists = context.FindChoiceLists();
    if (!lists)
        return;
    // After the swap the context already has empty lists, and the old choices are destroyed when
    // this local goes out of scope. A destructor that looks at the lists therefore finds them
    // empty, not half cleared.
    DlgChoiceLists released;
    std::swap(released, *lists);
}

void DlgCancelAllChoices(DlgContext& context) {
    DlgClearAllChoices(context);
    // Called after the clearing, so listeners see the emptied lists, and called even when there
    // was nothing to clear.
    CallWithContextID(DlgManager::GetChoicesChangedCallbacks(), context.miUniqueID);
}

void DlgProcessChoices(const Ptr<DlgInstance>& instance) {
    if (!instance || !instance->FindChoiceLists())
        return;
    // A copy: a callback may clear or refill the lists under the walk.
    const std::vector<std::pair<DlgObjID, DlgChoiceArray>> offered(instance->FindChoiceLists()->mActive.begin(),
                                                                 instance->FindChoiceLists()->mActive.end());
    // Node IDs are noted here and cleared after the walk. Two passing choices of one node list it
    // twice, which does no harm because EraseNode ignores an ID it cannot find.
    std::vector<DlgObjID> consumed;
    for (const auto& [nodeID, choices] : offered) {
        for (const Ptr<DlgChoiceInstance>& choice : choices) {
            if (!choice->Evaluate(instance.Get()))
                continue;
            // Noted before the choice is looked up, so an offer whose choice has left the dialog
            // is still withdrawn once its conditions pass.
            consumed.push_back(nodeID);
            DlgChoice* const chosen = choice->GetChoice();
            if (!chosen)
                continue;
            // The begin callbacks, visitors and executed mark all come before the jump is posted,
            // so listeners hear of the choice before its chain is requested.
            CallDlgNodeBeginCallbacks(eDlgCallbackChoicesChild, choice->GetDlgHandle(), choice->GetChildID(), 0, 0);
            choice->NotifyVisitors();
            if (instance->GetRunMode() == DlgContext::eRunModeExecute)
                choice->MarkExecuted(chosen, Ptr<DlgContext>(instance));
            PostChoiceJump(*choice, *chosen, instance);
        }
    }
    // Taking one choice withdraws the node's other offers too, since the node's whole entry is
    // erased; nodes with no passing choice keep theirs.
    for (const DlgObjID& nodeID : consumed)
        DlgClearNodeChoices(*instance, nodeID);
}
