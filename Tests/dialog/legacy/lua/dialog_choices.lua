-- Choices, playing items and their controllers in real runs of
-- run_test.dlg (see DialogScriptFunctionsTest.cpp for its elements).

local NONE = 99

-- Frames until the run offers choices with nothing playing, or is gone.
local function frames_until_choices(id)
    for _ = 1, 30 do
        if not DialogIsRunning(id) or (DialogGetNumChoices(id) > 0 and not DialogLineIsRunning()) then return end
        frame()
    end
end

local talk = DialogRun("run_test.dlg", "talk")
expect_eq(DialogGetNumChoices(talk), 0, "a request offers nothing yet")
frame()
frames_until_choices(talk)

-- Choices are numbered from 1; anything else names none.
expect_answers({
    {"DialogGetNumChoices", {talk}, {2}},
    {"DialogGetNumChoices", {NONE}, {-1}},
    {"DialogSelectChoice", {NONE, 1}, {false}},
    {"DialogGetChoiceName", {talk, 1}, {"ask"}},
    {"DialogGetChoiceName", {talk, 2.5}, {"leave"}},
    {"DialogGetChoiceName", {talk, 0}, {""}},
    {"DialogGetChoiceName", {talk, 3}, {""}},
    {"DialogGetChoiceName", {NONE, 1}, {""}},
    {"DialogGetChoiceDispText", {talk, 1}, {"Ask the way"}},
    {"DialogGetChoiceDispText", {talk, 3}, {""}},
    {"DialogGetChoiceFirstLine", {talk, 1}, {"Where to?"}},
    {"DialogGetChoiceFirstLine", {talk, 2}, {"Goodbye."}},
    {"DialogGetChoiceFirstLine", {talk, -1}, {""}},
    {"DialogGetChoiceUserdata", {talk, 1}, {Symbol("route")}},
    {"DialogGetChoiceUserdata", {talk, 2}, {n = 1}},
    {"DialogGetChoiceUserdata", {talk, 3}, {n = 1}},
    {"DialogGetChoiceTexture", {talk, 2}, {n = 1}},
    {"DialogGetChoiceTexture", {talk, 3}, {n = 1}},
    -- Choices wait: nothing plays.
    {"DialogLineIsRunning", {}, {false}},
    {"DialogItemExitsDialog", {talk}, {n = 1}},
    {"DialogExchangeExitsDialog", {talk}, {n = 1}},
    {"DialogGetPlaybackController", {talk}, {n = 1}},
    {"DialogGetCurPlaybackController", {}, {n = 1}},
    {"DialogGetSoloItemChore", {talk}, {n = 1}},
    {"DialogJumpToBranch", {nil, ""}, {false}},
    {"DialogJumpToBranch", {talk, ""}, {false}},
    {"DialogJumpToBranch", {NONE, "side"}, {false}},
})
-- A number that names none of the choices answers false, quietly as the
-- family answers, and picks nothing: the run still waits on the same choices.
for _, n in ipairs({0, 3, 99, -1, -2147483648, 2147483647, 0 / 0, math.huge}) do
    expect_no_report("ScriptError", function()
        expect_eq(DialogSelectChoice(talk, n), false, "choice " .. tostring(n))
    end, tostring(n))
    expect_eq(DialogGetNumChoices(talk), 2, tostring(n) .. ": the choices wait")
    expect_eq(DialogLineIsRunning(), false, tostring(n) .. ": nothing plays")
    frame()
end
frames_until_choices(talk)
expect_eq(DialogGetChoiceName(talk, 1), "ask", "the same choices")
expect_eq(type(DialogGetChoiceTexture(talk, 1)), "table", "the loaded texture")
set_strip(false)
expect_eq(DialogGetChoiceDispText(talk, 1), "[points] Ask the way", "kept whole")
expect_eq(DialogGetChoiceFirstLine(talk, 1), "[smiles] Where to?", "kept whole")
expect_eq(DialogGetChoiceName(talk, 1), "ask")
set_strip(nil)

-- The chosen item plays its exchange's chore; its trigger ends the dialog,
-- whatever the exchange's own says.
expect_eq(DialogSelectChoice(talk, 2), true)
local controller = DialogGetPlaybackController(talk)
expect_eq(type(controller), "table", "the exchange's controller")
expect_answers({
    {"DialogLineIsRunning", {}, {true}},
    {"DialogItemExitsDialog", {talk}, {true}},
    {"DialogExchangeExitsDialog", {talk}, {true}},
    {"DialogGetPlaybackController", {NONE}, {controller}},
    {"DialogGetCurPlaybackController", {}, {controller}},
    {"DialogGetCurPlaybackController", {-1}, {controller}},
    {"DialogGetCurPlaybackController", {talk}, {controller}},
    {"DialogGetCurPlaybackController", {NONE}, {n = 1}},
    {"DialogIsSoloItemRunning", {talk}, {false}},
})

-- Advancing the line ends the item, and the item the dialog.
ThreadStart(function() DialogWait(talk); log("talk ended") end)
DialogAdvanceCurrentLine(talk)
for _ = 1, 30 do
    if not DialogIsRunning(talk) then break end
    frame()
end
expect_eq(DialogIsRunning(talk), false, "the run is gone")
same_list(events, {"talk ended"}, "the waiter went on")

-- A jump asked for while choices wait is made at the next update.
local again = DialogRun("run_test.dlg", "talk")
frame()
frames_until_choices(again)
expect_eq(DialogJumpToBranch(nil, "side"), true, "the current run")
frame()
frames_until_choices(again)
expect_eq(DialogGetNumChoices(again), 1)
expect_eq(DialogGetChoiceName(again, 1), "stay")
DialogStop(again)
frame()

-- A branch set on a dialog the run has not played is where a continue to
-- that dialog enters it.
local set = DialogRun("run_test.dlg", "talk")
frame()
frames_until_choices(set)
DialogSetBranch(nil, "chat", "side")
expect_eq(DialogGetInstanceActiveDlgName(set), "talk", "the active dialog stays")
expect_eq(DialogGetChoiceName(set, 1), "ask")
expect_eq(DialogContinue(set, "chat"), true)
frame()
frames_until_choices(set)
expect_eq(DialogGetInstanceActiveDlgName(set), "chat")
expect_eq(DialogGetNumChoices(set), 1)
expect_eq(DialogGetChoiceName(set, 1), "linger", "the branch set, not the start")
DialogStop(set)
frame()

-- Solo items: the chore of the current exchange, the item's trigger and
-- cutscene switch; a timed text gives no exchange controller.
local shout = DialogRun("run_test.dlg", "shout")
local whisper = DialogRun("run_test.dlg", "whisper")
frame()
expect_eq(type(DialogGetSoloItemChore(shout)), "table", "the loaded chore")
expect_eq(type(DialogGetPlaybackController(shout)), "table")
expect_answers({
    {"DialogIsSoloItemRunning", {shout}, {true}},
    {"DialogIsSoloItemCutscene", {shout}, {true}},
    {"DialogIsSoloItemCutscene", {whisper}, {false}},
    {"DialogItemExitsDialog", {shout}, {false}},
    {"DialogExchangeExitsDialog", {shout}, {false}},
    {"DialogGetSoloItemChore", {whisper}, {n = 1}},
    {"DialogGetCurPlaybackController", {whisper}, {n = 1}},
    {"DialogGetSoloItemChore", {NONE}, {n = 1}},
    {"DialogLineIsRunning", {}, {true}},
})
DialogStopAll()
frame()

-- Once timed texts play chores, the timed text's chore controller stands in
-- for the exchange's.
TimedTextUseCreateChores()
local murmur = DialogRun("run_test.dlg", "whisper")
frame()
expect_eq(type(DialogGetCurPlaybackController(murmur)), "table", "the timed text's chore")
expect_eq(DialogGetPlaybackController(murmur), nil, "the item has no exchange controller")
DialogStopAll()
frame()

-- An exchange played again is told by its identifier.
events = {}
function OnRepeated(uid) log(uid) end
DialogSetExchangeRepeatedCallback("OnRepeated")
for run = 1, 2 do
    local echo = DialogRun("run_test.dlg", "echo")
    for _ = 1, 30 do
        frame()
        if not DialogIsRunning(echo) then break end
    end
    expect_eq(DialogIsRunning(echo), false, "echo " .. run .. " ended")
end
same_list(events, {ECHO_EXCHANGE}, "the second run repeats it")
