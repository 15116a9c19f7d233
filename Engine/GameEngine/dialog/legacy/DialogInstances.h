#pragma once

// The run-time instances of a running legacy dialog: one per dialog played
// (DialogDialogInstance), one per branch entered (DialogBranchInstance), one
// per item playing (DialogItemInstance). A dialog instance keeps the
// branches it entered as a stack: where it began at the bottom, each branch
// jumped to above the one it was entered from, the current branch on top.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>

class DialogDialog;
class DialogBranch;
class DialogItem;

// What every run-time instance has: the priority its chores play at.
template <class T>
class DialogBaseInstance {
public:
    explicit DialogBaseInstance(int32_t priority) : mPriority(priority) {}
    int32_t GetPriority() const { return mPriority; }

protected:
    ~DialogBaseInstance() = default;
    int32_t mPriority;
};

// One playing item. Its exchange's controller ends it: when the exchange
// finishes, the item asks to end, and it ends at its own next update.
class DialogItemInstance final : public DialogBaseInstance<DialogItem>, private PlaybackCompletion {
public:
    DialogItemInstance(int32_t priority, int32_t dialogInstanceID);
    ~DialogItemInstance();
    DialogItemInstance(const DialogItemInstance&) = delete;
    DialogItemInstance& operator=(const DialogItemInstance&) = delete;

    // Holds the exchange's controller and waits for it to finish; the
    // exchange-begun flag is set.
    void BeginExchange(const Ptr<PlaybackController>& exchange);
    // Sets the end request. Asking to end also lets go of the exchange's
    // controller (it keeps playing) and, when an exchange had begun, runs
    // the exchange-end callbacks with the dialog instance's id.
    void RequestEnd(bool request);

    bool IsEndRequested() const { return mbEndRequested; }
    bool HasExchangeBegun() const { return mbExchangeBegun; }
    PlaybackController* GetExchangeController() const { return mpExchange.Get(); }

private:
    void OnPlaybackFinished(PlaybackController* controller) override;

    int32_t mDialogInstanceID;
    bool mbEndRequested = false;
    bool mbExchangeBegun = false;
    Ptr<PlaybackController> mpExchange;
};

// One entered branch and the item it plays.
class DialogBranchInstance final : public DialogBaseInstance<DialogBranch> {
public:
    // An item's priority above its branch's.
    static constexpr int32_t kItemPriorityStep = 10;

    explicit DialogBranchInstance(int32_t priority) : DialogBaseInstance(priority) {}
    ~DialogBranchInstance();
    DialogBranchInstance(const DialogBranchInstance&) = delete;
    DialogBranchInstance& operator=(const DialogBranchInstance&) = delete;

    // Starts a new item at the branch's priority + 10; the previous item is
    // deleted.
    DialogItemInstance* StartItem(int32_t dialogInstanceID);
    // Null while no item runs.
    DialogItemInstance* GetCurrentItemInstance() const { return mpCurrentItem; }

private:
    DialogItemInstance* mpCurrentItem = nullptr;   // owned
};

// The stack owns its branch instances; a Ptr to one is a plain view.
inline void PtrModifyRefCount(DialogBranchInstance* branch, int32_t delta) { IgnoreRefCountChange(branch, delta); }

// One dialog being played and the stack of branches it entered.
class DialogDialogInstance final : public DialogBaseInstance<DialogDialog> {
public:
    // A branch's priority above the one beneath it.
    static constexpr int32_t kBranchPriorityStep = 20;
    // The priority a dialog instance gives each dialog it plays.
    static constexpr int32_t kDialogPriority = -998;

    explicit DialogDialogInstance(int32_t priority = kDialogPriority) : DialogBaseInstance(priority) {}
    ~DialogDialogInstance();
    DialogDialogInstance(const DialogDialogInstance&) = delete;
    DialogDialogInstance& operator=(const DialogDialogInstance&) = delete;

    // The priority of a branch placed on top: the priority + 20 per element,
    // the new branch's slot counted (it is pushed before asking).
    int32_t GetBranchPriority() const;
    // The top of the stack; null for an empty stack or a null top slot. The
    // stack keeps ownership.
    Ptr<DialogBranchInstance> GetCurrentBranchInstance() const;
    // Asks the current branch's current item to end; nothing when there is
    // no current branch or it plays no item. Nothing is popped.
    void EndCurrentItem();

    // Pushes a slot, then makes a branch instance for it at the priority
    // that slot gives; the slot stays null when none can be made.
    DialogBranchInstance* PushBranch();
    // Pushes a slot that stays null.
    void PushEmptySlot();
    // Pops the top slot and deletes its branch instance.
    void PopBranch();
    int32_t GetBranchCount() const { return mBranchStack.GetSize(); }

private:
    DCArray<Ptr<DialogBranchInstance>> mBranchStack;
};

ENGINE_CLASS_TYPE_NAME(DialogDialogInstance);

// One running legacy dialog: a dialog instance per dialog it has played,
// the name of the active one, and the item playing solo, if any.
class DialogInstance {
public:
    explicit DialogInstance(int32_t id) : mID(id) {}
    ~DialogInstance();
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;

    int32_t GetID() const { return mID; }
    // The dialog instance of `name`, made at -998 on first use; null when
    // it cannot be made.
    DialogDialogInstance* GetDialogInstance(const String& name);
    void SetActiveDialog(const String& name) { mActiveDialog = name; }
    // Takes ownership; the previous solo item is deleted.
    void SetSoloItem(DialogItemInstance* item);

    // The solo item when one plays, else the current item of the active
    // dialog's current branch.
    DialogItemInstance* GetCurrentItemInstance() const;
    // Ends the solo item when one plays, else the active dialog's current
    // item; nothing when the active dialog was never played.
    void EndCurrentItem();

private:
    DialogDialogInstance* FindActive() const;

    int32_t mID;
    Map<String, DialogDialogInstance*> mDialogInstances;   // owned
    String mActiveDialog;
    DialogItemInstance* mpSoloItem = nullptr;   // owned
};
