/*
 * Runs a set of dialog instances: starting one checks permission, adds it to the set and reports
 * it through a hook, and Update then steps each unpaused instance until it finishes or has no
 * request left to handle. The set owns the instances, while an index by execution id serves the
 * calls that take an id, so both must change together. Removal during the walk of Update is queued
 * by id and carried out once the walk has ended. Synchronous runs use the same start and removal
 * paths but step the instance themselves.
 */
#include "GameEngine/dialog/DlgExecutor.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"
#include "GameEngine/properties/PropertySet.h"

#include <functional>

namespace {

// A missing state set or a missing key counts as not paused. bPaused is read only after GetKeyBool
// has succeeded.
bool IsInstancePaused(DlgInstance& instance) {
    PropertySet* const state = instance.GetStateProps();
    bool bPaused = false;
    return state && state->GetKeyBool(DlgContext::kKeyIsPaused, bPaused, 1) && bPaused;
}

} // namespace

// Orders by address, so the walk order says nothing about which instance started first.
bool DlgExecutor::Less::operator()(const Ptr<DlgInstance>& a, const Ptr<DlgInstance>& b) const {
    return a.Get() < b.Get();
}

DlgExecutor::DlgExecutor() = default;

// Virtual calls made from here reach only this class's hooks. A derived class that needs its own
// OnInstanceRemoved must empty the set in its own destructor.
DlgExecutor::~DlgExecutor() { RemoveAll(); }

// For example, eExecFollowJumps alone gives jumps and returns, adding eExecRoot gives jumps and
// stops without returns, and eExecHonourStops alone gives stops only.
uint32_t DlgExecutor::GetProcessingFlags(uint32_t execFlags) {
    const bool bRoot = (execFlags & eExecRoot) != 0;
    const bool bFollowJumps = (execFlags & eExecFollowJumps) != 0;
    uint32_t flags = 0;
    if (bRoot || bFollowJumps)
        flags |= DlgInstance::eProcessJumps;
    if (bRoot || (execFlags & eExecHonourStops))
        flags |= DlgInstance::eProcessStops;
    if (bFollowJumps && !bRoot)
        flags |= DlgInstance::eProcessReturns;
    return flags;
}

void DlgExecutor::Update() {
    const uint32_t flags = GetProcessingFlags(mExecFlags);
    std::vector<int32_t> finished;
    // Steps may start instances (they join the set; std::set keeps the walk's
    // position valid); none leaves it before the walk is over, so the set's
    // own references stay good through each step.
    mbWalking = true;
    // An instance started during the walk is stepped in this same Update only if its address sorts
    // after the current one; otherwise it waits for the next.
    for (auto it = mInstances.begin(); it != mInstances.end(); ++it) {
        const Ptr<DlgInstance>& instance = *it;
        if (IsInstancePaused(*instance))
            continue;
        // Each handled request earns another step; an instance that handles
        // one in every step is taken for an endless loop and removed.
        for (int32_t handled = 0;;) {
            if (instance->Update() == DlgInstance::eStatusFinished) {
                finished.push_back(instance->miUniqueID);
                break;
            }
            // With no request handled, the instance has done its work for this update.
            if (!instance->ProcessRequest(flags))
                break;
            // With a limit of 25, the instance is given up after its 25th step if each of those
            // steps was followed by a handled request.
            if (++handled >= kMaxPassesPerUpdate) {
                finished.push_back(instance->miUniqueID);
                break;
            }
        }
    }
    mbWalking = false;
    // Must come after mbWalking is cleared, or RemoveFromSet would only queue these ids again.
    for (const int32_t id : finished)
        RemoveInstance(id);
    // The list is moved out first because removal hooks may queue further ids; those land in the
    // emptied member and wait for the next Update.
    const std::vector<int32_t> pending = std::move(mPendingRemovals);
    mPendingRemovals.clear();
    for (const int32_t id : pending)
        RemoveInstance(id);
}

Ptr<DlgInstance> DlgExecutor::StartInstance(const Ptr<DlgContext>& context, const DlgObjID& startNode,
                                            bool bStepNow) {
    const Dlg* const dialog = context ? context->GetDlg() : nullptr;
    DlgNode* const node = dialog ? dialog->FindNode(startNode) : nullptr;
    // No context, no dialog or an unknown start node all end here, with nothing started.
    if (!node)
        return Ptr<DlgInstance>();
    const Ptr<DlgInstance> instance(new DlgInstance(context, Handle<Dlg>(), startNode));
    if (!instance)
        return Ptr<DlgInstance>();
    instance->Start();
    {
        // A throwaway node instance that serves AllowStart as evaluator and is released at the end
        // of this block. It can be empty for kinds without an instance, so an override must accept
        // a null evaluator. On refusal the new instance never joins the set and no hook is called.
        const Ptr<DlgNodeInstance> probe = node->CreateInstance(context, Handle<Dlg>());
        if (!AllowStart(probe.Get(), node, Ptr<DlgContext>(probe)))
            return Ptr<DlgInstance>();
    }
    // Joining comes before the hook, so OnInstanceStarted can already find the instance by its id.
    AddToSet(instance);
    OnInstanceStarted(instance);
    // One step and at most one request. An instance that finishes here stays in the set until a
    // later Update or an explicit removal.
    if (bStepNow) {
        instance->Update();
        instance->ProcessRequest(GetProcessingFlags(mExecFlags));
    }
    return instance;
}

Ptr<DlgInstance> DlgExecutor::StartInstanceFromChild(const Ptr<DlgContext>& context, const DlgObjID& nodeID,
                                                     const DlgObjID& childID, bool bStepNow) {
    const Dlg* const dialog = context ? context->GetDlg() : nullptr;
    DlgNode* const node = dialog ? dialog->FindNode(nodeID) : nullptr;
    DlgChild* const child = node ? node->FindChildByID(childID) : nullptr;
    if (!child)
        return Ptr<DlgInstance>();
    const Ptr<DlgNodeInstance> nodeInstance = node->CreateInstance(context, Handle<Dlg>());
    Ptr<DlgChildInstance> childInstance = nodeInstance ? nodeInstance->GetChildInstance(childID) : nullptr;
    // A kind without an instance of its own still offers its children.
    if (!childInstance)
        childInstance = child->CreateInstance(context, Handle<Dlg>(), WeakPtr<DlgNode>(node));
    // The child must be allowed here, and the first node of its chain is checked again in
    // StartInstance.
    if (!AllowStart(childInstance.Get(), child, Ptr<DlgContext>(childInstance)))
        return Ptr<DlgInstance>();
    if (childInstance) {
        childInstance->NotifyVisitors();
        // Only a real execution marks the child as executed; other run modes just notify the
        // visitors.
        if (childInstance->GetRunMode() == DlgContext::eRunModeExecute)
            childInstance->MarkExecuted(child, Ptr<DlgContext>(childInstance));
    }
    return StartInstance(context, child->mLink.mDlgObjID, bStepNow);
}

int32_t DlgExecutor::RunDlg(const Ptr<DlgContext>& context, const DlgObjID& startNode, bool bStepNow) {
    // The id comes from the context. Reading it is valid because StartInstance yields nothing for
    // a null context.
    return StartInstance(context, startNode, bStepNow) ? context->miUniqueID : UID::InvalidID;
}

int32_t DlgExecutor::RunDlgFromChild(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child,
                                     bool bStepNow) {
    return StartInstanceFromChild(context, node, child, bStepNow) ? context->miUniqueID : UID::InvalidID;
}

void DlgExecutor::RunSynchronously(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child) {
    if (!context || !context->GetDlg())
        return;
    // Taken before the start, since starting and stepping may already change the context's
    // requests.
    const std::unique_ptr<DlgRequestSnapshot> snapshot = context->SaveRequests();
    const uint32_t keptFlags = mExecFlags;
    // Nested starts see the changed flags too, until the old value is put back at the end.
    mExecFlags |= eExecFollowJumps;
    // Started without an immediate step, so the loop below accounts for all passes made here.
    const Ptr<DlgInstance> instance =
        child.IsNull() ? StartInstance(context, node, false) : StartInstanceFromChild(context, node, child, false);
    const uint32_t flags = GetProcessingFlags(mExecFlags);
    for (int32_t pass = 0; instance && pass < kSynchronousPasses; ++pass) {
        if (instance->Update() == DlgInstance::eStatusFinished || !instance->ProcessRequest(flags))
            break;
    }
    context->RestoreRequests(*snapshot);
    // When called from inside the walk of Update, this only queues the removal.
    if (instance)
        RemoveFromSet(instance);
    mExecFlags = keptFlags;
}

// Of the members with the id, the first in set order.
Ptr<DlgInstance> DlgExecutor::FindInstance(int32_t id) const {
    // Entries with equal ids are kept in insertion order, so the range is searched for the lowest
    // address, which is the first in set order. std::less gives a total order even for unrelated
    // pointers.
    const auto [first, last] = mByID.equal_range(id);
    DlgInstance* found = nullptr;
    for (auto it = first; it != last; ++it)
        if (!found || std::less<DlgInstance*>()(it->second, found))
            found = it->second;
    return Ptr<DlgInstance>(found);
}

void DlgExecutor::AddToSet(const Ptr<DlgInstance>& instance) {
    // Indexed only when the set really took it, so adding an instance twice leaves one index
    // entry.
    if (mInstances.insert(instance).second)
        mByID.emplace(instance->miUniqueID, instance.Get());
}

void DlgExecutor::EraseFromSet(const Ptr<DlgInstance>& instance) {
    // Pointer and id are read first because the erase may drop the last reference; afterwards the
    // pointer is only compared.
    DlgInstance* const member = instance.Get();
    const int32_t id = member->miUniqueID;
    if (mInstances.erase(instance) == 0)
        return;
    const auto [first, last] = mByID.equal_range(id);
    // Other instances may share the id, so the entry is matched by pointer and just that one is
    // erased.
    for (auto it = first; it != last; ++it)
        if (it->second == member) {
            mByID.erase(it);
            return;
        }
}

void DlgExecutor::StopInstance(int32_t id, bool bRemoveNow, bool bNotify) {
    if (const Ptr<DlgInstance> instance = FindInstance(id)) {
        instance->Stop();
        if (bNotify)
            instance->CallEndCallbacks();
    }
    // Runs even when no instance was found; an id that still matches nothing when its removal
    // comes is ignored.
    if (bRemoveNow)
        RemoveInstance(id);
    else
        mPendingRemovals.push_back(id);
}

void DlgExecutor::RequestStopAfterNode(int32_t id) {
    if (const Ptr<DlgInstance> instance = FindInstance(id))
        instance->RequestStopAfterNode();
}

void DlgExecutor::PauseInstance(int32_t id) {
    const Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance)
        return;
    // This key is what Update checks before stepping. Without a state set only the innermost
    // instance and the active choices are paused.
    if (PropertySet* const state = instance->GetStateProps())
        state->SetKeyBool(DlgContext::kKeyIsPaused, true);
    instance->GetInnermostInstance()->Pause();
    PauseActiveChoices(instance);
}

void DlgExecutor::ResumeInstance(int32_t id) {
    const Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance)
        return;
    // Undoes PauseInstance: the innermost instance resumes, then the key is cleared so that Update
    // steps the execution again.
    instance->GetInnermostInstance()->Resume();
    if (PropertySet* const state = instance->GetStateProps())
        state->SetKeyBool(DlgContext::kKeyIsPaused, false);
    ResumeActiveChoices(instance);
}

void DlgExecutor::PauseActiveChoices(const Ptr<DlgInstance>& instance) {
    DlgChoiceArray choices;
    DlgCollectActiveChoiceInstances(*instance, choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices)
        choice->PauseAll();
}

void DlgExecutor::ResumeActiveChoices(const Ptr<DlgInstance>& instance) {
    DlgChoiceArray choices;
    DlgCollectActiveChoiceInstances(*instance, choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices)
        choice->ResumeAll();
}

void DlgExecutor::RemoveInstance(int32_t id) {
    const Ptr<DlgInstance> instance = FindInstance(id);
    if (instance)
        RemoveFromSet(instance);
}

void DlgExecutor::RemoveFromSet(const Ptr<DlgInstance>& instance) {
    // Inside the walk of Update the set must keep its members: the removal
    // waits for the walk's end.
    if (mbWalking) {
        mPendingRemovals.push_back(instance->miUniqueID);
        return;
    }
    // The hook runs before the erase, so an override can still find the instance by its id.
    OnInstanceRemoved(instance);
    EraseFromSet(instance);
}

void DlgExecutor::RemoveAll() {
    // Works on a copy of the ids because removal changes the set. A shared id appears once per
    // member: two instances with id 7 give 7 twice, and each call removes one.
    for (const int32_t id : CollectIDs())
        RemoveInstance(id);
}

void DlgExecutor::StopAll() {
    for (const int32_t id : CollectIDs())
        StopInstance(id, true, false);
}

std::vector<int32_t> DlgExecutor::CollectIDs() const {
    std::vector<int32_t> ids;
    ids.reserve(10);
    for (const Ptr<DlgInstance>& instance : mInstances)
        ids.push_back(instance->miUniqueID);
    return ids;
}

std::vector<Ptr<DlgInstance>> DlgExecutor::GetInstances() const {
    // The copies hold references, so the instances stay alive for the caller even after they leave
    // the set.
    return std::vector<Ptr<DlgInstance>>(mInstances.begin(), mInstances.end());
}
