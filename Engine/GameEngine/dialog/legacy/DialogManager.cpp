/*
 * Owns the dialog runs and decides when they start, end and are deleted. RunDialog and
 * ContinueDialog only record a request: a dialog in a single slot, solo items in a map by id.
 * Update then prunes state keys, updates the running instances, removes the finished ones with
 * their end callbacks, and last starts what was requested. Ending a run or calling back into the
 * UI can resume scripts that call the manager again, so the code empties slots, copies ids and
 * looks runs up anew around such calls.
 */
#include "GameEngine/dialog/legacy/DialogManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/dialog/legacy/DialogDeferredDeletes.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogSystemReport.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/script/ScriptManager.h"

#include <climits>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kManagerCategory = "Dialog System";

struct PendingSoloItem {
    DialogInstance* mpInstance = nullptr;   // owned
    String mName;
};

// The one dialog request a frame can hold.
struct DialogRequest {
    int32_t mID = -1;
    DialogInstance* mpInstance = nullptr;   // owned unless mbIsContinue
    String mDialogName;
    String mBranchName;
    bool mbIsContinue = false;
};

// An instance is found under its id in one of three places: the running map, the request slot or
// the pending solo items. The current id is the run last started or continued through the request
// slot; solo items leave it alone.
struct ManagerState {
    std::map<int32_t, DialogInstance*> mInstances;   // owned
    std::map<int32_t, PendingSoloItem> mPendingSoloItems;
    DCArray<String> mStateKeysToPrune;
    DialogRequest mRequest;
    int32_t mCurrentID = -1;
    int32_t mNextID = 1;
    Map<String, String> mChoreAgentRemap;
    String mExchangeRepeatedCallback;
    uint32_t mBehaviorFlags = 0;
    bool (*mpVersion2Query)() = nullptr;
    PropertySet* mpScratch = nullptr;   // owned
    // Runs deleted while a call into a run is open.
    DialogDeferredDeletes<DialogInstance> mRunDeletes;
};

ManagerState& ManagerData() {
    // Built on first use, so it does not depend on the order in which static objects are set up.
    static ManagerState state;
    return state;
}

// The format must take exactly one string. Without a console the message is dropped.
void ManagerReport(const char* format, const char* what) {
    if (ConsoleBase* const console = ConsoleBase::GetConsole()) {
        console->SetStatus(0, kManagerCategory);
        console->Printf(format, what);
        console->Printf("\n");
    }
}

// Wraps from INT32_MAX to 1, so ids stay positive and do not meet the -1 that stands for no run.
int32_t StepID(int32_t id) { return id == INT32_MAX ? 1 : id + 1; }

void DeleteRun(DialogInstance* instance) { ManagerData().mRunDeletes.Delete(instance); }

// The running ids, taken before a walk whose callbacks may remove any run.
std::vector<int32_t> RunningIDs() {
    std::vector<int32_t> ids;
    ids.reserve(ManagerData().mInstances.size());
    for (const auto& [id, instance] : ManagerData().mInstances)
        ids.push_back(id);
    return ids;
}

// Drops the dialog request. A request of a new run deletes its instance,
// ended first so that whoever waits on its id resumes; a continue request's
// instance belongs to the running map.
void DropRequest() {
    // The slot is emptied before End runs, so a script resumed by it finds no request here and
    // cannot drop the same one twice.
    DialogRequest request = std::exchange(ManagerData().mRequest, DialogRequest());
    if (request.mID == -1 || request.mbIsContinue)
        return;
    if (request.mpInstance) {
        request.mpInstance->End();
        DeleteRun(request.mpInstance);
    }
}

DialogResource* LoadResource(const Handle<DialogResource>& resource) {
    return resource.IsEmpty() ? nullptr : resource.Get();
}

} // namespace

int32_t DialogManager::NextInstanceID() {
    ManagerState& state = ManagerData();
    // Ids of running instances and of runs still waiting for deletion are passed over. With 5
    // stored and 5 still running, the answer is 6 and 7 is stored for the next call.
    int32_t candidate = state.mNextID;
    while (state.mInstances.find(candidate) != state.mInstances.end() || IsRunDestroyed(candidate))
        candidate = StepID(candidate);
    state.mNextID = StepID(candidate);
    return candidate;
}

int32_t DialogManager::RunDialog(const Handle<DialogResource>& handle, const String& name, const String& branch) {
    DialogResource* const resource = LoadResource(handle);
    if (!resource) {
        ManagerReport("RunDialog: no dialog resource to run \"%s\"", name.c_str());
        return -1;
    }
    const bool bDialog = bool(resource->FindDialogByName(name));
    const bool bItem = bool(resource->FindSoloItemByName(name, false));
    // Equal answers mean the name fits both kinds or neither; either way there is no single thing
    // to run.
    if (bDialog == bItem) {
        DialogSystemReport(bDialog ? "RunDialog: \"%s\" names both a dialog and a solo item in %s"
                                   : "RunDialog: \"%s\" is neither a dialog nor a solo item in %s",
                           name.c_str(), resource->GetReportName().c_str());
        return -1;
    }
    // The id is handed out at once, although the run enters the running map only when an update
    // starts it.
    const int32_t id = NextInstanceID();
    DialogInstance* const instance = new (std::nothrow) DialogInstance(handle);
    if (!instance)
        return -1;
    instance->SetID(id);
    ManagerState& state = ManagerData();
    if (bDialog) {
        // A new dialog takes the place of the current one. That run is only ended here and leaves
        // the map in a later update.
        if (state.mCurrentID != -1 && FindInstance(state.mCurrentID))
            StopDialog(state.mCurrentID);
        // Comes after the stop, so that a request made by a script which that stop resumed is
        // dropped as well.
        DropRequest();
        state.mRequest = DialogRequest{id, instance, name, branch, false};
    } else {
        // Solo items do not compete for the slot: several can wait side by side, and none of them
        // stops the current dialog.
        state.mPendingSoloItems[id] = PendingSoloItem{instance, name};
    }
    return id;
}

bool DialogManager::ContinueDialog(int32_t id, const String& dialog, const String& branch) {
    ManagerState& state = ManagerData();
    const auto found = state.mInstances.find(id);
    // A finished run is removed at the next update: nothing starts on it.
    if (found == state.mInstances.end() || !found->second || found->second->IsFinished())
        return false;
    DialogInstance* const instance = found->second;
    // Asking for the dialog that is already active on the current run counts as success and starts
    // nothing anew.
    if (instance->GetActiveDialogInstance() && id == state.mCurrentID &&
        instance->GetActiveDialogName().EqualsLowerCase(dialog)) {
        ManagerReport("ContinueDialog: \"%s\" is already the active dialog", dialog.c_str());
        return true;
    }
    DropRequest();
    // Marked as a continue, so that dropping the request does not delete an instance the running
    // map owns.
    state.mRequest = DialogRequest{id, instance, dialog, branch, true};
    return true;
}

bool DialogManager::StopDialog(int32_t id) {
    ManagerState& state = ManagerData();
    const auto found = state.mInstances.find(id);
    if (found != state.mInstances.end() && found->second) {
        // A running instance is ended but stays in the map; Update removes it, deletes it and runs
        // its end callbacks.
        found->second->End();
        // A continue request on it would start on a run about to go.
        if (state.mRequest.mID == id && state.mRequest.mbIsContinue)
            state.mRequest = DialogRequest();
        return true;
    }
    // An empty slot also holds -1, hence the extra test on the id.
    if (state.mRequest.mID == id && id != -1) {
        DropRequest();
        return true;
    }
    const auto pending = state.mPendingSoloItems.find(id);
    if (pending != state.mPendingSoloItems.end()) {
        DialogInstance* const instance = pending->second.mpInstance;
        // Erased before End, so a script resumed by it no longer finds the item as pending.
        state.mPendingSoloItems.erase(pending);
        if (instance) {
            instance->End();
            DeleteRun(instance);
        }
        return true;
    }
    return false;
}

void DialogManager::StopAllDialogs() {
    ManagerState& state = ManagerData();
    // Each end resumes scripts, which may remove any run.
    for (const int32_t id : RunningIDs()) {
        const auto found = state.mInstances.find(id);
        if (found != state.mInstances.end() && found->second)
            found->second->End();
    }
    DropRequest();
    // The waiting items are taken out first, so solo items requested by scripts during these ends
    // go into the emptied map and are kept.
    std::map<int32_t, PendingSoloItem> pending = std::move(state.mPendingSoloItems);
    state.mPendingSoloItems.clear();
    for (auto& [id, request] : pending) {
        if (request.mpInstance)
            request.mpInstance->End();
        DeleteRun(request.mpInstance);
    }
}

void DialogManager::DestroyAllInstances() {
    ManagerState& state = ManagerData();
    // Everything is moved into locals before the first deletion, so code that reaches the manager
    // from a destructor finds no half-deleted runs. Unlike the stop methods, this neither ends the
    // runs nor calls the UI back.
    std::map<int32_t, DialogInstance*> instances = std::move(state.mInstances);
    state.mInstances.clear();
    DialogRequest request = std::exchange(state.mRequest, DialogRequest());
    std::map<int32_t, PendingSoloItem> pending = std::move(state.mPendingSoloItems);
    state.mPendingSoloItems.clear();
    for (auto& [id, instance] : instances)
        DeleteRun(instance);
    // The instance of a continue request came from the running map and was handed to DeleteRun in
    // the loop above.
    if (!request.mbIsContinue)
        DeleteRun(request.mpInstance);
    for (auto& [id, entry] : pending)
        DeleteRun(entry.mpInstance);
    state.mChoreAgentRemap.clear();
    state.mCurrentID = -1;
}

void DialogManager::Shutdown() {
    const Handle<PropertySet> runtime = GetRuntimeStateSet();
    if (HandleObjectInfo* const info = runtime.GetHandleObjectInfo())
        info->SetDirty(true);
    // With the running map empty, ClearRuntimeState has no run left to stop and only clears the
    // set.
    DestroyAllInstances();
    ClearRuntimeState();
}

void DialogManager::Update() {
    // While the query answers true the whole update is skipped, so requests stay where they are.
    ManagerState& state = ManagerData();
    if (state.mpVersion2Query && state.mpVersion2Query())
        return;

    if (state.mStateKeysToPrune.GetSize() > 0) {
        // The queue is taken whole, and keys queued from here on wait for the next update.
        DCArray<String> keys = std::move(state.mStateKeysToPrune);
        state.mStateKeysToPrune = DCArray<String>();
        const Handle<PropertySet> runtime = GetRuntimeStateSet();
        if (PropertySet* const set = runtime.Get())
            for (int32_t i = 0; i < keys.GetSize(); ++i) {
                const Symbol key(keys[i].c_str());
                PropertySet* const child = set->GetKeyPropertySet(key, false);
                // The child set may have been filled since its key was queued, so it goes only if
                // it is still empty.
                if (child && child->GetNumKeys(false) == 0)
                    set->RemoveKey(key);
            }
    }

    // A run's update may remove any run, itself too: each is looked up
    // again after every update.
    std::vector<int32_t> finishedIDs;
    for (const int32_t id : RunningIDs()) {
        const auto found = state.mInstances.find(id);
        if (found == state.mInstances.end())
            continue;
        DialogInstance* const instance = found->second;
        if (!instance) {
            if (id == state.mCurrentID)
                state.mCurrentID = -1;
            continue;
        }
        instance->Update();
        const auto after = state.mInstances.find(id);
        // The pointer is compared with the map before it is used, because the update may have
        // deleted this very run.
        if (after != state.mInstances.end() && after->second == instance && instance->IsFinished())
            finishedIDs.push_back(id);
    }
    std::vector<std::pair<int32_t, DialogInstance*>> finished;
    // A later run's update may have removed a run noted earlier, so each is checked once more. All
    // finished runs leave the map before the first callback, which therefore cannot find them by
    // id.
    for (const int32_t id : finishedIDs) {
        const auto found = state.mInstances.find(id);
        if (found != state.mInstances.end() && found->second && found->second->IsFinished()) {
            finished.emplace_back(id, found->second);
            state.mInstances.erase(found);
        }
    }
    for (const auto& [id, instance] : finished) {
        // Read before DeleteRun, which may free the instance at once.
        const bool bNotify = instance->GetNotifyUI();
        DeleteRun(instance);
        // Cleared ahead of the end callbacks, so they do not see the ended run as current.
        if (id == state.mCurrentID)
            state.mCurrentID = -1;
        if (bNotify)
            DialogUI::RunDialogEndCallbacks(id);
        DialogUI::StopTimedTexts(id);
    }
    // Starting comes last, so a new run gets its first Update from the manager at the next call.
    StartRequestedRuns();
}

// The slot is emptied and the pending ids taken before any callback runs. A
// request made by a begin callback waits for the next update; a stop made by
// one ends a started run (nothing then starts on it) or drops a pending one
// before its turn.
void DialogManager::StartRequestedRuns() {
    ManagerState& state = ManagerData();
    // Most frames start nothing.
    if (state.mRequest.mID == -1 && !state.mRequest.mpInstance && state.mPendingSoloItems.empty())
        return;
    // Keeps runs deleted by a callback in memory until the end of this method, so the pointers
    // held here stay good for comparing.
    const RunCallScope call;
    const DialogRequest request = std::exchange(state.mRequest, DialogRequest());
    std::vector<int32_t> pendingIDs;
    pendingIDs.reserve(state.mPendingSoloItems.size());
    for (const auto& [id, entry] : state.mPendingSoloItems)
        pendingIDs.push_back(id);

    if (request.mID != -1 && request.mpInstance) {
        // A continued run is already in the map; a new one must be there before the callbacks so
        // that they can find it by id.
        if (!request.mbIsContinue)
            state.mInstances[request.mID] = request.mpInstance;
        state.mCurrentID = request.mID;
        DialogUI::RunDialogBeginCallbacks(request.mID);
        // The callbacks may have stopped or removed the run, so it starts only if the same
        // instance is still registered and unfinished.
        DialogInstance* const instance = FindInstance(request.mID);
        if (instance == request.mpInstance && !instance->IsFinished())
            instance->StartDialog(request.mDialogName, request.mBranchName);
    }
    for (const int32_t id : pendingIDs) {
        const auto found = state.mPendingSoloItems.find(id);
        if (found == state.mPendingSoloItems.end())
            continue;
        // Copied before the erase, which would destroy the entry that `found` points to.
        const PendingSoloItem entry = found->second;
        state.mPendingSoloItems.erase(found);
        if (!entry.mpInstance)
            continue;
        // From here the id belongs to a running instance, so a stop from a callback ends it
        // instead of dropping a pending item.
        state.mInstances[id] = entry.mpInstance;
        DialogResource* const resource = LoadResource(entry.mpInstance->GetResource());
        const Ptr<DialogItem> item = resource ? resource->FindSoloItemByName(entry.mName, true) : Ptr<DialogItem>();
        // Begin callbacks are left out only for an item that was found and is not marked as
        // spoken.
        if (!item || item->mbSpoken)
            DialogUI::RunDialogBeginCallbacks(id);
        DialogInstance* const instance = FindInstance(id);
        if (instance == entry.mpInstance && !instance->IsFinished())
            instance->RunItem(entry.mName);
    }
}

// Each scope opens one call and closes it when it is destroyed, also on an early return.
DialogManager::RunCallScope::RunCallScope() { ManagerData().mRunDeletes.BeginCall(); }

DialogManager::RunCallScope::~RunCallScope() { ManagerData().mRunDeletes.EndCall(); }

// True only while the deletion is still waiting; NextInstanceID uses this to keep such an id from
// being given to a new run.
bool DialogManager::IsRunDestroyed(int32_t id) {
    return ManagerData().mRunDeletes.IsWaiting([id](const DialogInstance* run) { return run && run->GetID() == id; });
}

// Also finds runs that have not started yet. A caller that needs a running one has to look in the
// running map, as GetCurrentInstance does.
DialogInstance* DialogManager::FindInstance(int32_t id) {
    ManagerState& state = ManagerData();
    const auto found = state.mInstances.find(id);
    if (found != state.mInstances.end())
        return found->second;
    if (state.mRequest.mID == id && id != -1)
        return state.mRequest.mpInstance;
    const auto pending = state.mPendingSoloItems.find(id);
    return pending == state.mPendingSoloItems.end() ? nullptr : pending->second.mpInstance;
}

// Only pointers are compared and the instance itself is not read. The answer is -1 if the manager
// does not hold it.
int32_t DialogManager::GetInstanceID(const DialogInstance* instance) {
    if (!instance)
        return -1;
    ManagerState& state = ManagerData();
    for (const auto& [id, running] : state.mInstances)
        if (running == instance)
            return id;
    if (state.mRequest.mID != -1 && state.mRequest.mpInstance == instance)
        return state.mRequest.mID;
    for (const auto& [id, entry] : state.mPendingSoloItems)
        if (entry.mpInstance == instance)
            return id;
    return -1;
}

bool DialogManager::IsAnyDialogActive() {
    const ManagerState& state = ManagerData();
    // An ended run still counts until an update takes it out of the map.
    return !state.mInstances.empty() || state.mRequest.mID != -1 || !state.mPendingSoloItems.empty();
}

bool DialogManager::IsSoloItemPending(int32_t id) {
    return ManagerData().mPendingSoloItems.find(id) != ManagerData().mPendingSoloItems.end();
}

Ptr<DialogItem> DialogManager::GetPendingSoloItem(int32_t id) {
    // Gives nothing once the item has started, because its entry is erased at that point.
    const auto found = ManagerData().mPendingSoloItems.find(id);
    if (found == ManagerData().mPendingSoloItems.end() || !found->second.mpInstance)
        return Ptr<DialogItem>();
    DialogResource* const resource = LoadResource(found->second.mpInstance->GetResource());
    return resource ? resource->FindSoloItemByName(found->second.mName, true) : Ptr<DialogItem>();
}

int32_t DialogManager::GetCurrentID() { return ManagerData().mCurrentID; }

DialogInstance* DialogManager::GetCurrentInstance() {
    const ManagerState& state = ManagerData();
    if (state.mCurrentID <= 0)
        return nullptr;
    const auto found = state.mInstances.find(state.mCurrentID);
    return found == state.mInstances.end() ? nullptr : found->second;
}

int32_t DialogManager::CountInstancesWithActiveItem() {
    int32_t count = 0;
    for (const auto& [id, instance] : ManagerData().mInstances)
        if (instance && instance->GetCurrentItemInstance())
            ++count;
    return count;
}

int32_t DialogManager::GetActingDialogID() {
    const ManagerState& state = ManagerData();
    // The current dialog comes first. Without one, a solo item counts only if it is alone: with
    // just run 7 the answer is 7, with 4 and 7 it is -1.
    if (state.mCurrentID > 0)
        return state.mCurrentID;
    int32_t solo = -1;
    for (const auto& [id, instance] : state.mInstances)
        if (instance && instance->GetSoloItemInstance()) {
            if (solo != -1)
                return -1;
            solo = id;
        }
    return solo;
}

void DialogManager::AdvanceLine(int32_t id) {
    // Looks among the running instances only, as a waiting request has no line to advance.
    const auto found = ManagerData().mInstances.find(id);
    if (found != ManagerData().mInstances.end() && found->second)
        if (DialogItemInstance* const item = found->second->GetActiveItemInstance())
            item->RequestAdvance();
}

void DialogManager::AdvanceAllLines() {
    // Walks the map itself and not a copy of the ids, so RequestAdvance must not add or remove
    // runs.
    for (const auto& [id, instance] : ManagerData().mInstances)
        if (DialogItemInstance* const item = instance ? instance->GetActiveItemInstance() : nullptr)
            item->RequestAdvance();
}

// Restarts the numbering at 1; NextInstanceID still steps over the ids of runs that are alive.
void DialogManager::ResetInstanceIDs() { ManagerData().mNextID = 1; }

// Flags add up until ResetBehaviorFlags clears them all together.
void DialogManager::SetBehaviorFlag(uint32_t flag) { ManagerData().mBehaviorFlags |= flag; }

void DialogManager::ResetBehaviorFlags() { ManagerData().mBehaviorFlags = 0; }

bool DialogManager::HasBehaviorFlag(uint32_t flag) { return (ManagerData().mBehaviorFlags & flag) != 0; }

void DialogManager::SetDialogSystem2Query(bool (*query)()) { ManagerData().mpVersion2Query = query; }

void DialogManager::SetExchangeRepeatedCallback(const String& name) { ManagerData().mExchangeRepeatedCallback = name; }

const String& DialogManager::GetExchangeRepeatedCallback() { return ManagerData().mExchangeRepeatedCallback; }

void DialogManager::FireExchangeRepeated(uint32_t uid) {
    const String& callback = ManagerData().mExchangeRepeatedCallback;
    if (callback.empty())
        return;
    // The script call is built as text: the name "OnRepeat" with uid 42 runs "OnRepeat(42)". An
    // empty name turns the callback off.
    const std::string call = std::string(callback.c_str()) + "(" + std::to_string(uid) + ")";
    ScriptManager::ExecuteText(String(call.c_str()));
}

void DialogManager::SetChoreAgentRemap(const Map<String, String>& remap) { ManagerData().mChoreAgentRemap = remap; }

const Map<String, String>& DialogManager::GetChoreAgentRemap() { return ManagerData().mChoreAgentRemap; }

Handle<PropertySet> DialogManager::GetRuntimeStateSet() { return GetOrCreatePropertySet(Symbol(kRuntimeStateName)); }

// The runs whose state goes end first, so that their waiters go on and
// nothing they wrote while ending is left behind. Requests have no state
// yet; they start on the cleared set.
void DialogManager::ClearRuntimeState() {
    // Each end resumes scripts, which may stop or remove the others.
    for (const int32_t id : RunningIDs())
        if (const DialogInstance* const instance = FindInstance(id); instance && !instance->IsFinished())
            StopDialog(id);
    const Handle<PropertySet> runtime = GetRuntimeStateSet();
    if (PropertySet* const set = runtime.Get())
        set->Clear(0);
}

// Only queued here; the next Update that does its work decides whether the key goes.
void DialogManager::PruneStateKeyLater(const String& key) { ManagerData().mStateKeysToPrune.PushBack(key); }

// Created on first use and then shared by all callers, with its contents left as they were between
// calls. The manager keeps ownership, so the pointer must not be deleted or used after
// ReleaseScratchPropertySet.
PropertySet* DialogManager::GetScratchPropertySet() {
    ManagerState& state = ManagerData();
    if (!state.mpScratch)
        state.mpScratch = new PropertySet();
    return state.mpScratch;
}

void DialogManager::ReleaseScratchPropertySet() {
    delete ManagerData().mpScratch;
    // Reset to null so that the next request creates a new set and a second release does nothing.
    ManagerData().mpScratch = nullptr;
}
