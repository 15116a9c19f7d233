/*
 * Runs one branch as a small state machine. Enter plays an enter item or fills mChoices; Update
 * advances the playing item and, once it finishes, turns its exit trigger or link into an exit, a
 * jump or another Enter; Exit plays an exit item if one is due and otherwise finishes the branch.
 * mState, mExitResult and mJumpTarget hold the outcome. Scripts may replace the playing item from
 * inside its own calls, so those calls are bracketed on mItemDeletes.
 */
#include "GameEngine/dialog/legacy/DialogBranchInstance.h"

#include "GameEngine/dialog/legacy/DialogBranchChoice.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogItemInstance.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EngineProcess.h"

#include <algorithm>
#include <new>

namespace {

void RunScriptText(const String& script) {
    if (!script.empty())
        ScriptManager::ExecuteText(script);
}

// Whether an item may be offered, asked of its own run-time state.
bool IsItemOffered(const Ptr<DialogItem>& item) { return item && item->IsVisible(); }

// An id without an item still adds a default, invisible view. That keeps view i matched to list
// entry i, which the callers need when they turn a chosen index back into an item.
std::vector<DialogBranchItemView> ViewsOf(const DialogBranch& branch, const DArray<int32_t>& list) {
    std::vector<DialogBranchItemView> views;
    views.reserve(size_t(list.GetSize()));
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const Ptr<DialogItem> item = branch.GetItemAt(list, i);
        DialogBranchItemView view;
        if (item) {
            view.mbVisible = IsItemOffered(item);
            view.mbFallbackModeOn = item->mbFallbackModeOn;
            view.mFallbackInput = item->mFallbackInput;
        }
        views.push_back(view);
    }
    return views;
}

} // namespace

// The current item is deleted directly, not through mItemDeletes; instances still retired there
// are freed later by that member's own destructor.
DialogBranchInstance::~DialogBranchInstance() {
    ReleaseBGChore();
    ClearChoices();
    delete mpItemInstance;
    mpItemInstance = nullptr;
    ReleaseState();
}

void DialogBranchInstance::DeleteItemInstance() {
    DialogItemInstance* const item = mpItemInstance;
    // Cleared before the delete, so nothing reached from the item's destruction finds it as the
    // current item.
    mpItemInstance = nullptr;
    mItemDeletes.Delete(item);
}

DialogItemInstance* DialogBranchInstance::StartItem(int32_t dialogInstanceID) {
    DeleteItemInstance();
    mpItemInstance = new (std::nothrow) DialogItemInstance(GetItemPriority(), dialogInstanceID);
    return mpItemInstance;
}

DialogBranchItemLists DialogBranchInstance::MakeLists() {
    DialogBranchItemLists lists;
    // Empty lists make each chooser return no item, so ChooseExitItem does not go on to
    // dereference a null mpElement.
    if (!mpElement)
        return lists;
    lists.mEnterItems = ViewsOf(*mpElement, mpElement->mEnterItems);
    lists.mItems = ViewsOf(*mpElement, mpElement->mItems);
    lists.mExitItems = ViewsOf(*mpElement, mpElement->mExitItems);
    lists.mbFirstEnterItemAlways = DialogManager::HasBehaviorFlag(DialogManager::eDialogBehavior_BCEnterItem);
    if (const char* const game = EngineProcess::GetGameName())
        lists.mGameName = String(game);
    return lists;
}

Ptr<DialogItem> DialogBranchInstance::ChooseExitItem() {
    const int32_t index = DialogBranchChoice::ChooseExitItem(MakeLists());
    return index < 0 ? Ptr<DialogItem>() : mpElement->GetItemAt(mpElement->mExitItems, index);
}

void DialogBranchInstance::Enter() {
    mState = eState_Running;
    if (!mpElement) {
        Exit();
        return;
    }
    StartBGChore();
    // Update calls Enter again after items finish, so the flag limits this reset to the first
    // entry; otherwise an item would lose its place among its exchanges each time. The temporary
    // instance exists only to reach ResetCurrentExchange.
    if (!mbItemsReset) {
        for (const DArray<int32_t>* list : {&mpElement->mItems, &mpElement->mEnterItems, &mpElement->mExitItems})
            for (int32_t i = 0; i < list->GetSize(); ++i) {
                const Ptr<DialogItem> item = mpElement->GetItemAt(*list, i);
                if (item && item->mbResetCurExchangeOnBranchReEntry)
                    DialogItemInstance(item, mInstanceID, GetItemPriority()).ResetCurrentExchange();
            }
        mbItemsReset = true;
    }
    if (!mbEntered) {
        // Set before the callbacks and the script, so an Enter made from within them does not run
        // them again. Both come before MakeLists, so the visibility asked there already reflects
        // what the script did.
        mbEntered = true;
        DialogUI::FireCallbacks(DialogUI::kBranchBegin, mInstanceID);
        RunScriptText(mpElement->mEnterScript);
        // Destroyed by them, the run offers and plays nothing more.
        if (DialogManager::IsRunDestroyed(mInstanceID))
            return;
    }
    // Item visibility is asked once per entry: asking may move an item on
    // to its next playable exchange.
    const DialogBranchItemLists lists = MakeLists();
    const int32_t enterIndex = DialogBranchChoice::ChooseEnterItem(lists);
    const Ptr<DialogItem> enterItem =
        enterIndex < 0 ? Ptr<DialogItem>() : mpElement->GetItemAt(mpElement->mEnterItems, enterIndex);
    // mbChoicePhase becomes true once an enter item has finished. A typical run is therefore Enter
    // playing the enter item, Update noting its end, and a second Enter going straight to the
    // choices.
    if (!mbChoicePhase && enterItem) {
        mRunMode = eRun_EnterItem;
        RunItem(enterItem);
        return;
    }
    mbChoicePhase = true;
    ClearChoices();
    for (const int32_t index : DialogBranchChoice::ChooseChoices(lists))
        if (const Ptr<DialogItem> item = mpElement->GetItemAt(mpElement->mItems, index))
            mChoices.PushBack(item);
    if (mChoices.GetSize() > 0) {
        if (DialogInstance* const owner = DialogManager::FindInstance(mInstanceID))
            owner->NotifyNewChoice();
        return;
    }
    Exit();
}

// With an exit item due, this runs twice: the first call starts the item and leaves the state
// running, then Update sets mbExitItemDone and calls again, which runs the script and finishes.
void DialogBranchInstance::Exit() {
    const Ptr<DialogItem> exitItem = mbExitItemDone || !mpElement ? Ptr<DialogItem>() : ChooseExitItem();
    if (!exitItem) {
        if (!mbExitScriptRun) {
            // Marked before the script runs, so an Exit called from the script cannot start it a
            // second time.
            mbExitScriptRun = true;
            if (mpElement)
                RunScriptText(mpElement->mExitScript);
        }
        DialogUI::FireCallbacks(DialogUI::kBranchEnd, mInstanceID);
        ReleaseBGChore();
        mExitResult = mPendingExitTrigger;
        mState = eState_Finished;
        return;
    }
    mRunMode = eRun_ExitItem;
    RunItem(exitItem);
}

void DialogBranchInstance::RunItem(const Ptr<DialogItem>& item) {
    DeleteItemInstance();
    if (!item)
        return;
    DialogItemInstance* const instance =
        new (std::nothrow) DialogItemInstance(item, mInstanceID, GetItemPriority());
    // Stored before Execute, so a script run by the item sees it as current and can replace it.
    // BeginCall then keeps a replaced instance allocated until Execute has returned.
    mpItemInstance = instance;
    if (!instance)
        return;
    mItemDeletes.BeginCall();
    instance->Execute();
    mItemDeletes.EndCall();
}

void DialogBranchInstance::SelectChoice(int32_t index) {
    const Ptr<DialogItem> item = GetChoice(index);
    if (!item)
        return;
    RunItem(item);
    // RunItem leaves the mode to its callers. Update reads it when the item ends, and a choice
    // changes neither mbChoicePhase nor mbExitItemDone, so choices can be offered again.
    mRunMode = eRun_Choice;
}

void DialogBranchInstance::Update() {
    // With nothing playing, a pending request becomes the jump at once; without a request the
    // branch just waits for a selection.
    if (!mpItemInstance) {
        if (!mJumpRequest.empty()) {
            mJumpTarget = mJumpRequest;
            mState = eState_Jump;
            ClearChoices();
            mJumpRequest.clear();
        }
        return;
    }
    DialogItemInstance* const playing = mpItemInstance;
    mItemDeletes.BeginCall();
    playing->Update();
    String link;
    // The item's update may have put another instance in mpItemInstance. The comparison keeps the
    // old one's end from being taken for the new one's, and the old one stays allocated until
    // EndCall.
    const bool bFinished = mpItemInstance == playing && playing->IsFinished(link);
    mItemDeletes.EndCall();
    if (!bFinished)
        return;
    // A requested jump overrides the item's own link.
    if (!mJumpRequest.empty()) {
        link = mJumpRequest;
        mJumpRequest.clear();
    }
    const DialogItem* const item = mpItemInstance->GetElement();
    // The stronger trigger wins: 1 on the item and 2 on its exchange give 2, which leaves the
    // dialog. Both are read before DeleteItemInstance frees the instance.
    mPendingExitTrigger = std::max(item ? item->mExitTrigger : 0, mpItemInstance->GetExchangeExitTrigger());
    mJumpTarget = link;
    mState = eState_Running;
    DeleteItemInstance();
    ClearChoices();
    if (mRunMode == eRun_EnterItem)
        mbChoicePhase = true;
    else if (mRunMode == eRun_ExitItem)
        mbExitItemDone = true;

    // The order sets the precedence. An exit trigger beats a link, so trigger 1 with a link leaves
    // the branch without entering the jump state; a link in turn beats finishing after the exit
    // item.
    if (mPendingExitTrigger != 0)
        Exit();
    else if (!link.empty())
        mState = eState_Jump;
    else if (mbExitItemDone)
        Exit();

    // Exit may just have started an exit item, and the mpItemInstance test keeps Enter from
    // replacing it. If the owning dialog has finished meanwhile, the branch leaves with the
    // trigger that ends the dialog instead of offering more.
    if (mState == eState_Running && !mpItemInstance) {
        const DialogInstance* const owner = DialogManager::FindInstance(mInstanceID);
        if (owner && owner->IsFinished()) {
            mPendingExitTrigger = DialogItem::kExitTriggerEndsDialog;
            Exit();
        } else {
            Enter();
        }
    }
}

Ptr<DialogItem> DialogBranchInstance::GetChoice(int32_t index) const {
    return index >= 0 && index < mChoices.GetSize() ? mChoices[index] : Ptr<DialogItem>();
}

String DialogBranchInstance::GetChoiceDisplayText(int32_t index) {
    const Ptr<DialogItem> item = GetChoice(index);
    // A temporary instance answers the query, so the item that is playing is not disturbed.
    return item ? DialogItemInstance(item, mInstanceID, GetItemPriority()).GetDisplayText() : String();
}

String DialogBranchInstance::GetChoiceFirstLine(int32_t index) {
    const Ptr<DialogItem> item = GetChoice(index);
    return item ? DialogItemInstance(item, mInstanceID, GetItemPriority()).GetFirstLineText() : String();
}

String DialogBranchInstance::GetChoiceName(int32_t index) {
    const Ptr<DialogItem> item = GetChoice(index);
    return item ? item->mName : String();
}

Handle<K3Texture> DialogBranchInstance::GetChoiceTexture(int32_t index) {
    const Ptr<DialogItem> item = GetChoice(index);
    return item ? DialogItemInstance(item, mInstanceID, GetItemPriority()).GetTexture()
                : Handle<K3Texture>();
}

Symbol DialogBranchInstance::GetChoiceUserData(int32_t index) {
    const Ptr<DialogItem> item = GetChoice(index);
    return item ? item->mUserData : Symbol();
}

void DialogBranchInstance::ReleaseBGChoreForJump() {
    if (mpElement && !mpElement->mPersistBGChore && mbHoldsBGChore) {
        ReleaseBGChore();
        mbBGChoreStarted = false;
    }
}

void DialogBranchInstance::Suspend() {
    // The flag pairs the calls: a second Suspend releases nothing more, and a Resume without a
    // Suspend does not start the chore.
    if (mbSuspended)
        return;
    mbSuspended = true;
    ReleaseBGChore();
    mbBGChoreStarted = false;
}

void DialogBranchInstance::Resume() {
    if (!mbSuspended)
        return;
    StartBGChore();
    mbSuspended = false;
}
