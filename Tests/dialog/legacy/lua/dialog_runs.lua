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
    {"DialogRun", {}, {-1}},
})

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
