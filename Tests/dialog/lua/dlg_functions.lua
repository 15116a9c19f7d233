-- The Dlg functions that run, stop, wait on and steer dialogs, as a game
-- calls them, on probe.dlog: "greeting" completes at once, "waiting" never,
-- "slow" after two steps (then "after slow", which waits), "asking" waits
-- with the choice "ask" heading "reply" (which waits), and the node named
-- like a GUID without its braces completes at once. step_dialogs(n) runs
-- the manager's frame step; node_id(name) is the id text of a node or
-- choice; probe_updates(name) counts a node's updates. No call may report
-- a script error.

local begun, ended = {}, {}
function on_dialog_begin(id) begun[#begun + 1] = id end
function on_dialog_end(id) ended[#ended + 1] = id end

local function same_list(got, expected, what)
    expect_eq(#got, #expected, what .. ": count")
    for i = 1, #expected do
        expect_eq(got[i], expected[i], what .. ": item " .. i)
    end
end

local function quietly(what, f)
    local results
    expect_no_report("ScriptError", function() results = table.pack(f()) end, what)
    return table.unpack(results, 1, results.n)
end

quietly("callbacks", function()
    DlgAddCallbackDialogBegin("on_dialog_begin")
    DlgAddCallbackDialogEnd("on_dialog_end")
    DlgAddCallbackChoicesAvailable("on_choices")
    DlgAddCallbackChoicesChanged("on_choices")
end)

-- ---- DlgRun: the dialog and node arguments -------------------------------

local guid = "12345678-1234-1234-1234-123456789abc"
local greeting = node_id("greeting")
local starts = {
    -- what, dialog, node, whether it starts
    {"a node by name", "probe.dlog", "greeting", true},
    {"a bare dialog name", "probe", "greeting", true},
    {"a node by id text", "probe.dlog", greeting, true},
    {"the id text with its prefix twice", "probe.dlog", "dlg_id: " .. greeting, true},
    {"a choice by id text: its owner at the choice", "probe.dlog", node_id("ask"), true},
    {"a choice by name", "probe.dlog", "ask", true},
    {"the GUID form without braces is a name", "probe.dlog", guid, true},
    {"the GUID form finds nothing", "probe.dlog", "{" .. guid .. "}", false},
    {"no such node", "probe.dlog", "nobody", false},
    {"an id that names nothing", "probe.dlog", "dlg_id: 12345", false},
    {"a number is no node", "probe.dlog", 5, false},
    {"a node table is no node", "probe.dlog", {["Node ID"] = greeting}, false},
    {"no node", "probe.dlog", nil, false},
    {"no such dialog", "elsewhere.dlog", "greeting", false},
    {"a table is no dialog", {}, "greeting", false},
}
for _, c in ipairs(starts) do
    local before = #begun
    local id = quietly(c[1], function() return DlgRun(c[2], c[3]) end)
    if c[4] then
        expect_eq(type(id), "number", c[1])
        expect_eq(id > 0, true, c[1] .. ": an execution id")
        expect_eq(DlgIsRunning(id), true, c[1] .. ": running")
        expect_eq(begun[#begun], id, c[1] .. ": the begin list hears of it within the call")
        DlgStop(id)
    else
        expect_eq(id, -1, c[1])
        expect_eq(#begun, before, c[1] .. ": no begin")
    end
end

-- The choice's owner runs from the choice: the reply, not the owner.
local from_choice = DlgRun("probe.dlog", "ask")
step_dialogs(1)
expect_eq(DlgGetCurrentNode(from_choice), node_id("reply"))
expect_eq(probe_updates("asking"), 0, "the owner itself is not run")
DlgStop(from_choice)

-- ---- Node callbacks ----------------------------------------------------------

local node_begins, node_ends, others = {}, {}, {}
function on_node_begin(...) node_begins[#node_begins + 1] = table.pack(...) end
function on_node_end(...) node_ends[#node_ends + 1] = table.pack(...) end
function on_other(...) others[#others + 1] = table.pack(...) end

quietly("node callbacks", function()
    DlgSetCallbackNodeBegin("on_node_begin", "ALL")
    DlgSetCallbackNodeEnd("on_node_end", "all")
    DlgSetCallbackNodeBegin("on_other", "choice") -- no such kind: nothing changes
    DlgSetCallbackNodeEnd("on_other", "Notes") -- the probe's kind...
    DlgSetCallbackNodeEnd("on_node_end", "notes") -- ...then replaced
    DlgSetCallbackNodeBegin("on_other", 5)
end)

local function run_greeting_once()
    node_begins, node_ends = {}, {}
    local id = DlgRun("probe.dlog", "greeting")
    step_dialogs(1)
    expect_eq(DlgIsRunning(id), false, "greeting completes and the dialog ends")
    return id
end

-- run, what the begin callback gets, the count the end callback gets
local counts = {
    {"the first run", 0, 1},
    {"the next run", 1, 2},
    {"after the runtime state is cleared", 0, 1, DlgClearRuntimeState},
}
for _, c in ipairs(counts) do
    if c[4] then quietly(c[1], c[4]) end
    local id = run_greeting_once()
    expect_eq(#node_begins, 1, c[1] .. ": one begin")
    local args = node_begins[1]
    same_list(args, {"probe.dlog", greeting, id, c[2]}, c[1] .. ": begin")
    expect_eq(string.match(args[2], "^dlg_id: %d+$") ~= nil, true, c[1] .. ": an id text")
    -- The "all" end callback and the notes one are one function: called twice.
    expect_eq(#node_ends, 2, c[1] .. ": the kind's end, then all's")
    same_list(node_ends[2], {"probe.dlog", greeting, id, c[3]}, c[1] .. ": end")
end
expect_eq(#others, 0, "neither the kind 'choice' nor the replaced function was called")

-- ---- Waiting and stopping ------------------------------------------------------

-- stop call, whether the waiting thread resumes
local stops = {
    {"DlgStop(id)", function(id) DlgStop(id) end, true},
    {"DlgStop(id, true)", function(id) DlgStop(id, true) end, true},
    {"DlgStop(id, false)", function(id) DlgStop(id, false) end, false},
    {"DlgStop(id, false, 3): the flag counts only as the second of two", function(id) DlgStop(id, false, 3) end, true},
}
for _, c in ipairs(stops) do
    local id = DlgRun("probe.dlog", "waiting")
    step_dialogs(1)
    local resumed = false
    local waiter = ThreadStart(function() DlgWait(id); resumed = true end)
    expect_eq(resumed, false, c[1] .. ": waits")
    quietly(c[1], function() c[2](id) end)
    expect_eq(DlgIsRunning(id), false, c[1] .. ": stopped")
    expect_eq(resumed, c[3], c[1] .. ": resumed")
    ThreadKill(waiter)
end

-- DlgWait on a dialog that does not run returns at once, in a thread or not.
local passed = false
ThreadStart(function() DlgWait(987654); passed = true end)
expect_eq(passed, true, "no yield for an id that runs nothing")
quietly("DlgWait outside a thread", function() DlgWait(987654) end)

-- DlgRunAndWait waits for the dialog it starts; one that finds no node
-- returns at once.
local done = false
ThreadStart(function() DlgRunAndWait("probe.dlog", "waiting"); done = true end)
expect_eq(done, false, "waits for its dialog")
DlgStop(begun[#begun])
expect_eq(done, true, "the stop with its end callbacks resumes it")
local missing = false
ThreadStart(function() DlgRunAndWait("probe.dlog", "nobody"); missing = true end)
expect_eq(missing, true, "nothing found: no wait")

-- A dialog that ends by itself resumes its waiters within the step.
local finished = false
local slow = DlgRun("probe.dlog", "greeting")
ThreadStart(function() DlgWait(slow); finished = true end)
step_dialogs(1)
expect_eq(finished, true, "resumed as the dialog ended")
expect_eq(ended[#ended], slow, "and the end list heard of it")

-- ---- Steering a running dialog -------------------------------------------------

local id = DlgRun("probe.dlog", "waiting")
step_dialogs(1)
local updates = probe_updates("waiting")
quietly("pause", function() DlgPause(id) end)
step_dialogs(3)
expect_eq(probe_updates("waiting"), updates, "a paused dialog is not stepped")
expect_eq(DlgIsRunning(id), true, "but still runs")
quietly("resume", function() DlgResume(id) end)
step_dialogs(2)
expect_eq(probe_updates("waiting"), updates + 2, "stepped again once resumed")

local user = DlgGetUserTable(id)
expect_eq(type(user), "table", "the user table")
user.mark = "kept"
expect_eq(DlgGetUserTable(id).mark, "kept", "the same table each time")
expect_eq(DlgGetCurrentNode(id), node_id("waiting"))
local dialog = DlgGetCurrentDialog(id)
expect_eq(dialog ~= nil, true, "the executing node's dialog")
local again = quietly("the dialog object as the dialog argument", function() return DlgRun(dialog, "greeting") end)
expect_eq(again > 0, true, "the dialog object names the dialog")
DlgStop(again)
expect_eq(DlgGetCurPlaybackController(id), nil, "a probe plays nothing")
expect_eq(#DlgGetChoices(id), 0, "nothing offered")
expect_eq(#DlgGetChoices(id, true), 0, "nothing timed offered")
DlgStop(id)

-- Stopping after the node completes: "slow" completes on its third step and
-- the dialog ends there instead of going on to "after slow".
local stepping = DlgRun("probe.dlog", "slow")
step_dialogs(1)
quietly("stop after node", function() DlgStopAfterNodeCompletes(stepping, "ignored") end)
step_dialogs(1)
expect_eq(DlgIsRunning(stepping), true, "the node still runs")
step_dialogs(2)
expect_eq(DlgIsRunning(stepping), false, "stopped once the node completed")
expect_eq(probe_updates("after slow"), 0, "the next node never ran")

-- A node's script stops its own dialog during the step: after the step.
function on_stopper(own)
    DlgStop(own)
    stopper_saw_running = DlgIsRunning(own)
end
local own = DlgRun("probe.dlog", "stopper")
step_dialogs(1)
expect_eq(stopper_saw_running, true, "still running inside the step")
expect_eq(DlgIsRunning(own), false, "stopped after it")

-- Every function on an id that runs nothing: nil, false, an empty table or
-- no effect.
expect_answers({
    {"DlgIsRunning", {424242}, {false}},
    {"DlgGetUserTable", {424242}, {n = 1}},
    {"DlgGetCurrentDialog", {424242}, {n = 1}},
    {"DlgGetCurrentNode", {424242}, {n = 1}},
    {"DlgGetCurPlaybackController", {424242}, {n = 1}},
    {"DlgStop", {424242}, {}},
    {"DlgStopAfterNodeCompletes", {424242}, {}},
    {"DlgPause", {424242}, {}},
    {"DlgResume", {424242}, {}},
    {"DlgSelectChoice", {424242, 1}, {}},
    {"DlgResetSequenceNodeElements", {424242}, {}},
    {"DlgResetConditionNodeElements", {424242}, {}},
    {"DlgSetTrace", {true}, {}},
    {"DlgPreload", {nil, "greeting", 1}, {}},
    {"DlgPreload", {"probe.dlog", "greeting", 1, 2, 3, true, true}, {}},
    {"DlgPreload", {"probe.dlog", "greeting", 1}, {}},
})
expect_eq(type(DlgGetChoices(424242)), "table")
expect_eq(#DlgGetChoices(424242), 0)

-- ---- Settings ----------------------------------------------------------------

-- arguments, the remap that results
local remaps = {
    {{"Boatman", "Ferryman", "Gull", "Crow", "Boatman", "Keeper"}, {Boatman = "Keeper", Gull = "Crow"}},
    {{"Boatman", "Ferryman", "Gull"}, {}},
    {{}, {}},
}
for i, c in ipairs(remaps) do
    DlgSetExchangeChoreAgentRemap("Left", "Over")
    quietly("remap " .. i, function() DlgSetExchangeChoreAgentRemap(table.unpack(c[1])) end)
    local got, count = chore_remap(), 0
    for name, replacement in pairs(got) do
        count = count + 1
        expect_eq(replacement, c[2][name], "remap " .. i .. ": " .. name)
    end
    for _ in pairs(c[2]) do count = count - 1 end
    expect_eq(count, 0, "remap " .. i .. ": no other names")
end
DlgSetExchangeChoreAgentRemap("Boatman", "Ferryman")
DlgClearExchangeChoreAgentRemap()
expect_eq(next(chore_remap()), nil, "cleared")

expect_eq(DlgIs20SystemEnabled(), false, "the legacy system until enabled")
quietly("enable", function() DlgEnable20System("anything") end)
expect_eq(DlgIs20SystemEnabled(), true)
quietly("settings", function()
    DlgEnable20System()
    DlgSetBehaviorAllowEndlessLangAliasChain()
    DlgSetScriptNodeBlockingDefault(true)
end)
