-- The chore agent remap, the background chores, the switches and the dialog
-- UI's callbacks (see DialogScriptFunctionsTest.cpp for the helpers).

-- Pairs of actor and agent; a later pair of an actor wins; an odd count or
-- none clears the remap.
local remap_cases = {
    {{"Boatman", "Ferryman", "Keeper", "Old Keeper", "Boatman", "Pilot"}, {Boatman = "Pilot", Keeper = "Old Keeper"}},
    {{"Boatman", "Ferryman", "Keeper"}, {}},
    {{"Gull", "Seagull"}, {Gull = "Seagull"}},
    {{}, {}},
}
for _, case in ipairs(remap_cases) do
    expect_eq(select("#", DialogSetChoreAgentRemap(table.unpack(case[1]))), 0, "no results")
    same_map(chore_agent_remap(), case[2], "remap of " .. #case[1] .. " arguments")
end

-- Background chores: set only when the resource and the chore load.
local chore_cases = {
    {function() DialogSetBranchBackgroundChore("harbour.dlg", "intro", "DOCKS", "wave.chore") end,
     {"wave.chore", "Intro", "docks"}, true},
    {function() DialogSetBranchBackgroundChore("harbour.dlg", "Intro", "start", "absent.chore") end,
     {"absent.chore", "Intro", "start"}, false},
    {function() DialogSetBranchBackgroundChore("missing.dlg", "Intro", "start", "wave.chore") end,
     {"wave.chore", "Intro", "start"}, false},
    {function() DialogSetDialogBackgroundChore("harbour.dlg", "Outro", DialogExchangeGetChore("harbour.dlg", BARK_EXCHANGE)) end,
     {"wave.chore", "Outro"}, true},
    {function() DialogSetDialogBackgroundChore("harbour.dlg", "Intro", "absent.chore") end,
     {"absent.chore", "Intro"}, false},
}
for i, case in ipairs(chore_cases) do
    expect_eq(select("#", case[1]()), 0, "no results")
    expect_eq(has_background_chore(table.unpack(case[2])), case[3], "background chore case " .. i)
end
expect_eq(has_background_chore("wave.chore", "Intro"), false, "a branch's chore is not its dialog's")

-- The switches and the runtime state leave what was passed on the stack;
-- the sanity check answers nothing.
add_runtime_state("1234")
expect_eq(runtime_state_count(), 1)
expect_answers({
    {"DialogSetBCEnterItemBehavior", {}, {}},
    {"DialogSetBCItemExecuteBehavior", {1, "two"}, {1, "two"}},
    {"DialogSetBGChoreBehaviorVersion2", {true}, {true}},
    {"DialogSetAllowDispTextForEmptyExchangesBehavior", {"x", 2}, {"x", 2}},
    {"TimedTextUseCreateChores", {7}, {7}},
    {"DialogClearRuntimeState", {"kept", 3}, {"kept", 3}},
    {"DialogSanityCheck", {1, 2}, {}},
})
expect_eq(behaviors(), 15, "every switch set")
expect_eq(math.floor(timed_text_flags() / 2) % 2, 1, "timed texts play chores")
expect_eq(runtime_state_count(), 0, "the runtime state was cleared")

-- The new-choice, dialog-begin and dialog-end lists keep the last function
-- set; the others add each function set.
local ui_cases = {
    {"DialogUISetNewChoiceCallback", "NewChoice", true},
    {"DialogUISetDlgBeginCallback", "DialogBegin", true},
    {"DialogUISetDlgEndCallback", "DialogEnd", true},
    {"DialogUISetBranchBeginCallback", "BranchBegin", false},
    {"DialogUISetBranchEndCallback", "BranchEnd", false},
    {"DialogUISetItemBeginCallback", "ItemBegin", false},
    {"DialogUISetItemEndCallback", "ItemEnd", false},
    {"DialogUISetExchangeBeginCallback", "ExchangeBegin", false},
    {"DialogUISetExchangeEndCallback", "ExchangeEnd", false},
}
for _, case in ipairs(ui_cases) do
    local setter, kind, replaces = case[1], case[2], case[3]
    _G["first" .. kind] = function(id) log("first " .. id) end
    _G["second" .. kind] = function(id) log("second " .. id) end
    events = {}
    expect_answers({{setter, {"first" .. kind}, {}}, {setter, {"second" .. kind}, {}}})
    fire_ui(kind, 5)
    same_list(events, replaces and {"second 5"} or {"first 5", "second 5"}, setter)
end

-- A run tells the begin and end lists its id.
local runs = {}
function OnRunBegin(id) runs[#runs + 1] = "begin " .. id end
function OnRunEnd(id) runs[#runs + 1] = "end " .. id end
DialogUISetDlgBeginCallback("OnRunBegin")
DialogUISetDlgEndCallback("OnRunEnd")
local intro = DialogRun("harbour.dlg", "Intro")
next_frame()
same_list(runs, {"begin " .. intro}, "begin")
DialogStop(intro)
next_frame()
same_list(runs, {"begin " .. intro, "end " .. intro}, "end")

-- The dialog test function: a reference to the global of that name.
function TestTide() return "tide" end
function TestWind() return "wind" end
local test_cases = {{"TestTide", TestTide}, {"TestWind", TestWind}, {"NoSuchFunction", nil}}
for _, case in ipairs(test_cases) do
    expect_eq(select("#", DialogUISetDlgTestCallback(case[1])), 0, "no results")
    expect_eq(dialog_test_function(), case[2], case[1])
end
