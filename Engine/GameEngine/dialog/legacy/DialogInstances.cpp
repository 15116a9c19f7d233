/*
 * Runs a legacy dialog from start to end callbacks. A DialogInstance plays either dialogs, kept in
 * a map by name, or one solo item, and its Update steps whichever is active. A
 * DialogDialogInstance keeps a stack of branches: Update reads how the top branch ended, then pops
 * it, stacks a jump target or marks the dialog done, upon which the run deletes its dialogs and
 * calls End. Dialogs, branches and items share a base that keeps their state in one runtime
 * property set and takes holds on background chores, which the run counts per chore. The run finds
 * its dialogs by pointer, while they find the run by id through DialogManager.
 */
#include "GameEngine/dialog/legacy/DialogInstances.h"

#include "GameEngine/acting/PaletteClassStatus.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/language/VoiceLinePlayback.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"

#include <new>
#include <string>

namespace {

// Length of both the fade in and the fade out of chores that carry the background fade flag.
constexpr float kBGChoreFadeSeconds = 0.25f;

// The format must hold exactly one %s, filled by `what`. Without a console the message is dropped.
void InstanceReport(const char* format, const char* what) {
    if (ConsoleBase* const console = ConsoleBase::GetConsole()) {
        console->SetStatus(0, "Dialog System");
        console->Printf(format, what);
        console->Printf("\n");
    }
}

// An empty handle, or one that yields no chore, counts as not having the flag, so callers fall
// back to no fade and no looping.
bool HasChoreFlag(const Handle<Chore>& chore, uint32_t flag) {
    const Chore* const loaded = chore.IsEmpty() ? nullptr : chore.Get();
    return loaded && (loaded->mFlags.mFlags & flag) != 0;
}

} // namespace

template <class T>
DialogBaseInstance<T>::DialogBaseInstance(const Ptr<T>& element, int32_t instanceID, int32_t priority)
    : mpElement(element), mInstanceID(instanceID), mPriority(priority) {
    // The key is the element's UID in decimal, so UID 42 gives "42". Dialogs, branches and items
    // all keep their state in the same runtime set, so their UIDs have to differ from one another.
    // Without an element the key stays empty and the state methods return early.
    if (mpElement)
        mStateKey = String(std::to_string(mpElement->mUID).c_str());
}

template <class T>
bool DialogBaseInstance<T>::HasState() const {
    if (mStateKey.empty())
        return false;
    const Handle<PropertySet> runtime = DialogManager::GetRuntimeStateSet();
    PropertySet* const set = runtime.Get();
    return set && set->ExistKey(Symbol(mStateKey.c_str()), false);
}

// Returns the element's own nested set in the runtime state, making it on first use. Callers must
// expect null: there may be no element, no runtime set, or a run that is already over.
template <class T>
PropertySet* DialogBaseInstance<T>::GetStateSet() {
    if (mStateKey.empty() || !mpElement)
        return nullptr;
    // A run that has ended, stopped, cleared or been destroyed from one of
    // its own callbacks, writes nothing more while it unwinds.
    if (DialogManager::IsRunDestroyed(mInstanceID))
        return nullptr;
    if (const DialogInstance* const owner = DialogManager::FindInstance(mInstanceID); owner && owner->IsFinished())
        return nullptr;
    const Handle<PropertySet> runtime = DialogManager::GetRuntimeStateSet();
    PropertySet* const set = runtime.Get();
    if (!set)
        return nullptr;
    const Symbol key(mStateKey.c_str());
    // State left by an earlier instance of the same element is picked up here as it stands, so
    // values outlive the instance that wrote them.
    if (PropertySet* const state = set->GetKeyPropertySet(key, false))
        return state;
    set->CreateKey(key, GetMetaClassDescription<PropertySet>());
    PropertySet* const state = set->GetKeyPropertySet(key, false);
    // The defaults are attached as a parent rather than copied, so the new set starts without
    // values of its own. ReleaseState relies on this to tell changed values from defaults.
    const Handle<PropertySet> defaults = mpElement->GetDefaultProperties();
    if (state && !defaults.IsEmpty())
        state->AddParent(defaults);
    return state;
}

// Drops what need not be remembered. A set without keys is removed at once; otherwise the keys
// that merely match the defaults are stripped and the rest stays for the next instance of the
// element.
template <class T>
void DialogBaseInstance<T>::ReleaseState() {
    if (mStateKey.empty())
        return;
    const Handle<PropertySet> runtime = DialogManager::GetRuntimeStateSet();
    PropertySet* const set = runtime.Get();
    const Symbol key(mStateKey.c_str());
    if (!set || !set->ExistKey(key, false))
        return;
    PropertySet* const state = set->GetKeyPropertySet(key, false);
    if (state && state->GetNumKeys(false) > 0) {
        state->RemoveKeysMatchingParents();
        // Stripping may have left the set with nothing in it, so the key is handed to the manager
        // to be looked at later.
        DialogManager::PruneStateKeyLater(mStateKey);
        return;
    }
    set->RemoveKey(key);
}

// Takes at most one hold on the element's chore until the started flag is reset. A missing chore
// returns false with the flag still clear, so a later call tries again.
template <class T>
bool DialogBaseInstance<T>::StartBGChore() {
    if (mbBGChoreStarted || !mpElement)
        return false;
    const Handle<Chore> chore = mpElement->GetBackgroundChore(false);
    if (chore.IsEmpty() || !chore.Get())
        return false;
    if (DialogInstance* const owner = DialogManager::FindInstance(mInstanceID)) {
        const Symbol name = chore.GetObjectName();
        // With the version 2 behavior each instance adds its own hold, even on a chore that
        // already plays. Otherwise a playing chore is left alone and mbHoldsBGChore stays false,
        // so this instance won't later release a hold that belongs to another.
        if (DialogManager::HasBehaviorFlag(DialogManager::eDialogBehavior_BGChoreVersion2) ||
            !owner->IsBGChorePlaying(name)) {
            owner->PlayBGChore(name, mPriority);
            mbHoldsBGChore = true;
        }
    }
    mbBGChoreStarted = true;
    return true;
}

template <class T>
void DialogBaseInstance<T>::ReleaseBGChore() {
    if (!mbHoldsBGChore)
        return;
    // Cleared before the stop, so a second release, such as the destructor's after Finish, can't
    // give up a hold taken by someone else.
    mbHoldsBGChore = false;
    DialogInstance* const owner = DialogManager::FindInstance(mInstanceID);
    if (owner && mpElement)
        owner->StopBGChore(mpElement->mhBackgroundChore.GetObjectName());
}

// The member templates are defined in this .cpp, so other sources link against these
// instantiations. They have to follow the definitions above, and a new element type needs a line
// of its own here.
template class DialogBaseInstance<DialogDialog>;
template class DialogBaseInstance<DialogBranch>;
template class DialogBaseInstance<DialogItem>;

// Pushes the first branch without entering it; Enter does that. With no dialog or no start branch
// the stack stays empty, and the first Enter then finishes the dialog at once.
DialogDialogInstance::DialogDialogInstance(const Ptr<DialogDialog>& dialog, int32_t ownerID, int32_t priority,
                                           const String& startBranch)
    : DialogBaseInstance(dialog, ownerID, priority) {
    if (!dialog)
        return;
    const Ptr<DialogBranch> start = startBranch.empty() ? dialog->GetStartBranch() : dialog->FindBranchByName(startBranch);
    if (!start) {
        InstanceReport("Error in DialogDialogInstance, unable to locate start branch %s", startBranch.c_str());
        return;
    }
    PushBranch(start);
}

void DialogDialogInstance::Suspend() {
    if (mbSuspended)
        return;
    mbSuspended = true;
    ReleaseBGChore();
    // Suspending gives up the hold, so the started flag must go too, or StartBGChore would refuse
    // to take the chore again in Resume.
    mbBGChoreStarted = false;
    for (int32_t i = 0; i < mBranchStack.GetSize(); ++i)
        if (mBranchStack[i])
            mBranchStack[i]->Suspend();
}

void DialogDialogInstance::Resume() {
    if (!mbSuspended)
        return;
    StartBGChore();
    for (int32_t i = 0; i < mBranchStack.GetSize(); ++i)
        if (mBranchStack[i])
            mBranchStack[i]->Resume();
    mbSuspended = false;
}

// The stack is cleared before the lookup, so an unknown name leaves it empty. SetActiveBranch
// checks the name first for that reason.
void DialogDialogInstance::JumpToBranch(const String& branch) {
    ClearBranchStack();
    if (const Ptr<DialogBranch> found = mpElement ? mpElement->FindBranchByName(branch) : Ptr<DialogBranch>())
        PushBranch(found);
}

// Also called by PopBranch and after a jump, so a branch that was jumped away from is entered
// again once the branches above it are gone. Calls into a branch are bracketed by BeginCall and
// EndCall because its scripts can drop that very branch from the stack.
void DialogDialogInstance::Enter() {
    if (const Ptr<DialogBranchInstance> top = GetTopBranchInstance()) {
        StartBGChore();
        mBranchDeletes.BeginCall();
        top->Enter();
        mBranchDeletes.EndCall();
        return;
    }
    Finish();
}

void DialogDialogInstance::SelectChoice(int32_t index) {
    if (const Ptr<DialogBranchInstance> top = GetTopBranchInstance()) {
        mBranchDeletes.BeginCall();
        top->SelectChoice(index);
        mBranchDeletes.EndCall();
    }
}


void DialogDialogInstance::Update() {
    const Ptr<DialogBranchInstance> top = GetTopBranchInstance();
    if (!top)
        return;
    mBranchDeletes.BeginCall();
    top->Update();
    // Result and state are copied out before EndCall, because a branch dropped during its own
    // update has been handed to mBranchDeletes and must not be read later.
    const int32_t result = top->GetExitResult();
    const int32_t state = top->GetState();
    // Scripts run by the update may have reset the stack.
    const int32_t count = mBranchStack.GetSize();
    const bool bStillTop = count > 0 && mBranchStack[count - 1].Get() == top.Get();
    mBranchDeletes.EndCall();
    // If the stack was changed meanwhile, the result belongs to a branch that is no longer on top;
    // acting on it would pop or finish the wrong one.
    if (!bStillTop || DialogManager::IsRunDestroyed(mInstanceID))
        return;
    // The exit result outranks the state: a nonzero result pops the branch even if a jump was also
    // asked for.
    if (result == DialogItem::kExitTriggerEndsDialog) {
        Finish();
    } else if (result != 0 || state == DialogBranchInstance::eState_Finished) {
        PopBranch();
    } else if (state == DialogBranchInstance::eState_Jump) {
        const String target = top->GetJumpTarget();
        const Ptr<DialogBranch> branch = mpElement ? mpElement->FindBranchByName(target) : Ptr<DialogBranch>();
        if (!branch) {
            InstanceReport("Jump to missing branch \"%s\"", target.c_str());
            PopBranch();
            return;
        }
        // The branch jumped from stays on the stack beneath the target. With A on the stack, a
        // jump to B gives A, B; when B finishes, PopBranch drops it and enters A again.
        top->ReleaseBGChoreForJump();
        PushBranch(branch);
        Enter();
    }
}

// The instance itself lives on. DialogInstance::Update sees IsDone after the step, then deletes
// the dialogs and ends the run.
void DialogDialogInstance::Finish() {
    ReleaseBGChore();
    ClearBranchStack();
    mbDone = true;
}

void DialogDialogInstance::ClearBranchStack() {
    while (mBranchStack.GetSize() > 0)
        DropTop();
}

DialogDialogInstance::~DialogDialogInstance() {
    ReleaseBGChore();
    ClearBranchStack();
    ReleaseState();
}

int32_t DialogDialogInstance::GetBranchPriority() const {
    // At priority -998 the first branch gets -998 + 20 * 1 = -978 and the second -958. The sum is
    // done unsigned so that an extreme priority wraps instead of overflowing a signed integer.
    return int32_t(uint32_t(mPriority) + uint32_t(kBranchPriorityStep) * uint32_t(mBranchStack.GetSize()));
}

Ptr<DialogBranchInstance> DialogDialogInstance::GetTopBranchInstance() const {
    const int32_t count = mBranchStack.GetSize();
    return count > 0 ? mBranchStack[count - 1] : Ptr<DialogBranchInstance>();
}

void DialogDialogInstance::EndCurrentItem() {
    const Ptr<DialogBranchInstance> branch = GetCurrentBranchInstance();
    if (!branch)
        return;
    if (DialogItemInstance* const item = branch->GetCurrentItemInstance())
        item->RequestEnd(true);
}

DialogBranchInstance* DialogDialogInstance::PushBranch() {
    PushEmptySlot();
    const int32_t count = mBranchStack.GetSize();
    if (count == 0)
        return nullptr;
    // The slot already exists at this point because GetBranchPriority counts it; making the
    // instance before the push would give a priority 20 too low.
    DialogBranchInstance* const branch = new (std::nothrow) DialogBranchInstance(GetBranchPriority());
    mBranchStack[count - 1] = branch;
    return branch;
}

DialogBranchInstance* DialogDialogInstance::PushBranch(const Ptr<DialogBranch>& branch) {
    PushEmptySlot();
    const int32_t count = mBranchStack.GetSize();
    if (count == 0)
        return nullptr;
    DialogBranchInstance* const instance = new (std::nothrow) DialogBranchInstance(branch, mInstanceID, GetBranchPriority());
    mBranchStack[count - 1] = instance;
    return instance;
}

void DialogDialogInstance::PushEmptySlot() {
    mBranchStack.PushBack(Ptr<DialogBranchInstance>());
}

void DialogDialogInstance::PopBranch() {
    DropTop();
    if (mBranchStack.GetSize() > 0)
        Enter();
    else
        Finish();
}

// The slot goes before the instance is given up, so code that runs during the deletion finds a
// stack without it. Deletion goes through mBranchDeletes since the branch may be the one whose
// call is still in progress.
void DialogDialogInstance::DropTop() {
    const int32_t count = mBranchStack.GetSize();
    if (count == 0)
        return;
    DialogBranchInstance* const branch = mBranchStack[count - 1].Get();
    mBranchStack.RemoveElement(count - 1);
    mBranchDeletes.Delete(branch);
}

// The id is -1 until SetID. Dialog and item instances copy the id when they are made and find the
// run by it, so SetID has to come before anything is started.
DialogInstance::DialogInstance(const Handle<DialogResource>& resource) : mhResource(resource), mID(-1) {
    if (HandleObjectInfo* const info = mhResource.GetHandleObjectInfo())
        info->ModifyLockCount(1);
}

DialogInstance::~DialogInstance() {
    // Whoever waits on a run deleted without ending goes on at the next
    // script update, not while the run is torn down.
    if (!mbFinished && !mEndCallbacks.IsEmpty()) {
        const ScriptManager::DeferredResumes deferred;
        int32_t id = mID;
        mEndCallbacks.Call(&id, GetMetaClassDescription<int32_t>());
    }
    // The palette idles started on the run's behalf end with it.
    ActingPaletteClass::PaletteClassStatus::StopStatusesOfDialog(mID);
    // Chores stop first. The dialogs deleted next still release their holds, which does nothing
    // for a chore already gone from the map. The resource lock is given back last because the
    // instances refer to elements of that resource.
    StopAllBGChores();
    DeleteDialogInstances();
    delete mpSoloItem;
    mpSoloItem = nullptr;
    if (HandleObjectInfo* const info = mhResource.GetHandleObjectInfo())
        info->ModifyLockCount(-1);
}

// During the callbacks IsFinished is still false and the active dialog still set; both change
// afterwards. The finished flag also keeps the destructor from calling the callbacks again.
void DialogInstance::End() {
    const DialogManager::RunCallScope call;
    int32_t id = mID;
    mEndCallbacks.Call(&id, GetMetaClassDescription<int32_t>());
    mbFinished = true;
    mActiveDialog.clear();
    mpActiveDialog = nullptr;
}

void DialogInstance::StartDialog(const String& dialog, const String& branch) {
    const DialogManager::RunCallScope call;
    // A run plays either a solo item or dialogs, never a mix; RunItem makes the opposite check.
    if (mpSoloItem) {
        InstanceReport("StartDialog: run plays a solo item, not \"%s\"", dialog.c_str());
        return;
    }
    DialogResource* const resource = mhResource.IsEmpty() ? nullptr : mhResource.Get();
    if (!resource) {
        End();
        return;
    }
    const Ptr<DialogDialog> found = resource->FindDialogByName(dialog);
    if (!found) {
        InstanceReport("Error, unable to find dialog \"%s\"", dialog.c_str());
        End();
        return;
    }
    mActiveDialog = dialog;
    RefreshActive();
    // An instance the run already has is reused with its stack as it is, and `branch` is then
    // ignored. So SetActiveBranch("d", "b") followed by StartDialog("d", "") enters b, not the
    // start branch.
    DialogDialogInstance* const instance = mpActiveDialog ? mpActiveDialog : CreateDialogInstance(dialog, branch);
    if (!instance) {
        End();
        return;
    }
    instance->Enter();
}

DialogDialogInstance* DialogInstance::CreateDialogInstance(const String& dialog, const String& startBranch) {
    DialogResource* const resource = mhResource.IsEmpty() ? nullptr : mhResource.Get();
    const Ptr<DialogDialog> found = resource ? resource->FindDialogByName(dialog) : Ptr<DialogDialog>();
    if (!found)
        return nullptr;
    DialogDialogInstance* const instance =
        new (std::nothrow) DialogDialogInstance(found, mID, DialogDialogInstance::kDialogPriority, startBranch);
    if (!instance)
        return nullptr;
    // An earlier instance under the same name is deleted and replaced. It may have been the active
    // one, so the cached pointer has to be refreshed right after.
    DialogDialogInstance*& slot = mDialogInstances[dialog];
    delete slot;
    slot = instance;
    RefreshActive();
    return instance;
}

// Compares the elements' names rather than the map keys, which keep the spelling the caller used.
// Instances made by GetDialogInstance have no element and are passed over.
DialogDialogInstance* DialogInstance::FindDialogInstanceByName(const String& dialog) const {
    for (const auto& [name, instance] : mDialogInstances)
        if (instance && instance->GetElement() && instance->GetElement()->mName.EqualsLowerCase(dialog))
            return instance;
    return nullptr;
}

void DialogInstance::SetActiveBranch(const String& dialog, const String& branch) {
    DialogResource* const resource = mhResource.IsEmpty() ? nullptr : mhResource.Get();
    const Ptr<DialogDialog> found = resource ? resource->FindDialogByName(dialog) : Ptr<DialogDialog>();
    if (!found) {
        InstanceReport("SetActiveBranch could not find dialog \"%s\"", dialog.c_str());
        return;
    }
    // Checked before anything is touched, so a wrong branch name leaves the dialog's present stack
    // alone.
    if (!found->FindBranchByName(branch)) {
        if (ConsoleBase* const console = ConsoleBase::GetConsole()) {
            console->SetStatus(0, "Dialog System");
            console->Printf("SetActiveBranch could not find branch \"%s\" in dialog \"%s\"\n", branch.c_str(),
                            dialog.c_str());
        }
        return;
    }
    DialogDialogInstance* instance = FindDialogInstanceByName(dialog);
    // The new instance begins at its default start branch, which JumpToBranch then replaces.
    if (!instance)
        instance = CreateDialogInstance(dialog, String());
    if (instance)
        instance->JumpToBranch(branch);
}

void DialogInstance::RunItem(const String& item) {
    const DialogManager::RunCallScope call;
    // Any entry in the map blocks a solo item, even a dialog that was only prepared by
    // SetActiveBranch and never entered.
    if (!mDialogInstances.empty()) {
        InstanceReport("RunItem: run plays dialogs, not \"%s\"", item.c_str());
        return;
    }
    DialogResource* const resource = mhResource.IsEmpty() ? nullptr : mhResource.Get();
    const Ptr<DialogItem> found = resource ? resource->FindSoloItemByName(item, true) : Ptr<DialogItem>();
    if (!found) {
        End();
        return;
    }
    SetSoloItem(new (std::nothrow) DialogItemInstance(found, mID, DialogDialogInstance::kDialogPriority));
    if (!mpSoloItem) {
        End();
        return;
    }
    mpSoloItem->Execute();
}

void DialogInstance::Update() {
    // mID and the members are read again after scripts have run, so this object must outlast a
    // destroy request made during the step.
    const DialogManager::RunCallScope call;
    if (DialogDialogInstance* const active = FindActive()) {
        active->Update();
        if (DialogManager::IsRunDestroyed(mID))
            return;
        // Looked up again: the update may have deleted it through End.
        if (DialogDialogInstance* const after = FindActive(); after == active && active->IsDone()) {
            DeleteDialogInstances();
            End();
        }
    }
    if (mpSoloItem) {
        mpSoloItem->Update();
        // The pointer is tested again because the item's update can replace or clear the solo item
        // through SetSoloItem.
        if (mpSoloItem && mpSoloItem->IsFinished() && !DialogManager::IsRunDestroyed(mID)) {
            SetSoloItem(nullptr);
            End();
        }
    }
}

void DialogInstance::DeleteDialogInstances() {
    // The map is moved to a local before anything is deleted, so code reached from the destructors
    // sees no dialogs and no active one, and can't delete an instance twice.
    Map<String, DialogDialogInstance*> dialogs = std::move(mDialogInstances);
    mDialogInstances.clear();
    mpActiveDialog = nullptr;
    for (auto& [name, dialog] : dialogs)
        delete dialog;
}

bool DialogInstance::IsBGChorePlaying(Symbol chore) const { return mBGChores.find(chore) != mBGChores.end(); }

// The first hold makes the controller and starts it; later ones just change its priority. Held at
// -998 by a dialog and then at -978 by a branch, the chore plays at -978 until one hold is
// released, then at -998 again.
void DialogInstance::PlayBGChore(Symbol chore, int32_t priority) {
    auto found = mBGChores.find(chore);
    if (found == mBGChores.end()) {
        found = mBGChores.emplace(chore, BGChoreState()).first;
        const Handle<Chore> handle(chore);
        const float fade = HasChoreFlag(handle, Chore::eFlag_BackgroundFade) ? kBGChoreFadeSeconds : 0.0f;
        // The lines the chore starts belong to this run.
        VoiceLinePlayback::SetStartingLegacyDialog(mID);
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        found->second.mChorePBC = controller;
        if (controller) {
            Chore::InstanceParams params;
            params.mPriority = priority;
            params.mpController = controller.Get();
            params.mpAgentRemap = &DialogManager::GetChoreAgentRemap();
            Chore::CreateInstance(handle, params);
            controller->SetLooping(HasChoreFlag(handle, Chore::kFlag_BackgroundLoop));
        }
        // Has to be reset on every path, even when no controller was made, or lines started later
        // would be credited to this run.
        VoiceLinePlayback::SetStartingLegacyDialog(-1);
        if (controller) {
            if (fade > 0.0f)
                controller->FadeIn(fade, 0);
            else
                controller->Play();
        }
    } else if (found->second.mChorePBC) {
        found->second.mChorePBC->SetPriority(priority);
    }
    // The hold is recorded even if no controller could be made, so each StopBGChore still has an
    // entry to remove.
    found->second.mPriorityStack.push_back(priority);
}

void DialogInstance::StopBGChore(Symbol chore) {
    const auto found = mBGChores.find(chore);
    if (found == mBGChores.end())
        return;
    BGChoreState& state = found->second;
    // Takes off the newest priority, whichever holder is calling; holds are counted, not
    // identified.
    if (!state.mPriorityStack.empty())
        state.mPriorityStack.pop_back();
    if (!state.mPriorityStack.empty()) {
        if (state.mChorePBC)
            state.mChorePBC->SetPriority(state.mPriorityStack.back());
        return;
    }
    if (state.mChorePBC) {
        if (HasChoreFlag(Handle<Chore>(chore), Chore::eFlag_BackgroundFade))
            state.mChorePBC->FadeOut(kBGChoreFadeSeconds, 0);
        else
            state.mChorePBC->Kill();
    }
    // `state` refers into this entry, so it must not be used after the erase.
    mBGChores.erase(found);
}

void DialogInstance::StopAllBGChores() {
    while (!mBGChores.empty()) {
        // The symbol is copied because the last release erases the entry and would invalidate an
        // iterator kept here.
        const Symbol chore = mBGChores.begin()->first;
        if (ConsoleBase* const console = ConsoleBase::GetConsole()) {
            console->SetStatus(2, "Dialog System");
            console->Printf("Stopping background chore %s\n", chore.AsCrcText());
        }
        // Every hold goes: a chore held twice must not play on unowned.
        while (IsBGChorePlaying(chore))
            StopBGChore(chore);
    }
}

PlaybackController* DialogInstance::GetBGChoreController(Symbol chore) const {
    const auto found = mBGChores.find(chore);
    return found == mBGChores.end() ? nullptr : found->second.mChorePBC.Get();
}

int32_t DialogInstance::GetBGChoreHolds(Symbol chore) const {
    const auto found = mBGChores.find(chore);
    return found == mBGChores.end() ? 0 : int32_t(found->second.mPriorityStack.size());
}

int32_t DialogInstance::GetConstructingDialogID() { return VoiceLinePlayback::GetStartingLegacyDialog(); }

// The instance has no element and an empty stack, so the caller has to push branches itself. If it
// can't be made, a null entry stays in the map and the next call tries again.
DialogDialogInstance* DialogInstance::GetDialogInstance(const String& name) {
    DialogDialogInstance*& dialog = mDialogInstances[name];
    if (!dialog)
        dialog = new (std::nothrow) DialogDialogInstance(DialogDialogInstance::kDialogPriority);
    DialogDialogInstance* const made = dialog;
    RefreshActive();
    return made;
}

void DialogInstance::SetActiveDialog(const String& name) {
    mActiveDialog = name;
    RefreshActive();
}

void DialogInstance::SetSoloItem(DialogItemInstance* item) {
    // Setting the item that is already in place must not delete it.
    if (item != mpSoloItem)
        delete mpSoloItem;
    mpSoloItem = item;
}

// mpActiveDialog caches this lookup, so whatever adds or replaces a map entry or changes the name
// has to call this. A name with no instance gives null.
void DialogInstance::RefreshActive() {
    const auto found = mDialogInstances.find(mActiveDialog);
    mpActiveDialog = found == mDialogInstances.end() ? nullptr : found->second;
}

DialogBranchInstance* DialogInstance::GetActiveBranchInstance() const {
    DialogDialogInstance* const dialog = FindActive();
    return dialog ? dialog->GetTopBranchInstance().Get() : nullptr;
}

DialogItemInstance* DialogInstance::GetActiveItemInstance() const {
    if (mpSoloItem)
        return mpSoloItem;
    DialogBranchInstance* const branch = GetActiveBranchInstance();
    return branch ? branch->GetCurrentItemInstance() : nullptr;
}

void DialogInstance::EndActiveExchange() {
    const DialogManager::RunCallScope call;
    if (DialogItemInstance* const item = GetActiveItemInstance())
        item->EndExchange(true);
}

void DialogInstance::EndCurrentItem() { EndActiveExchange(); }

void DialogInstance::NotifyNewChoice() { DialogUI::FireCallbacks(DialogUI::kNewChoice, mID); }

// Like the getters below, this asks the active dialog's top branch and ignores a solo item, so a
// solo run reports 0 choices.
int32_t DialogInstance::GetNumChoices() const {
    DialogBranchInstance* const branch = GetActiveBranchInstance();
    return branch ? branch->GetNumChoices() : 0;
}

String DialogInstance::GetChoiceDisplayText(int32_t index) {
    DialogBranchInstance* const branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceDisplayText(index) : String();
}

String DialogInstance::GetChoiceFirstLine(int32_t index) {
    DialogBranchInstance* const branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceFirstLine(index) : String();
}

String DialogInstance::GetChoiceName(int32_t index) {
    DialogBranchInstance* const branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceName(index) : String();
}

Handle<K3Texture> DialogInstance::GetChoiceTexture(int32_t index) {
    DialogBranchInstance* const branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceTexture(index) : Handle<K3Texture>();
}

Symbol DialogInstance::GetChoiceUserData(int32_t index) {
    DialogBranchInstance* const branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceUserData(index) : Symbol();
}

// Goes through the dialog instance rather than straight to the branch, so the call is bracketed by
// its BeginCall and EndCall.
void DialogInstance::SelectChoice(int32_t index) {
    const DialogManager::RunCallScope call;
    if (DialogDialogInstance* const dialog = FindActive())
        dialog->SelectChoice(index);
}
