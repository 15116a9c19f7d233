-- Hostile arguments of the legacy dialog functions. The lighthouse holds no
-- dialog book, so the good calls read an empty one made here; a name it
-- lacks and a run id that names nothing are the game's own quiet answers
-- (nil, false, -1 or ""), so the good calls report nothing while each
-- wrong kind must be named.
local h = hostile

-- The empty book, made once: it stays loaded.
local kBook = "hostile_book.dlg"
assert(Create(kBook), "the empty dialog book is made")
local function empty_book()
    assert(DialogGetAllNames(kBook) ~= nil, "the empty dialog book is loaded")
    return kBook
end

-- A callback that does nothing, named by the good calls.
function hostile_dialog_heard() end

-- The callbacks the family set, put back as the game leaves them.
local function forget_callbacks()
    for _, set in ipairs({DialogUISetNewChoiceCallback, DialogUISetDlgBeginCallback, DialogUISetDlgEndCallback,
                          DialogUISetDlgTestCallback, DialogSetExchangeRepeatedCallback}) do
        set("")
    end
    DialogSetChoreAgentRemap()
    DialogStopAll()
end

local ID = "dlg_id"
local CHOICE = {"quiet_number", 1}
local BOOK = "dlg_book"
local NAME = {"text", "harbour"}
local BRANCH = {"text?", "docks"}
local CALLBACK = "dlg_callback"

hostile.add_family({"LegacyDialogs", {
    DialogRun = {BOOK, NAME, BRANCH},
    DialogRunAndWait = {BOOK, NAME, BRANCH},
    DialogContinue = {ID, NAME, BRANCH},
    DialogContinueAndWait = {ID, NAME, BRANCH},
    DialogWait = {ID},
    DialogStop = {ID},
    DialogStopAll = {ignores = true},
    DialogIsRunning = {"dlg_id?"},
    DialogGetCurrentID = {ignores = true},
    DialogClearRuntimeState = {ignores = true},
    DialogSanityCheck = {ignores = true},
    DialogLineIsRunning = {ignores = true},
    DialogAdvanceCurrentLine = {"dlg_id?"},
    DialogIsSoloItemRunning = {ID},
    DialogIsSoloItemCutscene = {ID},
    DialogItemExitsDialog = {ID},
    DialogExchangeExitsDialog = {ID},
    DialogGetSoloItemChore = {ID},
    DialogGetPlaybackController = {ID},
    DialogGetCurPlaybackController = {"dlg_id?"},
    DialogGetInstanceActiveDlgName = {ID},
    DialogSetBranch = {"dlg_id?", NAME, {"text", "docks"}},
    DialogJumpToBranch = {"dlg_id?", {"text", "docks"}},
    DialogGetNumChoices = {ID},
    DialogSelectChoice = {ID, CHOICE},
    DialogGetChoiceDispText = {ID, CHOICE},
    DialogGetChoiceFirstLine = {ID, CHOICE},
    DialogGetChoiceName = {ID, CHOICE},
    DialogGetChoiceUserdata = {ID, CHOICE},
    DialogGetChoiceTexture = {ID, CHOICE},
    DialogExists = {BOOK, NAME, "flag?"},
    DialogGetSoloItemUserdata = {BOOK, NAME},
    DialogGetSoloItemNumExchanges = {BOOK, NAME},
    DialogGetText = {BOOK, NAME},
    DialogGetAllNames = {BOOK, {"text?", "solo"}},
    DialogExchangeGetNumLines = {BOOK, {"quiet_number", 7}},
    DialogExchangeGetChore = {BOOK, {"quiet_number", 7}},
    DialogGetMissingChores = {BOOK},
    DialogGetSoloItemNotes = {BOOK, NAME},
    DialogSetBranchBackgroundChore = {BOOK, NAME, {"text", "docks"}, "chore"},
    DialogSetDialogBackgroundChore = {BOOK, NAME, "chore"},
    DialogSetChoreAgentRemap = {"text", "text"},
    DialogSetExchangeRepeatedCallback = {CALLBACK},
    TimedTextUseCreateChores = {ignores = true},
    DialogSetBCEnterItemBehavior = {ignores = true},
    DialogSetBCItemExecuteBehavior = {ignores = true},
    DialogSetBGChoreBehaviorVersion2 = {ignores = true},
    DialogSetAllowDispTextForEmptyExchangesBehavior = {ignores = true},
    DialogUISetNewChoiceCallback = {CALLBACK},
    DialogUISetDlgBeginCallback = {CALLBACK},
    DialogUISetDlgEndCallback = {CALLBACK},
    DialogUISetBranchBeginCallback = {CALLBACK},
    DialogUISetBranchEndCallback = {CALLBACK},
    DialogUISetItemBeginCallback = {CALLBACK},
    DialogUISetItemEndCallback = {CALLBACK},
    DialogUISetExchangeBeginCallback = {CALLBACK},
    DialogUISetExchangeEndCallback = {CALLBACK},
    DialogUISetDlgTestCallback = {CALLBACK},
}, types = {
    -- A run id is any number, truncated and held to the range, and what is
    -- no number reads as 0: one that names no run gives the empty answer.
    dlg_id = {good = 42, accepts = h.ALL},
    -- A dialog book by name or handle; one that loads nothing reads as a
    -- book without dialogs.
    dlg_book = {good = empty_book, accepts = h.RESOURCE_NAMES},
    -- The name of a global function; the empty name sets none.
    dlg_callback = {good = "hostile_dialog_heard", accepts = h.set_of({"number", "text", "empty text"}, h.HUGE)},
}, also_accepts = {
    -- An odd count of names (or none) empties the remap; a pair left
    -- incomplete is not read.
    DialogSetChoreAgentRemap = {[1] = {"none"}, [2] = {"none"}},
}, after = forget_callbacks})
