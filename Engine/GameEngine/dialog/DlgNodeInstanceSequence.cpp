/*
 * Plays one element of a sequence node per run, or the visible elements of a parallel node side by
 * side. A sequence instance holds its elements in play order with the plays each has left;
 * ChooseTarget takes a play from the current one, moves the index on when it is spent and writes
 * the result to the dialog state, where a later instance's Init picks it up. The organizer then
 * runs the chosen element's link as a nested chain. A parallel instance gives each element found
 * visible at Init an executor of its own and finishes when all of them are empty. Init has to come
 * before Update, since it restores or builds the elements.
 */
#include "GameEngine/dialog/DlgNodeInstanceSequence.h"

#include "GameEngine/core/Random.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptInternal.h"

#include <algorithm>

template class DCArray<DlgNodeInstanceSequence::ElemInstanceData>;
template class DCArray<Ptr<DlgNodeInstanceSequence::ElemInstance>>;
template class DCArray<Ptr<DlgNodeInstanceParallel::ElemInstance>>;

namespace {

using SequenceElement = DlgNodeSequence::Element;
using SequenceElemInstance = DlgNodeInstanceSequence::ElemInstance;

// RegisterStateKeys pairs each name with one slot; SaveState and RestoreState then address the
// values by slot.
const String kSequenceCompleteCyclesName("complete cycles");
const String kSequenceCurElemIndexName("cur elem index");
const String kSequenceFinishedName("finished");
const String kSequenceFinalShuffleName("final shuffle");
const String kSequenceElemDataName("elem data");
const String kSequenceElemUsesInCycleName("elem uses in cycle");

// Draws that may hit the element that ended the previous shuffle before the
// first other one is taken in order: a generator stuck on one value must not
// hang the dialog.
constexpr int32_t kMaxShuffleFirstDraws = 64;

// Both spellings of "none" occur: mFinalShuffle starts as Empty(), while a target starts as the
// null id.
bool IsNoElementID(const DlgObjID& id) { return id.IsNull() || id == DlgObjID::Empty(); }

// The type is tested before the cast, and null passes through, so callers can hand in a lookup's
// result directly.
SequenceElement* AsSequenceElement(DlgChild* child) {
    return child && child->GetType() == DlgChild::eTypeSequenceElement ? static_cast<SequenceElement*>(child) : nullptr;
}

// The modes in which a choice uses up a play. Init and GetPendingElementID choose in eRunModeWalk,
// so looking ahead costs nothing.
bool RunModeCounts(int32_t runMode) {
    return runMode == DlgContext::eRunModeExecute || runMode == DlgContext::eRunModeWalkCounting;
}

// Takes the elements out of `middle` in the order the engine's generator
// draws them, never first the one that ended the previous shuffle.
void ShuffleMiddle(std::vector<Ptr<SequenceElemInstance>>& middle, const DlgObjID& previousLast,
                   std::vector<Ptr<SequenceElemInstance>>& out) {
    Random& random = ScriptInternal::GetRandom();
    // With a single element there is no other to put first, and before the first shuffle there is
    // none to avoid.
    const bool bAvoidFirst = middle.size() >= 2 && !IsNoElementID(previousLast);
    int32_t firstDraws = 0;
    while (!middle.empty()) {
        size_t index = size_t(random.NextUInt32() % uint32_t(middle.size()));
        // firstDraws is both counter and flag: 0 or more while the first place is open, -1 once it
        // is filled. With A, B and C where C ended the previous shuffle, the first 63 hits on C
        // are drawn again and the 64th takes A instead.
        if (bAvoidFirst && firstDraws >= 0 && middle[index]->GetChildID() == previousLast) {
            if (++firstDraws < kMaxShuffleFirstDraws)
                continue;
            // Index 1 exists here: bAvoidFirst needs two elements, and nothing has been taken out
            // yet.
            index = middle[0]->GetChildID() == previousLast ? 1 : 0;
        }
        firstDraws = -1;
        out.push_back(middle[index]);
        middle.erase(middle.begin() + ptrdiff_t(index));
    }
}

} // namespace

// ---- Instance makers

Ptr<DlgNodeInstance> DlgNodeSequence::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<DlgNodeInstanceSequence>(*this, parent, dialog);
}

Ptr<DlgNodeInstance> DlgNodeParallel::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<DlgNodeInstanceParallel>(*this, parent, dialog);
}

Ptr<DlgChildInstance> DlgNodeSequence::Element::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                               const WeakPtr<DlgNode>& ownerNode) {
    return MakeDlgChildInstance<DlgNodeInstanceSequence::ElemInstance>(parent, dialog, ownerNode, GetID());
}

Ptr<DlgChildInstance> DlgNodeParallel::PElement::CreateInstance(const Ptr<DlgContext>& parent,
                                                                const Handle<Dlg>& dialog,
                                                                const WeakPtr<DlgNode>& ownerNode) {
    return MakeDlgChildInstance<DlgNodeInstanceParallel::ElemInstance>(parent, dialog, ownerNode, GetID());
}

// ---- Sequence elements

DlgNodeInstanceSequence::ElemInstance::ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                    const WeakPtr<DlgNode>& ownerNode, const DlgObjID& elementID)
    : DlgChildInstance(parent, dialog, ownerNode, elementID) {
    if (const SequenceElement* const element = AsSequenceElement(GetChild()))
        miCurNumUsesRemaining = FreshUses(element->mRepeat);
}

// Plays granted by a repeat setting. A value outside the known range grants one play, so its
// element is still heard once.
int32_t DlgNodeInstanceSequence::ElemInstance::FreshUses(int32_t repeat) {
    if (repeat == SequenceElement::eIndefinitely)
        return kUnlimitedUses;
    if (repeat >= SequenceElement::eOne && repeat <= SequenceElement::eSix)
        return repeat - 1;
    return 1;
}

// Takes one play; false when none was left. bLeft tells whether more remain after it. From 2
// plays, the calls give true with bLeft true, then true with bLeft false, then false. An unlimited
// count is not lowered and reports bLeft true each time.
bool DlgNodeInstanceSequence::ElemInstance::TakeUse(bool& bLeft) {
    bLeft = miCurNumUsesRemaining == kUnlimitedUses;
    if (miCurNumUsesRemaining == kUnlimitedUses)
        return true;
    if (miCurNumUsesRemaining <= 0)
        return false;
    --miCurNumUsesRemaining;
    bLeft = miCurNumUsesRemaining > 0;
    return true;
}

// ---- Sequence

DlgNodeInstanceSequence::DlgNodeInstanceSequence(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                 const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dialog, node) {}

DlgNodeInstanceSequence::~DlgNodeInstanceSequence() = default;

void DlgNodeInstanceSequence::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitSequence(Self());
}

// Looked up on each call instead of being kept, so callers have to cope with null when the node is
// gone or is of another type.
DlgNodeSequence* DlgNodeInstanceSequence::GetSequenceNode() const {
    DlgNode* const node = GetNode();
    return node && node->GetType() == DlgNode::eTypeSequence ? static_cast<DlgNodeSequence*>(node) : nullptr;
}

// Sets starting values, then replaces them with the saved state or builds a new order from them.
// The order matters: BuildOrder reads mFinalShuffle, and RebuildOrder saves the fields as they
// stand.
void DlgNodeInstanceSequence::Init() {
    DlgNodeInstance::Init();
    mState = eStateNotStarted;
    miCurElemIndex = 0;
    miCompleteCycles = 0;
    mbFinished = false;
    miElemUsesInCycle = 0;
    mFinalShuffle = DlgObjID::Empty();
    // Comes before HasSavedState, which already asks the node for the key of a slot.
    RegisterStateKeys();
    if (HasSavedState())
        RestoreState();
    else
        RebuildOrder();
    DlgObjID target;
    DlgObjID startID;
    Handle<Dlg> dialog = GetDlgHandle();
    // The result is thrown away; the call is made for its side effect. It moves the index off an
    // element that is spent or hidden and may set mbFinished, so IsVisible answers correctly
    // before the first Update. No play is taken in this mode.
    ChooseTarget(target, eRunModeWalk, startID, false, false, dialog);
    SaveState();
}

int32_t DlgNodeInstanceSequence::Update() {
    // Tested first, so an instance that has to stop neither counts an execution nor uses up an
    // element's play.
    if (OpenAndTestStopped())
        return mState;
    return DlgNodeInstanceOrganizer::Update(Self());
}

Ptr<DlgNodeInstance> DlgNodeInstanceSequence::GetExecutingInstance() { return GetNestedExecutingInstance(); }

// Hands out a new instance with a fresh play count, not the one held in mElements; taking plays
// from it does not move the sequence on.
Ptr<DlgChildInstance> DlgNodeInstanceSequence::GetChildInstance(const DlgObjID& childID) {
    return Ptr<DlgChildInstance>(MakeElemInstance(childID).Get());
}

Ptr<DlgNodeInstanceSequence::ElemInstance> DlgNodeInstanceSequence::MakeElemInstance(const DlgObjID& elementID) {
    DlgNode* const node = GetNode();
    SequenceElement* const element = node ? AsSequenceElement(node->FindChildByID(elementID)) : nullptr;
    if (!element)
        return Ptr<SequenceElemInstance>();
    // The cast below holds because DlgNodeSequence::Element::CreateInstance makes an ElemInstance.
    const Ptr<DlgChildInstance> made = element->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode);
    return Ptr<SequenceElemInstance>(static_cast<SequenceElemInstance*>(made.Get()));
}

// Ends the nested chain as well as this instance's own playback. mState and the saved state are
// not touched, so the play taken for the stopped element stays taken.
void DlgNodeInstanceSequence::Stop() {
    mExecutor.StopAll();
    ReleasePlayback();
}

Ptr<DlgInstance> DlgNodeInstanceSequence::GetSubInstance() { return GetNestedInstance(); }

// Writes the id of the element that would play next, not of the node its link leads to. False,
// with id unchanged, when no element is available or the chosen one's link is empty. It takes no
// play, but may move the index past unavailable elements and save that.
bool DlgNodeInstanceSequence::GetPendingElementID(DlgObjID& id) {
    DlgObjID target;
    DlgObjID startID;
    Handle<Dlg> dialog = GetDlgHandle();
    ChooseTarget(target, eRunModeWalk, startID, false, false, dialog);
    if (IsNoElementID(target))
        return false;
    id = startID;
    return true;
}

bool DlgNodeInstanceSequence::IsVisible(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context) {
    // A single sequence that has run out hides its node whatever the node's own conditions say.
    if (mbFinished)
        return false;
    return DlgNodeInstance::IsVisible(owner, context);
}

std::vector<DlgObjID> DlgNodeInstanceSequence::GetPlayOrder() const {
    std::vector<DlgObjID> order;
    for (const Ptr<SequenceElemInstance>& element : mElements)
        order.push_back(element->GetChildID());
    return order;
}

// Null for an empty order and for an index outside it, which a restored state can also bring.
DlgNodeInstanceSequence::ElemInstance* DlgNodeInstanceSequence::GetCurrentElement() const {
    if (miCurElemIndex < 0 || miCurElemIndex >= mElements.GetSize())
        return nullptr;
    return mElements[miCurElemIndex].Get();
}

// An element that fails here is stepped over but stays in the order; it comes up again once
// RebuildOrder starts a new cycle.
bool DlgNodeInstanceSequence::IsAvailable(SequenceElemInstance* element) {
    if (!element)
        return false;
    SequenceElement* const child = AsSequenceElement(element->GetChild());
    return child && element->IsVisible(child, Ptr<DlgContext>(element)) && element->HasUsesLeft();
}

// Appends to mElements, so the caller empties it first. Elements marked first lead and those
// marked last close; within each group the node's order is kept, and only the middle is ever
// shuffled. Without shuffle, A (last), B, C (first), D becomes C, B, D, A.
void DlgNodeInstanceSequence::BuildOrder(const DlgNodeSequence& node) {
    std::vector<Ptr<SequenceElemInstance>> first;
    std::vector<Ptr<SequenceElemInstance>> middle;
    std::vector<Ptr<SequenceElemInstance>> last;
    for (DlgChild* const child : node.mElements.GetChildren()) {
        const SequenceElement* const element = AsSequenceElement(child);
        const Ptr<SequenceElemInstance> instance =
            element ? MakeElemInstance(element->GetID()) : Ptr<SequenceElemInstance>();
        if (!instance)
            continue;
        if (element->mPlayPosition == SequenceElement::eFirst)
            first.push_back(instance);
        else if (element->mPlayPosition == SequenceElement::eLast)
            last.push_back(instance);
        else
            middle.push_back(instance);
    }
    std::vector<Ptr<SequenceElemInstance>> order = first;
    // An empty middle must take the other branch: order.back() below would otherwise be an element
    // marked first, or not exist at all.
    if (node.mPlaybackMode == DlgNodeSequence::eShuffle && !middle.empty()) {
        const DlgObjID previousLast = mFinalShuffle;
        ShuffleMiddle(middle, previousLast, order);
        // Remembers the last shuffled element, before the closing group is added, so the next
        // shuffle does not open with it.
        mFinalShuffle = order.back()->GetChildID();
    } else {
        order.insert(order.end(), middle.begin(), middle.end());
    }
    order.insert(order.end(), last.begin(), last.end());
    // Without a limit the closing element is never spent, so the index stays on it for as long as
    // it is visible.
    if (node.mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal && !order.empty())
        order.back()->SetUsesRemaining(SequenceElemInstance::kUnlimitedUses);
    for (const Ptr<SequenceElemInstance>& instance : order)
        mElements.PushBack(instance);
    miCurElemIndex = 0;
}

// Starts a new cycle: new element instances bring back full play counts, and the index and the
// uses in the cycle return to 0. miCompleteCycles, mFinalShuffle and mbFinished carry over.
void DlgNodeInstanceSequence::RebuildOrder() {
    mElements.Truncate(0);
    if (const DlgNodeSequence* const node = GetSequenceNode())
        BuildOrder(*node);
    miCurElemIndex = 0;
    miElemUsesInCycle = 0;
    SaveState();
}

void DlgNodeInstanceSequence::ResetElements() { RebuildOrder(); }

// Moves the index to the next available element, starting new cycles where the lifetime mode
// allows it. False means nothing can play now; for a single sequence that ran out, mbFinished is
// set too.
bool DlgNodeInstanceSequence::SelectNext() {
    const DlgNodeSequence* const node = GetSequenceNode();
    if (!node || node->mElements.GetNumChildren() == 0)
        return false;
    // A rebuilt order starts at index 0, which has to be tested here because the loop below steps
    // on before it tests.
    if (!GetCurrentElement()) {
        RebuildOrder();
        if (IsCurrentAvailable())
            return true;
        if (!GetCurrentElement())
            return false;
    }
    int32_t rebuilds = 0;
    for (;;) {
        miCurElemIndex = SaturatingAdd(miCurElemIndex, 1);
        if (miCurElemIndex >= mElements.GetSize()) {
            // A cycle counts only if something played in it, so passing over a wholly hidden order
            // adds none. Read before RebuildOrder, which clears the number.
            if (miElemUsesInCycle > 0)
                miCompleteCycles = SaturatingAdd(miCompleteCycles, 1);
            if (node->mLifetimeMode == DlgNodeSequence::eSingleSequence) {
                mbFinished = true;
                miCurElemIndex = 0;
                return false;
            }
            RebuildOrder();
            // The first rebuild allows one pass over a full new order; reaching the end again
            // means none of it is available, and stopping here keeps the loop finite. With three
            // hidden elements and the index at 2: rebuild, test 0, 1 and 2, rebuild, false.
            if (++rebuilds >= 2 || mElements.GetSize() == 0)
                return false;
        }
        if (IsCurrentAvailable())
            return true;
    }
}

// Gives the current element's linked node as target and the element's own id as startID; the
// dialog is left as it came, since elements link within it. In a counting mode it also takes a
// play. With A granting two plays and B one, such calls give A, A, B; after B a single sequence is
// finished, and other modes begin a new cycle.
void DlgNodeInstanceSequence::ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& startID, bool bRunVisitors,
                                           bool bNotify, Handle<Dlg>&) {
    target = DlgObjID::sNullID;
    startID = DlgObjID::Empty();
    // The null target set above makes the organizer finish the node at once.
    if (mbFinished)
        return;
    // Checked anew on each call, since an element's visibility may have changed since the index
    // was moved to it.
    bool bChosen = IsCurrentAvailable();
    if (!bChosen) {
        bChosen = SelectNext();
        SaveState();
    }
    // Taken as a counted reference: a new cycle may drop it from the order.
    const Ptr<SequenceElemInstance> chosen(bChosen ? GetCurrentElement() : nullptr);
    if (chosen) {
        if (bRunVisitors)
            chosen->NotifyVisitorsOnce();
        if (const SequenceElement* const element = AsSequenceElement(chosen->GetChild()))
            target = element->mLink.mDlgObjID;
        startID = chosen->GetChildID();
    }
    if (!RunModeCounts(runMode))
        return;
    if (chosen) {
        bool bLeft = false;
        if (chosen->TakeUse(bLeft)) {
            // Marked as executed only with its last play, so an element with unlimited plays is
            // never marked here.
            if (!bLeft && bNotify)
                chosen->MarkExecuted(chosen->GetChild(), Ptr<DlgContext>(chosen.Get()));
            miElemUsesInCycle = SaturatingAdd(miElemUsesInCycle, 1);
        }
        // Moves on now rather than at the next choice, so the state saved below already names the
        // next element, or says that the sequence is finished, while the chosen chain is still to
        // run.
        if (!IsCurrentAvailable())
            SelectNext();
    }
    SaveState();
}

// ---- Sequence state

void DlgNodeInstanceSequence::RegisterStateKeys() {
    // A value that is to outlive the instance needs its slot here and a line in both SaveState and
    // RestoreState.
    DlgNode* const node = GetNode();
    if (!node)
        return;
    const DlgObjID id = node->GetID();
    node->Register(id, DlgStatePropKeyOwner::eSlotCompleteCycles, kSequenceCompleteCyclesName);
    node->Register(id, DlgStatePropKeyOwner::eSlotCurElemIndex, kSequenceCurElemIndexName);
    node->Register(id, DlgStatePropKeyOwner::eSlotFinished, kSequenceFinishedName);
    node->Register(id, DlgStatePropKeyOwner::eSlotFinalShuffle, kSequenceFinalShuffleName);
    node->Register(id, DlgStatePropKeyOwner::eSlotElemData, kSequenceElemDataName);
    node->Register(id, DlgStatePropKeyOwner::eSlotElemUsesInCycle, kSequenceElemUsesInCycleName);
}

bool DlgNodeInstanceSequence::HasSavedState() {
    const DlgNode* const node = GetNode();
    PropertySet* const state = GetDlgState();
    // SaveState writes this key whenever it writes at all, so its presence stands for the whole
    // set.
    return node && state && state->ExistKey(node->GetKey(DlgStatePropKeyOwner::eSlotCompleteCycles), true);
}

// Entries are stored in play order, because the saved index counts positions in that order and not
// in the node's own list.
void DlgNodeInstanceSequence::SaveState() {
    const DlgNode* const node = GetNode();
    PropertySet* const state = GetDlgState();
    if (!node || !state)
        return;
    // Collected in full before any key is set, so a failed AddElement leaves the earlier saved
    // state whole.
    DCArray<ElemInstanceData> data;
    for (const Ptr<SequenceElemInstance>& element : mElements) {
        ElemInstanceData* const entry = data.AddElement();
        if (!entry)
            return;
        entry->mElemID = element->GetChildID();
        entry->miCurNumUsesRemaining = element->GetUsesRemaining();
    }
    state->SetKeyValue<int32_t>(node->GetKey(DlgStatePropKeyOwner::eSlotCompleteCycles), miCompleteCycles);
    state->SetKeyValue<int32_t>(node->GetKey(DlgStatePropKeyOwner::eSlotCurElemIndex), miCurElemIndex);
    state->SetKeyBool(node->GetKey(DlgStatePropKeyOwner::eSlotFinished), mbFinished);
    state->SetKeyValue<DlgObjID>(node->GetKey(DlgStatePropKeyOwner::eSlotFinalShuffle), mFinalShuffle);
    state->SetKeyValue<DCArray<ElemInstanceData>>(node->GetKey(DlgStatePropKeyOwner::eSlotElemData), data);
    state->SetKeyValue<int32_t>(node->GetKey(DlgStatePropKeyOwner::eSlotElemUsesInCycle), miElemUsesInCycle);
}

// Reads the saved values back and checks them against the node as it is now, whose elements may
// differ from those saved.
void DlgNodeInstanceSequence::RestoreState() {
    const DlgNodeSequence* const node = GetSequenceNode();
    PropertySet* const state = GetDlgState();
    if (!node || !state)
        return;
    state->GetKeyValue<int32_t>(node->GetKey(DlgStatePropKeyOwner::eSlotCompleteCycles), miCompleteCycles);
    state->GetKeyValue<int32_t>(node->GetKey(DlgStatePropKeyOwner::eSlotCurElemIndex), miCurElemIndex);
    state->GetKeyBool(node->GetKey(DlgStatePropKeyOwner::eSlotFinished), mbFinished);
    state->GetKeyValue<DlgObjID>(node->GetKey(DlgStatePropKeyOwner::eSlotFinalShuffle), mFinalShuffle);
    state->GetKeyValue<int32_t>(node->GetKey(DlgStatePropKeyOwner::eSlotElemUsesInCycle), miElemUsesInCycle);

    mElements.Truncate(0);
    bool bFits = true;
    if (const auto* const data =
            state->FindKeyValueAs<DCArray<ElemInstanceData>>(node->GetKey(DlgStatePropKeyOwner::eSlotElemData))) {
        for (const ElemInstanceData& entry : *data) {
            const Ptr<SequenceElemInstance> instance = MakeElemInstance(entry.mElemID);
            // The node no longer has an element with this id, so the saved order cannot be used.
            if (!instance) {
                bFits = false;
                break;
            }
            // Replaces the full count the constructor gave the new instance.
            instance->SetUsesRemaining(entry.miCurNumUsesRemaining);
            mElements.PushBack(instance);
        }
    }
    // Only the order, the index and the play counts start afresh; completed cycles, the finished
    // flag and the last shuffled element stay as restored.
    if (!bFits || !RestoredOrderFits(*node))
        RebuildOrder();
}

// Equal size, known ids and no duplicates together mean that each element of the node appears
// exactly once. An order of A, B, C saved before D was added fails on size, 3 against 4.
bool DlgNodeInstanceSequence::RestoredOrderFits(const DlgNodeSequence& node) const {
    if (mElements.GetSize() != node.mElements.GetNumChildren())
        return false;
    std::vector<DlgObjID> seen;
    for (int32_t i = 0; i < mElements.GetSize(); ++i) {
        const SequenceElemInstance& instance = *mElements[i];
        const SequenceElement* const element = AsSequenceElement(instance.GetChild());
        if (!element)
            return false;
        // Each element once: a doubled entry would hide another element.
        const DlgObjID id = instance.GetChildID();
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            return false;
        seen.push_back(id);
        const int32_t uses = instance.GetUsesRemaining();
        // BuildOrder grants the last place unlimited plays in this mode, whatever the element's
        // own repeat says, so that is accepted here.
        const bool bRepeatsFinal =
            node.mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal && i == mElements.GetSize() - 1;
        const int32_t fresh = SequenceElemInstance::FreshUses(element->mRepeat);
        // For an element that grants 3 plays, a saved 0 to 3 passes while 4 or a negative number
        // fails. One that grants unlimited plays accepts any count from 0 up.
        if (uses == SequenceElemInstance::kUnlimitedUses) {
            if (fresh != SequenceElemInstance::kUnlimitedUses && !bRepeatsFinal)
                return false;
        } else if (uses < 0 || (fresh != SequenceElemInstance::kUnlimitedUses && uses > fresh)) {
            // More plays than the element now grants: its repeat changed.
            return false;
        }
    }
    return true;
}

// ---- Parallel

DlgNodeInstanceParallel::DlgNodeInstanceParallel(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                 const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dialog, node) {}

DlgNodeInstanceParallel::~DlgNodeInstanceParallel() = default;

void DlgNodeInstanceParallel::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitParallel(Self());
}

Ptr<DlgChildInstance> DlgNodeInstanceParallel::GetChildInstance(const DlgObjID& childID) {
    return MakeChildInstance(childID);
}

// Picks the elements that will play. Visibility is decided once, here; Update does not ask again.
// An element and its executor are added as a pair, so the same index finds both.
void DlgNodeInstanceParallel::Init() {
    DlgNodeInstance::Init();
    mState = eStateNotStarted;
    mElements.Truncate(0);
    mExecutors.clear();
    const DlgNode* const node = GetNode();
    if (!node || node->GetType() != DlgNode::eTypeParallel)
        return;
    // Ids first: a visibility script may change the node's elements.
    std::vector<DlgObjID> ids;
    static_cast<const DlgNodeParallel*>(node)->mPElements.CollectChildIDs(ids);
    for (const DlgObjID& id : ids) {
        const Ptr<DlgChildInstance> made = GetChildInstance(id);
        DlgChild* const child = made ? made->GetChild() : nullptr;
        // The type is settled before the cast below, and the element serves as the context for its
        // own visibility test.
        if (!child || child->GetType() != DlgChild::eTypeParallelElement || !made->IsVisible(child, made))
            continue;
        auto executor = std::make_unique<DlgExecutor>();
        mElements.PushBack(Ptr<ElemInstance>(static_cast<ElemInstance*>(made.Get())));
        mExecutors.push_back(std::move(executor));
    }
}

int32_t DlgNodeInstanceParallel::Update() {
    if (OpenAndTestStopped())
        return mState;
    // The first Update starts all chains and returns without looking for an end, so even a node
    // with no visible element finishes on its second Update at the earliest.
    if (mState == eStateNotStarted) {
        if (RunModeCounts(GetRunMode()))
            CountExecution();
        // Counted copies: a chain's first step may end this instance's run.
        const std::vector<Ptr<ElemInstance>> elements(mElements.begin(), mElements.end());
        for (size_t i = 0; i < elements.size() && i < mExecutors.size(); ++i) {
            const DlgChild* const child = elements[i]->GetChild();
            // An element that has gone from the node leaves its executor empty, which counts as
            // ended below.
            if (child)
                mExecutors[i]->RunDlg(Ptr<DlgContext>(elements[i].Get()), child->mLink.mDlgObjID, true);
        }
        mState = eStateRunning;
        return mState;
    }
    if (mState != eStateRunning)
        return mState;
    // Adds up what is left after each executor's step. The node finishes only at 0, so it lasts as
    // long as its longest chain.
    int32_t running = 0;
    for (const std::unique_ptr<DlgExecutor>& executor : mExecutors) {
        executor->Update();
        running += executor->GetInstanceCount();
    }
    if (running == 0)
        mState = eStateFinished;
    return mState;
}

void DlgNodeInstanceParallel::Stop() {
    for (const std::unique_ptr<DlgExecutor>& executor : mExecutors)
        executor->StopAll();
    ReleasePlayback();
}

// Speaks for the first visible element's chain only: null once that has ended, even while others
// still run.
Ptr<DlgInstance> DlgNodeInstanceParallel::GetSubInstance() {
    if (mExecutors.empty() || mExecutors.front()->GetInstanceCount() != 1)
        return Ptr<DlgInstance>();
    return mExecutors.front()->GetInstances().front();
}

// Passes when the chain of at least one element held since Init passes, or else when the node's
// own test, made without a child, does.
bool DlgNodeInstanceParallel::TestDownstream() {
    DlgNode* const node = GetNode();
    if (!node)
        return false;
    const DlgDownstreamVisibilityConditions downstream = node->mVisCond.mDownstreamVisCond;
    // The same counter goes into each test below, the node's own included.
    int32_t budget = downstream.mMaxNumNodeEvals;
    const Ptr<DlgContext> self(this);
    bool bPassed = false;
    const std::vector<Ptr<ElemInstance>> elements(mElements.begin(), mElements.end());
    for (const Ptr<ElemInstance>& element : elements) {
        // The loop does not end at the first pass; each element still in the node is tested.
        DlgChild* const child = element->GetChild();
        if (child && DlgTestDownstream(downstream, self, budget, GetNode(), child))
            bPassed = true;
    }
    return bPassed || DlgTestDownstream(downstream, self, budget, GetNode(), nullptr);
}
