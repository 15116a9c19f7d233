-- Runs of harbour.dlg requested, waited on, continued and stopped (see
-- DialogScriptFunctionsTest.cpp for the resource and next_frame).

-- Before any run, and ids that name no run.
local NONE = 42
expect_answers({
    {"DialogGetCurrentID", {}, {n = 1}},
    {"DialogIsRunning", {}, {false}},
    {"DialogIsRunning", {NONE}, {false}},
    {"DialogIsRunning", {-1}, {false}},
    {"DialogStop", {NONE}, {false}},
    {"DialogContinue", {NONE, "Intro"}, {false}},
    {"DialogContinueAndWait", {NONE, "Intro"}, {}},
    {"DialogWait", {NONE}, {}},
    {"DialogIsSoloItemRunning", {NONE}, {false}},
    {"DialogIsSoloItemCutscene", {NONE}, {false}},
    {"DialogGetInstanceActiveDlgName", {NONE}, {""}},
    {"DialogSetBranch", {NONE, "Intro", "docks"}, {}},
    {"DialogSetBranch", {nil, "Intro", "docks"}, {}},
    {"DialogAdvanceCurrentLine", {NONE}, {}},
    {"DialogAdvanceCurrentLine", {}, {}},
    {"DialogStopAll", {}, {}},
    -- Requests that cannot run: no such name, a resource that does not load,
    -- no resource at all.
    {"DialogRun", {"harbour.dlg", "Nowhere"}, {-1}},
    {"DialogRun", {"missing.dlg", "Intro"}, {-1}},
    {"DialogRun", {nil, "Intro"}, {-1}},
})

-- Arguments of the wrong kind: each is read as its empty value, so nothing
-- runs, is found or is set; an id, choice or element number that is no
-- number is 0, silently, and every other kind is reported by its position
-- (no report given: none is made). The names are read even when the book
-- does not load. `n` counts the arguments given.
local wrong_kinds = {
    {"DialogRun", {"harbour.dlg"}, {-1}, "DialogRun: argument 2"},
    {"DialogRun", {"harbour.dlg", {}}, {-1}, "DialogRun: argument 2"},
    {"DialogRunAndWait", {{}, "Intro"}, {}, "DialogRunAndWait: argument 1"},
    {"DialogContinue", {"first", "Intro"}, {false}},
    {"DialogStop", {}, {false}},
    {"DialogIsRunning", {{}}, {false}},
    {"DialogAdvanceCurrentLine", {"all"}, {}},
    {"DialogSetBranch", {nil, "Intro", n = 2}, {}, "DialogSetBranch: argument 3"},
    {"DialogJumpToBranch", {nil, {}, n = 2}, {false}, "DialogJumpToBranch: argument 2"},
    {"DialogSelectChoice", {NONE, "first"}, {false}},
    {"DialogGetNumChoices", {nil, n = 1}, {-1}},
    {"DialogExists", {"harbour.dlg", nil, n = 2}, {false}, "DialogExists: argument 2"},
    {"DialogGetText", {"missing.dlg", {}}, {""}, "DialogGetText: argument 2"},
    {"DialogGetSoloItemNumExchanges", {"missing.dlg"}, {n = 1}, "DialogGetSoloItemNumExchanges: argument 2"},
    {"DialogGetAllNames", {"missing.dlg", {}}, {n = 1}, "DialogGetAllNames: argument 2"},
    {"DialogExchangeGetNumLines", {"missing.dlg", "seven"}, {n = 1}},
    {"DialogSetDialogBackgroundChore", {"missing.dlg", nil, "missing.chore", n = 3}, {},
     "DialogSetDialogBackgroundChore: argument 2"},
    {"DialogSetChoreAgentRemap", {"Boatman", {}}, {}, "DialogSetChoreAgentRemap: argument 2"},
    {"DialogUISetBranchBeginCallback", {nil, n = 1}, {}, "DialogUISetBranchBeginCallback: argument 1"},
    {"DialogUISetDlgTestCallback", {{}}, {}, "DialogUISetDlgTestCallback: argument 1"},
}
for _, case in ipairs(wrong_kinds) do
    local name, args, expected, report = case[1], case[2], case[3], case[4]
    local call = function()
        local results = table.pack(_G[name](table.unpack(args, 1, args.n or #args)))
        local count = expected.n or #expected
        expect_eq(results.n, count, name .. " result count")
        for i = 1, count do expect_eq(results[i], expected[i], name .. " result " .. i) end
    end
    if report then
        expect_report("ScriptError", report, call, name)
    else
        expect_no_report("ScriptError", call, name)
    end
end
expect_eq(DialogIsRunning(), false, "nothing was requested")

-- A dialog run starts at the next frame and only then becomes current.
local intro = DialogRun("harbour.dlg", "Intro")
expect_eq(intro, 1, "the first id")
expect_eq(DialogGetCurrentID(), nil, "requested in this frame")
expect_eq(DialogIsRunning(intro), true, "a request is found")
expect_eq(DialogIsRunning(intro + 0.75), true, "ids are truncated")
expect_eq(DialogIsRunning(), true)
expect_eq(DialogContinue(intro, "Outro"), false, "a request does not run yet")
next_frame()
expect_eq(DialogGetCurrentID(), intro, "started in the next frame")
expect_eq(DialogGetInstanceActiveDlgName(intro), "Intro")

-- Solo items, named in any case or by a bare resource name, are pending
-- until the next frame and never current; a hidden one is refused when it
-- starts.
local bark = DialogRun("harbour.dlg", "BARK")
local mutter = DialogRun("harbour", "mutter")
expect_eq(bark, 2)
expect_eq(mutter, 3)
expect_answers({
    {"DialogIsSoloItemRunning", {bark}, {true}},
    {"DialogIsSoloItemCutscene", {bark}, {true}},
    {"DialogIsSoloItemCutscene", {mutter}, {false}},
    {"DialogIsSoloItemRunning", {intro}, {false}},
    {"DialogIsSoloItemCutscene", {intro}, {false}},
    {"DialogGetCurrentID", {}, {intro}},
})
next_frame()
expect_eq(DialogIsRunning(mutter), true, "ended at its start, removed at the next frame")
next_frame()
expect_eq(DialogIsRunning(mutter), false)
expect_eq(DialogGetCurrentID(), intro, "solo items leave the current run alone")
DialogStop(bark)

-- Waits: a refused run still yields once; a waiter resumes when the run
-- ends; outside a thread nothing waits.
expect_answers({{"DialogWait", {intro}, {}}})
ThreadStart(function() DialogWait(intro); log("waited") end)
ThreadStart(function() DialogRunAndWait("harbour.dlg", "Nowhere"); log("refused went on") end)
ThreadStart(function() DialogContinueAndWait(NONE, "Outro"); log("refused continue") end)
same_list(events, {"refused continue"}, "only a refused continue returns at once")
next_frame()
same_list(events, {"refused continue", "refused went on"}, "a plain yield")
expect_eq(DialogStop(intro), true)
same_list(events, {"refused continue", "refused went on", "waited"}, "the end resumes the waiter")
expect_eq(DialogIsRunning(intro), true, "stopped, removed at the next frame")
expect_eq(DialogContinue(intro, "Outro"), false, "a stopped run takes no continue")
next_frame()
expect_eq(DialogIsRunning(intro), false)
expect_eq(DialogGetCurrentID(), nil, "the current run was removed")

-- A second dialog request in one frame replaces the first, whose waiter
-- goes on; a run-and-wait request is let go by stopping everything.
events = {}
local first = DialogRun("harbour.dlg", "Intro")
ThreadStart(function() DialogWait(first); log("replaced") end)
local second = DialogRun("harbour.dlg", "Outro")
same_list(events, {"replaced"}, "the replaced request ended")
expect_eq(DialogIsRunning(first), false)
ThreadStart(function() log(select("#", DialogRunAndWait("harbour.dlg", "Intro"))) end)
expect_eq(DialogIsRunning(second), false, "a new request replaces the last")
DialogStopAll()
same_list(events, {"replaced", 0}, "resumed with no values")
expect_eq(DialogIsRunning(), false, "nothing was running")

-- Continuing a running dialog waits on the same run.
events = {}
local outro = DialogRun("harbour.dlg", "Outro")
next_frame()
expect_eq(DialogContinue(outro, "Outro"), true, "the active dialog: accepted, nothing changes")
ThreadStart(function() DialogContinueAndWait(outro, "Intro", "docks"); log("continued") end)
same_list(events, {}, "waits")
next_frame()
expect_eq(DialogGetInstanceActiveDlgName(outro), "Intro", "continued at the next frame")
expect_eq(DialogGetCurrentID(), outro)
DialogStopAll()
same_list(events, {"continued"}, "stopping ends the wait")
expect_eq(DialogIsRunning(outro), true, "stopped, removed at the next frame")
next_frame()
expect_eq(DialogIsRunning(), false)
