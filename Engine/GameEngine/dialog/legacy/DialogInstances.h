#pragma once

// The run-time instances of a running legacy dialog: one per dialog played
// (DialogDialogInstance), one per branch entered (DialogBranchInstance), one
// per item playing (DialogItemInstance). A dialog instance keeps the
// branches it entered as a stack: where it began at the bottom, each branch
// jumped to above the one it was entered from, the current branch on top.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DialogBaseInstance.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogBranchInstance.h"
#include "GameEngine/dialog/legacy/DialogDeferredDeletes.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogItemInstance.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"

#include <map>
#include <vector>

#include <cstdint>

class DialogResource;
class K3Texture;
class PropertySet;

// One dialog being played and the stack of branches it entered.
class DialogDialogInstance final : public DialogBaseInstance<DialogDialog> {
public:
    // A branch's priority above the one beneath it.
    static constexpr int32_t kBranchPriorityStep = 20;
    // The priority a dialog instance gives each dialog it plays.
    static constexpr int32_t kDialogPriority = -998;

    explicit DialogDialogInstance(int32_t priority = kDialogPriority) : DialogBaseInstance(priority) {}
    // Pushes the start branch: the named one, or "start" for an empty name;
    // the stack stays empty when the dialog has no such branch.
    DialogDialogInstance(const Ptr<DialogDialog>& dialog, int32_t ownerID, int32_t priority, const String& startBranch);
    ~DialogDialogInstance() override;
    DialogDialogInstance(const DialogDialogInstance&) = delete;
    DialogDialogInstance& operator=(const DialogDialogInstance&) = delete;

    // The priority of a branch placed on top: the priority + 20 per element,
    // the new branch's slot counted (it is pushed before asking).
    int32_t GetBranchPriority() const;
    int32_t GetNextBranchPriority() const { return GetBranchPriority(); }
    // The top of the stack; null for an empty stack or a null top slot. The
    // stack keeps ownership.
    Ptr<DialogBranchInstance> GetTopBranchInstance() const;
    Ptr<DialogBranchInstance> GetCurrentBranchInstance() const { return GetTopBranchInstance(); }
    // Ends the exchange of the top branch's item; nothing when there is no
    // top branch or it plays no item. Nothing is popped.
    void EndCurrentItem();

    // Pushes a slot, then makes a branch instance for it at the priority
    // that slot gives; the slot stays null when none can be made.
    DialogBranchInstance* PushBranch();
    // The same for a branch of the dialog, owned by the run of that id.
    DialogBranchInstance* PushBranch(const Ptr<DialogBranch>& branch);
    // Pushes a slot that stays null.
    void PushEmptySlot();
    // Deletes the top branch instance and pops it, then enters the branch
    // beneath; with none left the dialog finishes.
    void PopBranch();
    // Deletes every branch instance and empties the stack.
    void ClearBranchStack();
    int32_t GetBranchCount() const { return mBranchStack.GetSize(); }

    // Starts the dialog's background chore and enters the top branch; with
    // no branch to enter the dialog finishes.
    void Enter();
    // Steps the top branch and acts on how it ended: leaving the dialog
    // finishes it, leaving the branch pops it, a jump stacks the target on
    // top (a missing target pops instead).
    void Update();
    // Lets the chore go, clears the stack and marks the dialog done.
    void Finish();
    bool IsDone() const { return mbDone; }
    // Suspended, the chore is let go (and the branches are suspended, bottom
    // first); resumed, it is taken again. Each is once until the other.
    void Suspend() override;
    void Resume() override;
    // Clears the stack and pushes the named branch, without entering it.
    void JumpToBranch(const String& branch);
    // The top branch plays its choice at that index (from 0).
    void SelectChoice(int32_t index);

private:
    void DropTop();

    DCArray<Ptr<DialogBranchInstance>> mBranchStack;
    bool mbDone = false;
    DialogDeferredDeletes<DialogBranchInstance> mBranchDeletes;
};

ENGINE_CLASS_TYPE_NAME(DialogDialogInstance);

// One running legacy dialog: a dialog instance per dialog it has played,
// the name of the active one, and the item playing solo, if any.
class DialogInstance {
public:
    explicit DialogInstance(int32_t id) : mID(id) {}
    // Holds the resource loaded (a lock on its handle) while the run lives.
    explicit DialogInstance(const Handle<DialogResource>& resource);
    ~DialogInstance();
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;

    int32_t GetID() const { return mID; }
    void SetID(int32_t id) { mID = id; }
    const Handle<DialogResource>& GetResource() const { return mhResource; }

    // Runs the end callbacks with the id, marks the run finished and clears
    // the active dialog. Each call runs the callbacks again.
    void End();
    bool IsFinished() const { return mbFinished; }
    bool GetNotifyUI() const { return mbNotifyUI; }
    void SetNotifyUI(bool notify) { mbNotifyUI = notify; }
    // Called with the id (int32) by End.
    CallbackList& GetEndCallbacks() { return mEndCallbacks; }

    // Makes the dialog active and enters it; the branch names where a new
    // dialog instance starts. Ends the run when the dialog is missing.
    void StartDialog(const String& dialog, const String& branch);
    // Plays a visible solo item; ends the run when there is none.
    void RunItem(const String& item);
    // Resets the dialog's stack to the branch without entering it; the
    // dialog instance is made when the run has none. The active dialog stays.
    void SetActiveBranch(const String& dialog, const String& branch);
    // By the dialog's own name, letter case ignored.
    DialogDialogInstance* FindDialogInstanceByName(const String& dialog) const;
    void Update();
    DialogDialogInstance* GetActiveDialogInstance() const { return FindActive(); }
    const String& GetActiveDialogName() const { return mActiveDialog; }
    DialogItemInstance* GetSoloItemInstance() const { return mpSoloItem; }
    // The top branch of the active dialog, or null.
    DialogBranchInstance* GetActiveBranchInstance() const;
    // The solo item when one plays, else the active branch's item, or null.
    DialogItemInstance* GetActiveItemInstance() const;
    // Ends the exchange of the active item (timed texts call this).
    void EndActiveExchange();
    // Fires the new-choice callbacks with the run's id.
    void NotifyNewChoice();
    // The active branch's choices, from 0; none without an active branch
    // (empty texts, handle and symbol).
    int32_t GetNumChoices() const;
    String GetChoiceDisplayText(int32_t index);
    String GetChoiceFirstLine(int32_t index);
    String GetChoiceName(int32_t index);
    Handle<K3Texture> GetChoiceTexture(int32_t index);
    Symbol GetChoiceUserData(int32_t index);
    void SelectChoice(int32_t index);
    void DeleteDialogInstances();

    // One controller per chore, shared by every hold of it; the last
    // holder's priority applies. The last release fades it out (0.25 s) when
    // the chore asks for a background fade, else kills it.
    bool IsBGChorePlaying(Symbol chore) const;
    void PlayBGChore(Symbol chore, int32_t priority);
    void StopBGChore(Symbol chore);
    // Releases every hold, so no chore plays on without its run.
    void StopAllBGChores();
    PlaybackController* GetBGChoreController(Symbol chore) const;
    int32_t GetBGChoreHolds(Symbol chore) const;
    // The run whose chore is being made, for controllers made meanwhile; -1
    // otherwise.
    static int32_t GetConstructingDialogID();
    // The dialog instance of `name`, made at -998 on first use; null when
    // it cannot be made.
    DialogDialogInstance* GetDialogInstance(const String& name);
    void SetActiveDialog(const String& name);
    // Takes ownership; the previous solo item is deleted.
    void SetSoloItem(DialogItemInstance* item);

    // The solo item when one plays, else the current item of the active
    // dialog's current branch.
    DialogItemInstance* GetCurrentItemInstance() const { return GetActiveItemInstance(); }
    // The same as EndActiveExchange.
    void EndCurrentItem();

private:
    DialogDialogInstance* FindActive() const { return mpActiveDialog; }
    // Looks the active dialog's instance up again after the map or the name
    // changed.
    void RefreshActive();
    DialogDialogInstance* CreateDialogInstance(const String& dialog, const String& startBranch);

    struct BGChoreState {
        std::vector<int32_t> mPriorityStack;   // one per hold, in the order taken
        Ptr<PlaybackController> mChorePBC;
    };

    bool mbNotifyUI = true;
    bool mbFinished = false;
    Handle<DialogResource> mhResource;
    CallbackList mEndCallbacks;
    int32_t mID;
    Map<String, DialogDialogInstance*> mDialogInstances;   // owned
    String mActiveDialog;
    DialogDialogInstance* mpActiveDialog = nullptr;   // mDialogInstances[mActiveDialog], or null
    DialogItemInstance* mpSoloItem = nullptr;   // owned
    std::map<Symbol, BGChoreState> mBGChores;
};
