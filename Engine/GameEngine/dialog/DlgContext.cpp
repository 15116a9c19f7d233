/*
 * Gives the contexts of one dialog execution their common state. The root constructor makes two
 * counted blocks, one for the state set and offered choices and one for the request queue, and a
 * context made from a parent takes counted pointers to the same blocks. What the blocks hold is
 * made by the Get methods when first asked for, while the Find methods only look. Node budget and
 * post-exit calls live in the per-execution set and end with it; execution counts live in the
 * dialog state set, which other executions can share.
 */
#include "GameEngine/dialog/DlgContext.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgExecutionCounts.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"
#include "GameEngine/dialog/DlgRequestQueue.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/script/ScriptDialogSupport.h"

#include <cinttypes>
#include <cstdio>

ENGINE_MAP_CLASSES(, DlgObjID, int32_t, DlgObjIDLess)
template struct MapMeta<DlgObjID, int32_t, DlgObjIDLess>;

const Symbol DlgContext::kKeyIsPaused("is_paused");
const Symbol DlgContext::kKeyNodeCountRemaining("node_count_remaining");
const Symbol DlgContext::kKeyPostExitScriptCalls("post_exit_script_calls");
const Symbol DlgContext::kKeyExecutionCountMap("id_execution_count_map");

// The per-execution state set, made on first use; deleted with the last
// context of the execution.
struct DlgSharedState {
    RefCount mRefCount;
    // Owned by the block and deleted in its destructor; contexts hand it out as a plain pointer.
    PropertySet* mpProps = nullptr;
    std::unique_ptr<DlgChoiceLists> mpChoices;

    ~DlgSharedState() { delete mpProps; }
    // Because this operator is noexcept, a null from the heap makes the new expression yield null
    // without running the constructor. A context can therefore have no block, which is why the
    // getters test for one.
    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
};

// The execution's request queue, made on first use.
struct DlgSharedRequests {
    RefCount mRefCount;
    std::unique_ptr<DlgRequestQueue> mpQueue;

    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
};

// Defined after the block's full type, since reaching zero destroys the block and its contents.
void PtrModifyRefCount(DlgSharedState* block, int32_t delta) {
    AdjustRefCountDestroyAtZero(block, block->mRefCount, delta);
}

void PtrModifyRefCount(DlgSharedRequests* block, int32_t delta) {
    AdjustRefCountDestroyAtZero(block, block->mRefCount, delta);
}

// Both are defined here because deleting the held queue needs the complete DlgRequestQueue type,
// which the header only declares.
DlgRequestSnapshot::DlgRequestSnapshot() = default;
DlgRequestSnapshot::~DlgRequestSnapshot() = default;

Handle<PropertySet> DlgGetDefaultStateHandle() {
    const Symbol name(DlgContext::kDlgStateFileName);
    Handle<PropertySet> stored(name);
    // The stored file wins when it loads; the set made in memory is only the fallback, so saved
    // execution counts are not passed over for an empty set.
    if (stored.EnsureLoaded() && stored.Get())
        return stored;
    return GetOrCreatePropertySet(name);
}

DlgContext::DlgContext(const Handle<Dlg>& dialog, int32_t runMode, UID::Generator* generator,
                       const Handle<PropertySet>& dlgState)
    : mhDlgState(dlgState.IsEmpty() ? DlgGetDefaultStateHandle() : dlgState),
      mpSharedState(new DlgSharedState()),
      mpSharedRequests(new DlgSharedRequests()),
      mRunMode(runMode),
      mhDlg(dialog),
      mUserTable(MakeScriptTableRef()) {
    if (!generator)
        generator = DlgManager::GetExecutionIDGenerator();
    if (generator)
        CreateWithGenerator(*generator);
}

DlgContext::DlgContext(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    // Without a parent the context has no shared blocks, no dialog and no user table, and its run
    // mode is eRunModeExecute. GetStateProps and GetRequestQueue then return null, and
    // ConsumeNodeCount reports kNoNodeLimit.
    if (!parent)
        return;
    // The id is copied and not drawn from a generator, so every context of the execution has the
    // same id and debug name.
    miUniqueID = parent->miUniqueID;
    mhDlgState = parent->mhDlgState;
    mpSharedState = parent->mpSharedState;
    mpSharedRequests = parent->mpSharedRequests;
    mRunMode = parent->mRunMode;
    if (dialog.IsEmpty())
        mhDlg = parent->mhDlg;
    else
        mhDlg = dialog;
    // The set is copied but the visitors in it are shared. One added to the parent later does not
    // reach this context, nor the other way round.
    mVisitors = parent->mVisitors;
    mUserTable = parent->mUserTable;
}

DlgContext::~DlgContext() = default;

void DlgContext::Accept(const Ptr<DlgContextVisitor>&) {}

void DlgContext::NotifyVisitors() {
    // A visitor may add visitors to the set; walk a copy.
    const std::vector<Ptr<DlgContextVisitor>> visitors(mVisitors.begin(), mVisitors.end());
    // The copy's counted pointers keep each visitor alive during its call. A visitor added
    // meanwhile is not called in this walk.
    for (const Ptr<DlgContextVisitor>& visitor : visitors)
        Accept(visitor);
    // Set after the walk, so a visitor that asks during Accept still sees the flag's earlier
    // value.
    mbVisitorsNotified = true;
}

void DlgContext::NotifyVisitorsOnce() {
    if (!mbVisitorsNotified)
        NotifyVisitors();
}

Ptr<DlgContextVisitor> DlgContext::AddVisitor(DlgContextVisitorFactory& factory) {
    Ptr<DlgContextVisitor> visitor = factory.Create();
    // The set orders by address, so a factory that returns the same visitor twice adds it once.
    if (visitor)
        mVisitors.insert(visitor);
    return visitor;
}

Ptr<DlgVisitorNodeFinderCrit> DlgContext::AddFinderVisitor(DlgContextVisitorFactory& factory) {
    const Ptr<DlgContextVisitor> visitor = AddVisitor(factory);
    // The cast decides only what is returned. A visitor that is not a node finder has already
    // joined the set and stays there, although the caller gets null.
    return Ptr<DlgVisitorNodeFinderCrit>(dynamic_cast<DlgVisitorNodeFinderCrit*>(visitor.Get()));
}

Dlg* DlgContext::GetDlg() const {
    return mhDlg.EnsureLoaded() ? mhDlg.Get() : nullptr;
}

void DlgContext::SetDlgHandle(const Handle<Dlg>& dialog) { mhDlg = dialog; }

PropertySet* DlgContext::GetDlgState() const {
    return mhDlgState.EnsureLoaded() ? mhDlgState.Get() : nullptr;
}

PropertySet* DlgContext::GetStateProps() {
    // There is no block when the context was made from a null parent or the heap refused the
    // block.
    if (!mpSharedState)
        return nullptr;
    if (!mpSharedState->mpProps)
        mpSharedState->mpProps = new PropertySet();
    return mpSharedState->mpProps;
}

DlgRequestQueue* DlgContext::GetRequestQueue() {
    if (!mpSharedRequests)
        return nullptr;
    if (!mpSharedRequests->mpQueue)
        mpSharedRequests->mpQueue.reset(new DlgRequestQueue());
    return mpSharedRequests->mpQueue.get();
}

DlgChoiceLists* DlgContext::GetChoiceLists() {
    if (!mpSharedState)
        return nullptr;
    if (!mpSharedState->mpChoices)
        mpSharedState->mpChoices = std::make_unique<DlgChoiceLists>();
    return mpSharedState->mpChoices.get();
}

DlgChoiceLists* DlgContext::FindChoiceLists() const {
    return mpSharedState ? mpSharedState->mpChoices.get() : nullptr;
}

DlgRequestQueue* DlgContext::FindRequestQueue() const {
    return mpSharedRequests ? mpSharedRequests->mpQueue.get() : nullptr;
}

void DlgContext::PostStopRequest(int32_t priority) {
    if (DlgRequestQueue* const queue = GetRequestQueue())
        queue->Post(DlgRequest::eStop, priority);
}

bool DlgContext::HasStopAfterNodeRequest() const {
    // Looks without making a queue, so asking changes nothing. A stop after the current node that
    // waits behind another request does not count.
    const DlgRequestQueue* const queue = FindRequestQueue();
    const DlgRequest* const front = queue ? queue->Front() : nullptr;
    return front && front->mKind == DlgRequest::eStopAfterCurrentNode;
}

// The queue is copied, so requests posted later do not change the snapshot. No queue at all is
// recorded as mbHadQueue staying false.
std::unique_ptr<DlgRequestSnapshot> DlgContext::SaveRequests() const {
    std::unique_ptr<DlgRequestSnapshot> snapshot(new DlgRequestSnapshot());
    if (const DlgRequestQueue* const queue = FindRequestQueue()) {
        snapshot->mbHadQueue = true;
        snapshot->mpQueue.reset(new DlgRequestQueue(*queue));
    }
    return snapshot;
}

void DlgContext::RestoreRequests(const DlgRequestSnapshot& snapshot) {
    if (snapshot.mbHadQueue && snapshot.mpQueue) {
        // The live queue is refilled in place, and made first if need be, so the contexts sharing
        // it all see the restored requests. The snapshot is only read and can be restored again.
        if (DlgRequestQueue* const queue = GetRequestQueue())
            queue->CopyFrom(*snapshot.mpQueue);
    } else if (DlgRequestQueue* const queue = FindRequestQueue()) {
        queue->Clear();
    }
}

int32_t DlgContext::GetNodeCountRemaining() {
    PropertySet* const state = GetStateProps();
    // Preset to the no-limit value, which is the answer when the key is not found.
    int32_t count = kNoNodeLimit;
    if (state)
        state->GetKeyValue<int32_t>(kKeyNodeCountRemaining, count, 1);
    return count;
}

void DlgContext::SetNodeCountRemaining(int32_t count) {
    if (PropertySet* const state = GetStateProps())
        state->SetKeyValue<int32_t>(kKeyNodeCountRemaining, count);
}

// Call once per node to be made and pass the result to NodeCountAllows. A budget of 2 gives 1,
// then 0, then -1: two nodes are allowed and the third is refused.
int32_t DlgContext::ConsumeNodeCount() {
    PropertySet* const state = GetStateProps();
    int32_t count = 0;
    if (!state || !state->GetKeyValue<int32_t>(kKeyNodeCountRemaining, count, 1))
        return kNoNodeLimit;
    // Saturating, so a count at the lowest int32 stays there and does not wrap round to a large
    // budget.
    count = SaturatingSub(count, 1);
    state->SetKeyValue<int32_t>(kKeyNodeCountRemaining, count);
    return count;
}

void DlgContext::AddPostExitScriptCall(const String& call) {
    PropertySet* const state = GetStateProps();
    if (!state)
        return;
    DCArray<String>* calls = state->FindKeyValueAs<DCArray<String>>(kKeyPostExitScriptCalls, 0);
    // The first call makes the list. The description given to CreateKey must match the type of the
    // cast, as the value comes back untyped.
    if (!calls)
        calls = static_cast<DCArray<String>*>(
            state->CreateKey(kKeyPostExitScriptCalls, ::GetMetaClassDescription<DCArray<String>>()));
    if (calls)
        calls->PushBack(call);
}

void DlgContext::GetPostExitScriptCalls(std::vector<String>& calls) {
    PropertySet* const state = GetStateProps();
    const DCArray<String>* const stored =
        state ? state->FindKeyValueAs<DCArray<String>>(kKeyPostExitScriptCalls, 1) : nullptr;
    // With no list stored, the caller's vector is left as it was, so pass an empty one. The stored
    // list is not cleared by reading it.
    if (stored)
        calls.assign(stored->begin(), stored->end());
}

void DlgContext::IncrementExecutionCount(const DlgObjID& id) {
    PropertySet* const state = GetDlgState();
    // The null test comes first because DlgGetExecutionCountMap takes null to mean the default
    // set, and the count would land there.
    DlgExecutionCountMap* const counts = state ? DlgGetExecutionCountMap(state) : nullptr;
    if (!counts)
        return;
    // An id not yet in the map enters with 0, so its first execution gives 1. The addition
    // saturates: a count at the int32 maximum stays positive and DlgWasExecuted remains true.
    int32_t& count = (*counts)[id];
    count = SaturatingAdd(count, 1);
    // The count was changed directly inside the map, past the property set's own setter, so the
    // key has to be marked by hand.
    state->MarkKeyModified(kKeyExecutionCountMap);
}

// If this context's state set is null, the lookup falls back to the default set, whereas
// IncrementExecutionCount does nothing.
int32_t DlgContext::GetExecutionCount(const DlgObjID& id) const { return DlgGetExecutionCountFor(GetDlgState(), id); }

String DlgContext::GetDebugName() const {
    // The longest name is 10 letters plus the 11 characters of -2147483648 and the terminator, 22
    // bytes in all.
    char text[32];
    std::snprintf(text, sizeof(text), "DlgContext%" PRId32, miUniqueID);
    return String(text);
}

// As with the shared blocks, a refused allocation makes new yield null, so code that makes a
// context must be ready for that.
void* DlgContext::operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size)); }

void DlgContext::operator delete(void* block) noexcept { EngineHeap::Free(block); }

namespace {

PropertySet* DlgStateOrDefault(PropertySet* dlgState) {
    if (dlgState)
        return dlgState;
    // This may load or create the default set, so even a plain query of a count can bring it into
    // memory.
    const Handle<PropertySet> fallback = DlgGetDefaultStateHandle();
    return fallback.Get();
}

// The reading form: it does not add the map to a set that lacks one, unlike
// DlgGetExecutionCountMap.
const DlgExecutionCountMap* FindExecutionCountMap(PropertySet* dlgState) {
    PropertySet* const state = DlgStateOrDefault(dlgState);
    return state ? state->FindKeyValueAs<DlgExecutionCountMap>(DlgContext::kKeyExecutionCountMap, 1) : nullptr;
}

} // namespace

DlgExecutionCountMap* DlgGetExecutionCountMap(PropertySet* dlgState) {
    PropertySet* const state = DlgStateOrDefault(dlgState);
    if (!state)
        return nullptr;
    DlgExecutionCountMap* counts = state->FindKeyValueAs<DlgExecutionCountMap>(DlgContext::kKeyExecutionCountMap, 0);
    if (!counts)
        counts = static_cast<DlgExecutionCountMap*>(
            state->CreateKey(DlgContext::kKeyExecutionCountMap, GetMetaClassDescription<DlgExecutionCountMap>()));
    // The map still belongs to the property set. A caller that edits it must also mark the key
    // modified, as IncrementExecutionCount does.
    return counts;
}

bool DlgWasExecuted(PropertySet* dlgState, const DlgObjID& id) { return DlgGetExecutionCountFor(dlgState, id) > 0; }

int32_t DlgGetExecutionCountFor(PropertySet* dlgState, const DlgObjID& id) {
    const DlgExecutionCountMap* const counts = FindExecutionCountMap(dlgState);
    if (!counts)
        return 0;
    // Uses find so that asking about an unknown id does not add an entry; an absent id and an
    // absent map both count as 0.
    const auto found = counts->find(id);
    return found == counts->end() ? 0 : found->second;
}
