// The Dialog functions: how scripts drive the legacy dialogs. They run a
// dialog or a solo item of a "dlg" resource and get a run id back, wait on,
// continue, steer and stop the run by that id, read and pick its choices,
// read its resources, and set the dialog UI's callbacks and the manager's
// compatibility switches. Ids are numbers truncated toward zero; -1 means
// none; an id, choice or element number that is no number reads as 0,
// silently. An id, resource or element that names nothing gives nil, false,
// -1 or the empty string, never a script error; another argument of the
// wrong kind (a name that is no text, a resource named by a table) is
// reported and read as its empty value.

#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogBranchInstance.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogItemInstance.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogResourceLists.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/language/LanguageText.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// ---- Arguments -------------------------------------------------------------

DialogInstance* ArgRun(ScriptCall& call, int arg) { return DialogManager::FindInstance(call.ToInt32(arg)); }

// An optional run id: the number given, or -1 when none (or nil) is.
int32_t ArgOptionalID(ScriptCall& call, int arg) { return call.IsNil(arg) ? -1 : call.ToInt32(arg); }

// The run of the id, or the current dialog's when the argument is nil.
DialogInstance* ArgRunOrCurrent(ScriptCall& call) {
    return call.IsNil(1) ? DialogManager::GetCurrentInstance() : ArgRun(call, 1);
}

// The resource of the argument, loaded; null when it does not load.
DialogResource* ArgResource(ScriptCall& call, int arg, Handle<DialogResource>& handle) {
    handle = call.GetHandleOf<DialogResource>(arg);
    return handle.EnsureLoaded() ? handle.Get() : nullptr;
}

// The exchange of argument 2's identifier in the resource of argument 1.
DialogExchange* ArgExchange(ScriptCall& call, Handle<DialogResource>& handle) {
    const DialogResource* const resource = ArgResource(call, 1, handle);
    const uint32_t uid = uint32_t(call.ToInt64(2));
    DialogBase* const element = resource ? resource->FindElementByUID(uid) : nullptr;
    return dynamic_cast<DialogExchange*>(element);
}

// The item the run plays: its solo item, else its active branch's item.
DialogItemInstance* PlayingItem(const DialogInstance* run) {
    if (!run)
        return nullptr;
    return run->GetSoloItemInstance() ? run->GetSoloItemInstance() : run->GetActiveItemInstance();
}

// The exchange of the item at its current exchange index; null when the
// index names none.
Ptr<DialogExchange> CurrentExchangeOf(DialogItemInstance* item) {
    const DialogItem* const element = item ? item->GetElement() : nullptr;
    return element ? element->GetExchangeAt(item->GetCurrentExchangeIndex()) : Ptr<DialogExchange>();
}

// Choice n of argument 2, from 1: its index from 0, or -1 when the run has
// no such choice.
int32_t ArgChoice(ScriptCall& call, DialogInstance*& run) {
    run = ArgRun(call, 1);
    const int32_t n = call.ToInt32(2);
    return run && n >= 1 && n <= run->GetNumChoices() ? n - 1 : -1;
}

// The request of DialogRun's arguments (resource, name [, branch]): its id,
// or -1.
int32_t RunOfArguments(ScriptCall& call) {
    const Handle<DialogResource> resource = call.GetHandleOf<DialogResource>(1);
    const String name = call.GetText(2);
    return DialogManager::RunDialog(resource, name, call.OptText(3, String()));
}

// Whether the run takes the continue of arguments 2 and 3 (dialog [, branch]).
bool ContinueOfArguments(ScriptCall& call, int32_t id) {
    const String dialog = call.GetText(2);
    return DialogManager::ContinueDialog(id, dialog, call.OptText(3, String()));
}

// ---- Answers ---------------------------------------------------------------

int ReturnLoadedHandle(ScriptCall& call, const HandleBase& handle) {
    return handle.EnsureLoaded() ? call.ReturnHandle(handle) : call.ReturnNil();
}

int ReturnController(ScriptCall& call, PlaybackController* controller) {
    return controller ? call.ReturnValue(controller, GetMetaClassDescription<PlaybackController>())
                      : call.ReturnNil();
}

int ReturnUserData(ScriptCall& call, Symbol userData) {
    return userData == Symbol() ? call.ReturnNil() : call.ReturnSymbol(userData);
}

int ReturnTexts(ScriptCall& call, const std::vector<String>& texts) {
    return call.ReturnArray(int32_t(texts.size()), [&](int32_t i) { call.PushText(texts[size_t(i)]); });
}

// Waits on the run and yields; outside a script thread it returns at once.
// The yield leaves the caller without unwinding it: nothing it owns may be
// alive then.
int WaitAndYield(ScriptCall& call, int32_t id) {
    call.BeginResults();
    if (!call.GetRunningThread())
        return call.Results();
    call.WaitOnDialog(id);
    return call.Yield();
}

// ---- Settings ----------------------------------------------------------------

// The switches leave the stack as it is: what was passed comes back.
int SetBehavior(ScriptCall& call, uint32_t flag) {
    DialogManager::SetBehaviorFlag(flag);
    return call.ReturnArguments();
}

int ReplaceCallback(ScriptCall& call, DialogUI::CallbackKind kind) {
    CallbackList& list = DialogUI::GetCallbacks(kind);
    const String name = call.GetText(1);
    list.Clear();
    if (!name.empty())
        list.AddLuaFunction(name.c_str());
    return call.Return();
}

int AppendCallback(ScriptCall& call, DialogUI::CallbackKind kind) {
    const String name = call.GetText(1);
    if (!name.empty())
        DialogUI::GetCallbacks(kind).AddLuaFunction(name.c_str());
    return call.Return();
}

} // namespace

// ---- Running, waiting and stopping -------------------------------------------

// DialogRun(resource, name [, branch]): the new run's id, -1 when nothing
// of that name can run; it starts at the next frame.
SCRIPT_FUNCTION(DialogRun) {
    const int32_t id = RunOfArguments(call);
    return call.ReturnInteger(id);
}

// DialogRunAndWait(resource, name [, branch]): as DialogRun, then the thread
// waits until the run ends; a run refused still yields once.
SCRIPT_FUNCTION(DialogRunAndWait) {
    const int32_t id = RunOfArguments(call);
    return WaitAndYield(call, id);
}

// DialogContinue(id, dialog [, branch]): whether the run takes the request.
SCRIPT_FUNCTION(DialogContinue) {
    return call.ReturnBool(ContinueOfArguments(call, call.ToInt32(1)));
}

// DialogContinueAndWait(id, dialog [, branch]): waits when the run takes the
// request; returns at once otherwise.
SCRIPT_FUNCTION(DialogContinueAndWait) {
    const int32_t id = call.ToInt32(1);
    if (!ContinueOfArguments(call, id))
        return call.Return();
    return WaitAndYield(call, id);
}

// DialogWait(id): waits while the run exists; returns at once otherwise.
SCRIPT_FUNCTION(DialogWait) {
    const int32_t id = call.ToInt32(1);
    if (!DialogManager::FindInstance(id))
        return call.Return();
    return WaitAndYield(call, id);
}

SCRIPT_FUNCTION(DialogStop) { return call.ReturnBool(DialogManager::StopDialog(call.ToInt32(1))); }

SCRIPT_FUNCTION(DialogStopAll) {
    DialogManager::StopAllDialogs();
    return call.Return();
}

// DialogIsRunning([id]): whether the run exists; without an id, whether any
// run or request does.
SCRIPT_FUNCTION(DialogIsRunning) {
    if (call.IsNone(1))
        return call.ReturnBool(DialogManager::IsAnyDialogActive());
    return call.ReturnBool(DialogManager::FindInstance(ArgOptionalID(call, 1)) != nullptr);
}

// DialogGetCurrentID(): the id of the dialog run started last; nil when none.
SCRIPT_FUNCTION(DialogGetCurrentID) {
    const int32_t id = DialogManager::GetCurrentID();
    return id == -1 ? call.ReturnNil() : call.ReturnInteger(id);
}

// DialogClearRuntimeState(): ends every running run, then forgets what the
// elements remember (visibility, current exchanges, exchanges played).
SCRIPT_FUNCTION(DialogClearRuntimeState) {
    DialogManager::ClearRuntimeState();
    return call.ReturnArguments();
}

// DialogSanityCheck(): nothing to check; answers nothing.
SCRIPT_FUNCTION(DialogSanityCheck) { return call.Return(); }

// ---- Lines, items and exchanges of a run ---------------------------------------

// DialogLineIsRunning(): whether the current dialog or any run plays an
// item; without a current dialog, whether any run exists.
SCRIPT_FUNCTION(DialogLineIsRunning) {
    const DialogInstance* const current = DialogManager::GetCurrentInstance();
    if (!current)
        return call.ReturnBool(DialogManager::IsAnyDialogActive());
    return call.ReturnBool(current->GetActiveItemInstance() || DialogManager::CountInstancesWithActiveItem() > 0);
}

// DialogAdvanceCurrentLine([id]): the run's line, or every run's without an
// id or with -1.
SCRIPT_FUNCTION(DialogAdvanceCurrentLine) {
    const int32_t id = ArgOptionalID(call, 1);
    if (id == -1)
        DialogManager::AdvanceAllLines();
    else
        DialogManager::AdvanceLine(id);
    return call.Return();
}

// DialogIsSoloItemRunning(id): the run plays a solo item or is a solo item's
// request.
SCRIPT_FUNCTION(DialogIsSoloItemRunning) {
    const int32_t id = call.ToInt32(1);
    const DialogInstance* const run = DialogManager::FindInstance(id);
    return call.ReturnBool(run && (run->GetSoloItemInstance() || DialogManager::IsSoloItemPending(id)));
}

// DialogIsSoloItemCutscene(id): the cutscene switch of the solo item the run
// plays or asks for.
SCRIPT_FUNCTION(DialogIsSoloItemCutscene) {
    const int32_t id = call.ToInt32(1);
    if (DialogManager::IsSoloItemPending(id)) {
        const Ptr<DialogItem> item = DialogManager::GetPendingSoloItem(id);
        return call.ReturnBool(item && item->mbCutscene);
    }
    const DialogInstance* const run = DialogManager::FindInstance(id);
    const DialogItemInstance* const solo = run ? run->GetSoloItemInstance() : nullptr;
    const DialogItem* const item = solo ? solo->GetElement() : nullptr;
    return call.ReturnBool(item && item->mbCutscene);
}

// DialogItemExitsDialog(id): whether the item the run plays ends the dialog;
// nil when it plays none.
SCRIPT_FUNCTION(DialogItemExitsDialog) {
    DialogItemInstance* const item = PlayingItem(ArgRun(call, 1));
    const DialogItem* const element = item ? item->GetElement() : nullptr;
    if (!element)
        return call.ReturnNil();
    return call.ReturnBool(element->mExitTrigger == DialogItem::kExitTriggerEndsDialog);
}

// DialogExchangeExitsDialog(id): the same while the item is at an exchange;
// the item's trigger answers, not the exchange's own.
SCRIPT_FUNCTION(DialogExchangeExitsDialog) {
    DialogItemInstance* const item = PlayingItem(ArgRun(call, 1));
    if (!CurrentExchangeOf(item))
        return call.ReturnNil();
    return call.ReturnBool(item->GetElement()->mExitTrigger == DialogItem::kExitTriggerEndsDialog);
}

// DialogGetSoloItemChore(id): the chore of the solo item's current exchange.
SCRIPT_FUNCTION(DialogGetSoloItemChore) {
    const DialogInstance* const run = ArgRun(call, 1);
    const Ptr<DialogExchange> exchange = CurrentExchangeOf(run ? run->GetSoloItemInstance() : nullptr);
    return exchange ? ReturnLoadedHandle(call, exchange->mhChore) : call.ReturnNil();
}

// DialogGetPlaybackController(id): the controller of the exchange the run
// (or, for an id of no run, the current dialog) plays.
SCRIPT_FUNCTION(DialogGetPlaybackController) {
    const DialogInstance* run = ArgRun(call, 1);
    if (!run)
        run = DialogManager::FindInstance(DialogManager::GetCurrentID());
    const DialogItemInstance* const item = run ? run->GetActiveItemInstance() : nullptr;
    return ReturnController(call, item ? item->GetExchangeController() : nullptr);
}

// DialogGetCurPlaybackController([id]): the same for the id given alone
// (else the current dialog's); without an exchange controller, the chore
// of the run's first timed text.
SCRIPT_FUNCTION(DialogGetCurPlaybackController) {
    int32_t id = call.Count() == 1 ? ArgOptionalID(call, 1) : -1;
    if (id == -1)
        id = DialogManager::GetCurrentID();
    const DialogInstance* const run = DialogManager::FindInstance(id);
    if (!run)
        return call.ReturnNil();
    const DialogItemInstance* const item = run->GetActiveItemInstance();
    if (PlaybackController* const controller = item ? item->GetExchangeController() : nullptr)
        return ReturnController(call, controller);
    const TimedText* const text = DialogUI::FindTimedText(id);
    return ReturnController(call, text ? text->GetChoreController() : nullptr);
}

SCRIPT_FUNCTION(DialogGetInstanceActiveDlgName) {
    const DialogInstance* const run = ArgRun(call, 1);
    return call.ReturnText(run ? run->GetActiveDialogName() : String());
}

// DialogSetBranch(id or nil, dialog, branch): the run's dialog starts over at
// the branch when it next plays.
SCRIPT_FUNCTION(DialogSetBranch) {
    DialogInstance* const run = ArgRunOrCurrent(call);
    const String dialog = call.GetText(2);
    const String branch = call.GetText(3);
    if (run)
        run->SetActiveBranch(dialog, branch);
    return call.Return();
}

// DialogJumpToBranch(id or nil, branch): asks the active dialog's top
// branch to jump there; false for an empty name or nothing to ask.
SCRIPT_FUNCTION(DialogJumpToBranch) {
    DialogInstance* const run = ArgRunOrCurrent(call);
    const String branch = call.GetText(2);
    DialogDialogInstance* const dialog = run && !branch.empty() ? run->GetActiveDialogInstance() : nullptr;
    const Ptr<DialogBranchInstance> top = dialog ? dialog->GetTopBranchInstance() : Ptr<DialogBranchInstance>();
    if (!top)
        return call.ReturnBool(false);
    top->SetJumpRequest(branch);
    return call.ReturnBool(true);
}

// ---- Choices of a run: numbered from 1 -----------------------------------------

// DialogGetNumChoices(id): -1 for an id of no run.
SCRIPT_FUNCTION(DialogGetNumChoices) {
    const DialogInstance* const run = ArgRun(call, 1);
    return call.ReturnInteger(run ? run->GetNumChoices() : -1);
}

// DialogSelectChoice(id, n): false, quietly as the family answers, for an id
// of no run or a number that names none of its choices; the run goes on
// waiting on the same choices.
SCRIPT_FUNCTION(DialogSelectChoice) {
    DialogInstance* run = nullptr;
    const int32_t index = ArgChoice(call, run);
    if (index < 0)
        return call.ReturnBool(false);
    run->SelectChoice(index);
    return call.ReturnBool(true);
}

SCRIPT_FUNCTION(DialogGetChoiceDispText) {
    DialogInstance* run = nullptr;
    const int32_t index = ArgChoice(call, run);
    return call.ReturnText(index < 0 ? String() : TextForScripts(run->GetChoiceDisplayText(index)));
}

SCRIPT_FUNCTION(DialogGetChoiceFirstLine) {
    DialogInstance* run = nullptr;
    const int32_t index = ArgChoice(call, run);
    return call.ReturnText(index < 0 ? String() : TextForScripts(run->GetChoiceFirstLine(index)));
}

SCRIPT_FUNCTION(DialogGetChoiceName) {
    DialogInstance* run = nullptr;
    const int32_t index = ArgChoice(call, run);
    return call.ReturnText(index < 0 ? String() : run->GetChoiceName(index));
}

SCRIPT_FUNCTION(DialogGetChoiceUserdata) {
    DialogInstance* run = nullptr;
    const int32_t index = ArgChoice(call, run);
    return index < 0 ? call.ReturnNil() : ReturnUserData(call, run->GetChoiceUserData(index));
}

SCRIPT_FUNCTION(DialogGetChoiceTexture) {
    DialogInstance* run = nullptr;
    const int32_t index = ArgChoice(call, run);
    return index < 0 ? call.ReturnNil() : ReturnLoadedHandle(call, run->GetChoiceTexture(index));
}

// ---- Reading a dialog resource -----------------------------------------------

// DialogExists(resource, name [, visible only]): a dialog, else a solo item,
// of that name.
SCRIPT_FUNCTION(DialogExists) {
    Handle<DialogResource> handle;
    const DialogResource* const resource = ArgResource(call, 1, handle);
    const String name = call.GetText(2);
    return call.ReturnBool(resource && (resource->FindDialogByName(name) ||
                                        resource->FindSoloItemByName(name, call.ToBool(3))));
}

// DialogGetSoloItemUserdata(resource, item): the visible item's user data.
SCRIPT_FUNCTION(DialogGetSoloItemUserdata) {
    Handle<DialogResource> handle;
    const DialogResource* const resource = ArgResource(call, 1, handle);
    const String name = call.GetText(2);
    const Ptr<DialogItem> item = resource ? resource->FindSoloItemByName(name, true) : Ptr<DialogItem>();
    return item ? ReturnUserData(call, item->mUserData) : call.ReturnNil();
}

SCRIPT_FUNCTION(DialogGetSoloItemNumExchanges) {
    Handle<DialogResource> handle;
    const DialogResource* const resource = ArgResource(call, 1, handle);
    const String name = call.GetText(2);
    const Ptr<DialogItem> item = resource ? resource->FindSoloItemByName(name, false) : Ptr<DialogItem>();
    return item ? call.ReturnInteger(item->mExchanges.GetSize()) : call.ReturnNil();
}

// DialogGetText(resource, text): the text element's line read afresh.
SCRIPT_FUNCTION(DialogGetText) {
    Handle<DialogResource> handle;
    const DialogResource* const resource = ArgResource(call, 1, handle);
    const String name = call.GetText(2);
    const Ptr<DialogText> text = resource ? resource->FindTextByName(name) : Ptr<DialogText>();
    return call.ReturnText(text ? TextForScripts(text->GetLangResProxy().GetText(true)) : String());
}

// DialogGetAllNames(resource [, kind]): the names of the dialogs, solo items
// and texts, or of the kind's alone; the kind counts only as the second of
// exactly two arguments.
SCRIPT_FUNCTION(DialogGetAllNames) {
    Handle<DialogResource> handle;
    const DialogResource* const resource = ArgResource(call, 1, handle);
    const String kind = call.Count() == 2 ? call.OptText(2, String()) : String();
    if (!resource)
        return call.ReturnNil();
    return ReturnTexts(call, ListDialogResourceNames(*resource, kind));
}

SCRIPT_FUNCTION(DialogExchangeGetNumLines) {
    Handle<DialogResource> handle;
    const DialogExchange* const exchange = ArgExchange(call, handle);
    return exchange ? call.ReturnInteger(exchange->GetNumLines()) : call.ReturnNil();
}

SCRIPT_FUNCTION(DialogExchangeGetChore) {
    Handle<DialogResource> handle;
    const DialogExchange* const exchange = ArgExchange(call, handle);
    return exchange ? ReturnLoadedHandle(call, exchange->mhChore) : call.ReturnNil();
}

// DialogGetMissingChores(resource): a line per exchange without a chore
// that loads; nothing when the resource does not load. The lines name the
// resource as it was made or copied, else as the game loaded it (a load
// leaves the resource's own name empty).
SCRIPT_FUNCTION(DialogGetMissingChores) {
    Handle<DialogResource> handle;
    const DialogResource* const resource = ArgResource(call, 1, handle);
    if (!resource)
        return call.Return();
    return ReturnTexts(call, ListMissingChores(*resource, resource->GetReportName()));
}

// DialogGetSoloItemNotes(resource, item): {category = ..., text = ...} per
// note entry of the item's exchanges; nothing when there is no such item.
SCRIPT_FUNCTION(DialogGetSoloItemNotes) {
    Handle<DialogResource> handle;
    const DialogResource* const resource = ArgResource(call, 1, handle);
    const String name = call.GetText(2);
    const Ptr<DialogItem> item = resource ? resource->FindSoloItemByName(name, false) : Ptr<DialogItem>();
    if (!item)
        return call.Return();
    const std::vector<DialogNoteText> notes = ListItemNotes(*item);
    return call.ReturnArray(int32_t(notes.size()), [&](int32_t i) {
        call.PushNewTable(0, 2);
        call.PushText(notes[size_t(i)].mCategory);
        call.SetField("category");
        call.PushText(notes[size_t(i)].mText);
        call.SetField("text");
    });
}

// ---- Changing resources and manager settings ---------------------------------

// DialogSetBranchBackgroundChore(resource, dialog, branch, chore)
SCRIPT_FUNCTION(DialogSetBranchBackgroundChore) {
    Handle<DialogResource> handle;
    const DialogResource* const resource = ArgResource(call, 1, handle);
    const String dialogName = call.GetText(2);
    const String branchName = call.GetText(3);
    const Handle<Chore> chore = call.GetHandleOf<Chore>(4);
    if (!resource || !chore.EnsureLoaded())
        return call.Return();
    const Ptr<DialogDialog> dialog = resource->FindDialogByName(dialogName);
    if (const Ptr<DialogBranch> branch = dialog ? dialog->FindBranchByName(branchName) : Ptr<DialogBranch>())
        branch->mhBackgroundChore = chore;
    return call.Return();
}

// DialogSetDialogBackgroundChore(resource, dialog, chore)
SCRIPT_FUNCTION(DialogSetDialogBackgroundChore) {
    Handle<DialogResource> handle;
    const DialogResource* const resource = ArgResource(call, 1, handle);
    const String dialogName = call.GetText(2);
    const Handle<Chore> chore = call.GetHandleOf<Chore>(3);
    if (!resource || !chore.EnsureLoaded())
        return call.Return();
    if (const Ptr<DialogDialog> dialog = resource->FindDialogByName(dialogName))
        dialog->mhBackgroundChore = chore;
    return call.Return();
}

// DialogSetChoreAgentRemap(actor, agent, actor, agent, ...): the remap
// becomes the pairs; an odd count (or none) clears it.
SCRIPT_FUNCTION(DialogSetChoreAgentRemap) {
    Map<String, String> remap;
    const int count = call.Count();
    if (count % 2 == 0)
        for (int arg = 1; arg < count; arg += 2) {
            const String actor = call.GetText(arg);
            remap[actor] = call.GetText(arg + 1);
        }
    DialogManager::SetChoreAgentRemap(remap);
    return call.Return();
}

// DialogSetExchangeRepeatedCallback(name): the global function told the
// identifier of each exchange played again.
SCRIPT_FUNCTION(DialogSetExchangeRepeatedCallback) {
    DialogManager::SetExchangeRepeatedCallback(call.GetText(1));
    return call.Return();
}

// TimedTextUseCreateChores(): timed texts made afterwards play chores.
SCRIPT_FUNCTION(TimedTextUseCreateChores) {
    TimedText::SetFlags(TimedText::GetFlags() | TimedText::kFlag_CreateChores);
    return call.ReturnArguments();
}

SCRIPT_FUNCTION(DialogSetBCEnterItemBehavior) { return SetBehavior(call, DialogManager::eDialogBehavior_BCEnterItem); }
SCRIPT_FUNCTION(DialogSetBCItemExecuteBehavior) {
    return SetBehavior(call, DialogManager::eDialogBehavior_BCItemExecute);
}
SCRIPT_FUNCTION(DialogSetBGChoreBehaviorVersion2) {
    return SetBehavior(call, DialogManager::eDialogBehavior_BGChoreVersion2);
}
SCRIPT_FUNCTION(DialogSetAllowDispTextForEmptyExchangesBehavior) {
    return SetBehavior(call, DialogManager::eDialogBehavior_DispTextForEmptyExchanges);
}

// ---- Dialog UI callbacks -----------------------------------------------------
// Each takes the name of a global script function, called with the run's id.

SCRIPT_FUNCTION(DialogUISetNewChoiceCallback) { return ReplaceCallback(call, DialogUI::kNewChoice); }
SCRIPT_FUNCTION(DialogUISetDlgBeginCallback) { return ReplaceCallback(call, DialogUI::kDialogBegin); }
SCRIPT_FUNCTION(DialogUISetDlgEndCallback) { return ReplaceCallback(call, DialogUI::kDialogEnd); }
SCRIPT_FUNCTION(DialogUISetBranchBeginCallback) { return AppendCallback(call, DialogUI::kBranchBegin); }
SCRIPT_FUNCTION(DialogUISetBranchEndCallback) { return AppendCallback(call, DialogUI::kBranchEnd); }
SCRIPT_FUNCTION(DialogUISetItemBeginCallback) { return AppendCallback(call, DialogUI::kItemBegin); }
SCRIPT_FUNCTION(DialogUISetItemEndCallback) { return AppendCallback(call, DialogUI::kItemEnd); }
SCRIPT_FUNCTION(DialogUISetExchangeBeginCallback) { return AppendCallback(call, DialogUI::kExchangeBegin); }
SCRIPT_FUNCTION(DialogUISetExchangeEndCallback) { return AppendCallback(call, DialogUI::kExchangeEnd); }

SCRIPT_FUNCTION(DialogUISetDlgTestCallback) {
    DialogUI::SetDlgTestFunction(call.GetText(1));
    return call.Return();
}

SCRIPT_COLLECTION(Dialog,
    SCRIPT_ENTRY(DialogRun),
    SCRIPT_ENTRY(DialogRunAndWait),
    SCRIPT_ENTRY(DialogContinue),
    SCRIPT_ENTRY(DialogContinueAndWait),
    SCRIPT_ENTRY(DialogWait),
    SCRIPT_ENTRY(DialogStop),
    SCRIPT_ENTRY(DialogStopAll),
    SCRIPT_ENTRY(DialogIsRunning),
    SCRIPT_ENTRY(DialogGetCurrentID),
    SCRIPT_ENTRY(DialogClearRuntimeState),
    SCRIPT_ENTRY(DialogSanityCheck),
    SCRIPT_ENTRY(DialogLineIsRunning),
    SCRIPT_ENTRY(DialogAdvanceCurrentLine),
    SCRIPT_ENTRY(DialogIsSoloItemRunning),
    SCRIPT_ENTRY(DialogIsSoloItemCutscene),
    SCRIPT_ENTRY(DialogItemExitsDialog),
    SCRIPT_ENTRY(DialogExchangeExitsDialog),
    SCRIPT_ENTRY(DialogGetSoloItemChore),
    SCRIPT_ENTRY(DialogGetPlaybackController),
    SCRIPT_ENTRY(DialogGetCurPlaybackController),
    SCRIPT_ENTRY(DialogGetInstanceActiveDlgName),
    SCRIPT_ENTRY(DialogSetBranch),
    SCRIPT_ENTRY(DialogJumpToBranch),
    SCRIPT_ENTRY(DialogGetNumChoices),
    SCRIPT_ENTRY(DialogSelectChoice),
    SCRIPT_ENTRY(DialogGetChoiceDispText),
    SCRIPT_ENTRY(DialogGetChoiceFirstLine),
    SCRIPT_ENTRY(DialogGetChoiceName),
    SCRIPT_ENTRY(DialogGetChoiceUserdata),
    SCRIPT_ENTRY(DialogGetChoiceTexture),
    SCRIPT_ENTRY(DialogExists),
    SCRIPT_ENTRY(DialogGetSoloItemUserdata),
    SCRIPT_ENTRY(DialogGetSoloItemNumExchanges),
    SCRIPT_ENTRY(DialogGetText),
    SCRIPT_ENTRY(DialogGetAllNames),
    SCRIPT_ENTRY(DialogExchangeGetNumLines),
    SCRIPT_ENTRY(DialogExchangeGetChore),
    SCRIPT_ENTRY(DialogGetMissingChores),
    SCRIPT_ENTRY(DialogGetSoloItemNotes),
    SCRIPT_ENTRY(DialogSetBranchBackgroundChore),
    SCRIPT_ENTRY(DialogSetDialogBackgroundChore),
    SCRIPT_ENTRY(DialogSetChoreAgentRemap),
    SCRIPT_ENTRY(DialogSetExchangeRepeatedCallback),
    SCRIPT_ENTRY(TimedTextUseCreateChores),
    SCRIPT_ENTRY(DialogSetBCEnterItemBehavior),
    SCRIPT_ENTRY(DialogSetBCItemExecuteBehavior),
    SCRIPT_ENTRY(DialogSetBGChoreBehaviorVersion2),
    SCRIPT_ENTRY(DialogSetAllowDispTextForEmptyExchangesBehavior),
    SCRIPT_ENTRY(DialogUISetNewChoiceCallback),
    SCRIPT_ENTRY(DialogUISetDlgBeginCallback),
    SCRIPT_ENTRY(DialogUISetDlgEndCallback),
    SCRIPT_ENTRY(DialogUISetBranchBeginCallback),
    SCRIPT_ENTRY(DialogUISetBranchEndCallback),
    SCRIPT_ENTRY(DialogUISetItemBeginCallback),
    SCRIPT_ENTRY(DialogUISetItemEndCallback),
    SCRIPT_ENTRY(DialogUISetExchangeBeginCallback),
    SCRIPT_ENTRY(DialogUISetExchangeEndCallback),
    SCRIPT_ENTRY(DialogUISetDlgTestCallback))
