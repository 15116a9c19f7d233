-- A run whose own dialog UI callback clears the runtime state, stops it or
-- closes every dialog as closing every scene does, played for real on
-- run_test.dlg (see DialogScriptFunctionsTest.cpp). Whatever the callback
-- does, the run ends, the thread waiting on it in DialogRunAndWait goes on,
-- frames go on, and the same dialog runs again.

-- Hang guard: frames, never time.
local GUARD = 600

-- What the callback under test does to its run, once.
local actions = {
    clear = function(id) DialogClearRuntimeState() end,
    stop = function(id) DialogStop(id) end,
    close = function(id) close_every_dialog() end,
}

-- The player: whenever choices wait with nothing playing, it picks one.
-- "ask" (1) leads back to the choices, "leave" (2) ends the dialog.
local function play(pick)
    local id = DialogGetCurrentID()
    if id and DialogGetNumChoices(id) > 0 and not DialogLineIsRunning() then DialogSelectChoice(id, pick) end
end

local function frames_until(done, pick)
    for _ = 1, GUARD do
        if done() then return true end
        if pick then play(pick) end
        frame()
    end
    return done()
end

-- "talk" runs again from its start: its choices are offered.
local function runs_again(what)
    local again = DialogRun("run_test.dlg", "talk")
    expect_eq(frames_until(function() return DialogGetNumChoices(again) > 0 end), true, what .. ": runs again")
    expect_eq(DialogGetChoiceName(again, 1), "ask", what .. ": from its start branch")
    DialogStop(again)
    expect_eq(frames_until(function() return not DialogIsRunning() end), true, what .. ": stopped again")
end

-- {callback setter, action, choice the player picks, what runs ("talk"
-- when none)}. Picking "ask" never ends the dialog by itself; where the
-- callback comes only at the end, the player leaves. The solo item
-- "whisper" shows its exchange as a timed text, "shout" plays a chore.
local cases = {
    {"DialogUISetNewChoiceCallback", "clear", 1},
    {"DialogUISetNewChoiceCallback", "stop", 1},
    {"DialogUISetDlgBeginCallback", "clear", 1},
    {"DialogUISetDlgBeginCallback", "stop", 1},
    {"DialogUISetDlgEndCallback", "clear", 2},
    {"DialogUISetDlgEndCallback", "stop", 2},
    {"DialogUISetBranchBeginCallback", "clear", 1},
    {"DialogUISetBranchBeginCallback", "stop", 1},
    {"DialogUISetItemBeginCallback", "clear", 1},
    {"DialogUISetItemBeginCallback", "stop", 1},
    {"DialogUISetItemEndCallback", "clear", 1},
    {"DialogUISetItemEndCallback", "stop", 1},
    {"DialogUISetExchangeBeginCallback", "clear", 1},
    {"DialogUISetExchangeEndCallback", "clear", 1},
    {"DialogUISetNewChoiceCallback", "close", 1},
    {"DialogUISetDlgBeginCallback", "close", 1},
    {"DialogUISetDlgEndCallback", "close", 2},
    {"DialogUISetBranchBeginCallback", "close", 1},
    {"DialogUISetBranchEndCallback", "close", 2},
    {"DialogUISetItemBeginCallback", "close", 1},
    {"DialogUISetItemEndCallback", "close", 1},
    {"DialogUISetExchangeBeginCallback", "close", 1},
    {"DialogUISetExchangeEndCallback", "close", 1},
    {"DialogUISetItemBeginCallback", "close", 1, "whisper"},
    {"DialogUISetItemEndCallback", "close", 1, "whisper"},
    {"DialogUISetExchangeEndCallback", "close", 1, "whisper"},
    {"DialogUISetExchangeEndCallback", "close", 1, "shout"},
}

for _, case in ipairs(cases) do
    local setter, action, pick, name = case[1], case[2], case[3], case[4] or "talk"
    local what = setter .. " " .. action .. " " .. name
    -- Each list calls a function of its own, quiet once its case is over.
    local callback = "OnUnderTest" .. setter
    local acted, went_on = false, false
    _G[callback] = function(id)
        if acted then return end
        acted = true
        actions[action](id)
    end
    _G[setter](callback)
    ThreadStart(function()
        DialogRunAndWait("run_test.dlg", name)
        went_on = true
    end)
    expect_eq(frames_until(function() return went_on end, pick), true, what .. ": the waiter goes on")
    expect_eq(acted, true, what .. ": the callback came")
    expect_eq(frames_until(function() return not DialogIsRunning() end), true, what .. ": the run is gone")
    expect_eq(DialogGetCurrentID(), nil, what .. ": nothing current")
    _G[callback] = function() end
    runs_again(what)
end

-- Clearing ends every run, each waiter goes on; a request of the frame is
-- no run yet and starts on the cleared state.
events = {}
local talk = DialogRun("run_test.dlg", "talk")
local shout = DialogRun("run_test.dlg", "shout")
ThreadStart(function() DialogWait(talk); log("talk") end)
ThreadStart(function() DialogWait(shout); log("shout") end)
frame()
expect_eq(DialogIsSoloItemRunning(shout), true, "the solo item plays")
local whisper = DialogRun("run_test.dlg", "whisper")
DialogClearRuntimeState()
same_list(events, {"talk", "shout"}, "both waiters went on")
frame()
expect_eq(DialogIsRunning(talk), false, "talk is gone")
expect_eq(DialogIsRunning(shout), false, "shout is gone")
expect_eq(DialogIsSoloItemRunning(whisper), true, "the request started")
DialogStopAll()
frame()

-- A waiter that goes on when its run is stopped and closes every dialog
-- then: the stop, and the other run, end without fault.
events = {}
talk = DialogRun("run_test.dlg", "talk")
shout = DialogRun("run_test.dlg", "shout")
ThreadStart(function() DialogWait(talk); log("talk"); close_every_dialog() end)
frame()
DialogStopAll()
same_list(events, {"talk"}, "the waiter went on")
frame()
expect_eq(DialogIsRunning(), false, "every run is gone")
runs_again("a waiter closing every dialog")

-- What a run cleared from its own callback writes while it ends is gone
-- too: the exchange that began is not counted as played, until a run plays
-- it whole.
events = {}
function OnRepeated(uid) log("repeated " .. uid) end
DialogSetExchangeRepeatedCallback("OnRepeated")
local cleared = false
function ClearAtEcho()
    if cleared then return end
    cleared = true
    DialogClearRuntimeState()
end
DialogUISetExchangeBeginCallback("ClearAtEcho")
for run = 1, 3 do
    local echo = DialogRun("run_test.dlg", "echo")
    expect_eq(frames_until(function() return not DialogIsRunning(echo) end), true, "echo " .. run .. " ended")
end
same_list(events, {"repeated " .. ECHO_EXCHANGE}, "only the third run repeats it")
