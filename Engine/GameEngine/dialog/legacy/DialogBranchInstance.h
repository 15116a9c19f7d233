#pragma once

// One entered branch of a legacy dialog, on its dialog instance's stack.
// Entering it runs its enter script once and plays an enter item, or
// offers its items as choices and waits for one to be selected; the played
// item's exit trigger or branch link decides what follows. Leaving plays an
// exit item, runs the exit script and leaves a result for the dialog
// instance: finished, or a jump to another branch. Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DialogBaseInstance.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDeferredDeletes.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class DialogItemInstance;
class K3Texture;
struct DialogBranchItemLists;

class DialogBranchInstance final : public DialogBaseInstance<DialogBranch> {
public:
    // An item's priority above its branch's.
    static constexpr int32_t kItemPriorityStep = 10;

    enum State : int32_t { eState_Running = 0, eState_Finished = 1, eState_Jump = 2 };
    // How the current item was started.
    enum RunMode : int32_t { eRun_EnterItem = 0, eRun_Choice = 1, eRun_ExitItem = 2 };

    explicit DialogBranchInstance(int32_t priority) : DialogBaseInstance(priority) {}
    DialogBranchInstance(const Ptr<DialogBranch>& branch, int32_t ownerID, int32_t priority)
        : DialogBaseInstance(branch, ownerID, priority) {}
    ~DialogBranchInstance() override;
    DialogBranchInstance(const DialogBranchInstance&) = delete;
    DialogBranchInstance& operator=(const DialogBranchInstance&) = delete;

    void Enter();
    void Update();
    void Exit();
    // Plays the item at the branch's priority + 10; the previous item
    // instance is deleted.
    void RunItem(const Ptr<DialogItem>& item);
    // Plays the choice at that index (from 0); others are ignored.
    void SelectChoice(int32_t index);
    void ClearChoices() { mChoices.Truncate(0); }

    int32_t GetNumChoices() const { return mChoices.GetSize(); }
    // Empty for an index outside the choices.
    String GetChoiceDisplayText(int32_t index);
    String GetChoiceFirstLine(int32_t index);
    String GetChoiceName(int32_t index);
    Handle<K3Texture> GetChoiceTexture(int32_t index);
    Symbol GetChoiceUserData(int32_t index);
    Ptr<DialogItem> GetChoice(int32_t index) const;

    // Null while no item runs.
    DialogItemInstance* GetCurrentItemInstance() const { return mpItemInstance; }
    // A branch to jump to: it replaces the link of the item playing, or
    // turns into a jump at the next update while choices are offered.
    void SetJumpRequest(const String& branch) { mJumpRequest = branch; }
    const String& GetJumpRequest() const { return mJumpRequest; }
    int32_t GetState() const { return mState; }
    // 0 none, 1 leave the branch, 2 leave the dialog.
    int32_t GetExitResult() const { return mExitResult; }
    const String& GetJumpTarget() const { return mJumpTarget; }
    int32_t GetRunMode() const { return mRunMode; }

    // Lets the chore go before a jump unless the branch keeps it across
    // jumps.
    void ReleaseBGChoreForJump();
    // Suspended, the chore is let go; resumed, it is taken again.
    void Suspend() override;
    void Resume() override;

    // Starts a new item without an element at the branch's priority + 10;
    // the previous item is deleted.
    DialogItemInstance* StartItem(int32_t dialogInstanceID);

private:
    // The branch's priority + 10, capped at the top of the range.
    int32_t GetItemPriority() const { return SaturatingAdd(mPriority, kItemPriorityStep); }
    DialogBranchItemLists MakeLists();
    Ptr<DialogItem> ChooseExitItem();
    void DeleteItemInstance();

    bool mbItemsReset = false;
    bool mbEntered = false;
    bool mbExitScriptRun = false;
    bool mbChoicePhase = false;
    bool mbExitItemDone = false;
    int32_t mState = eState_Running;
    int32_t mPendingExitTrigger = 0;
    int32_t mExitResult = 0;
    String mJumpTarget;
    int32_t mRunMode = eRun_EnterItem;
    DialogItemInstance* mpItemInstance = nullptr;   // owned
    DCArray<Ptr<DialogItem>> mChoices;
    String mJumpRequest;
    DialogDeferredDeletes<DialogItemInstance> mItemDeletes;
};

// The stack owns its branch instances; a Ptr to one is a plain view.
inline void PtrModifyRefCount(DialogBranchInstance* branch, int32_t delta) { IgnoreRefCountChange(branch, delta); }
