-- The Dlg functions that run, steer and set, given values of the wrong
-- kind one argument at a time (good values elsewhere), then in every
-- argument, while "waiting" runs on probe.dlog. None may raise a Lua error
-- or report anything, and none may reach the waiting dialog: after each
-- call it still runs, unpaused, at its node, with its table. Spare dialogs
-- ("after slow", which waits) stand in for a good id.

local kinds = {
    {"no value"}, {"nil", nil}, {"false", false}, {"a text", "seven"}, {"the empty text", ""},
    {"a table", {}}, {"a function", print}, {"a thread", coroutine.create(print)},
    {"3e38", 3e38}, {"math.huge", math.huge}, {"-math.huge", -math.huge}, {"0/0", 0 / 0},
}

local spares = {}
local function spare()
    local id = DlgRun("probe.dlog", "after slow")
    spares[#spares + 1] = id
    return id
end
function bad_arguments_heard() end

-- function, its good arguments (a function makes a fresh value)
local functions = {
    {"DlgRun", {"probe.dlog", "after slow"}},
    {"DlgRunAndWait", {"probe.dlog", "nobody"}},
    {"DlgWait", {spare}},
    {"DlgIsRunning", {spare}},
    {"DlgStop", {spare, true}},
    {"DlgStopAfterNodeCompletes", {spare, true}},
    {"DlgPause", {spare}},
    {"DlgResume", {spare}},
    {"DlgGetUserTable", {spare}},
    {"DlgGetCurrentDialog", {spare}},
    {"DlgGetCurrentNode", {spare}},
    {"DlgGetCurPlaybackController", {spare}},
    {"DlgGetChoices", {spare, true}},
    {"DlgSelectChoice", {spare, 1}},
    {"DlgResetSequenceNodeElements", {spare}},
    {"DlgResetConditionNodeElements", {spare}},
    {"DlgPreload", {"probe.dlog", "greeting", 0.5, 1, 2, false, true}},
    {"DlgClearRuntimeState", {}},
    {"DlgSetTrace", {true}},
    {"DlgEnable20System", {}},
    {"DlgIs20SystemEnabled", {}},
    {"DlgSetBehaviorAllowEndlessLangAliasChain", {}},
    {"DlgSetScriptNodeBlockingDefault", {false}},
    {"DlgSetExchangeChoreAgentRemap", {"Boatman", "Ferryman"}},
    {"DlgClearExchangeChoreAgentRemap", {}},
    {"DlgSetCallbackNodeBegin", {"bad_arguments_heard", "all"}},
    {"DlgSetCallbackNodeEnd", {"bad_arguments_heard", "all"}},
    {"DlgAddCallbackChoicesAvailable", {"bad_arguments_heard"}},
    {"DlgAddCallbackChoicesChanged", {"bad_arguments_heard"}},
    {"DlgAddCallbackDialogBegin", {"bad_arguments_heard"}},
    {"DlgAddCallbackDialogEnd", {"bad_arguments_heard"}},
}

local waiting = DlgRun("probe.dlog", "waiting")
step_dialogs(1)
DlgGetUserTable(waiting).mark = "kept"

local function untouched(what)
    local before = probe_updates("waiting")
    step_dialogs(1)
    expect_eq(DlgIsRunning(waiting), true, what .. ": the waiting dialog runs")
    expect_eq(probe_updates("waiting"), before + 1, what .. ": unpaused")
    expect_eq(DlgGetCurrentNode(waiting), node_id("waiting"), what .. ": at its node")
    local user = DlgGetUserTable(waiting)
    expect_eq(user and user.mark, "kept", what .. ": with its table")
end

-- The check sees a pause.
DlgPause(waiting)
step_dialogs(1)
local paused = probe_updates("waiting")
step_dialogs(1)
expect_eq(probe_updates("waiting"), paused, "a paused dialog is not stepped")
DlgResume(waiting)
untouched("resumed")

local function call(what, name, count, values)
    local ok, message
    expect_no_report("ScriptError", function()
        ok, message = pcall(_G[name], table.unpack(values, 1, count))
    end, what)
    expect_eq(ok, true, what .. ": " .. tostring(message))
    untouched(what)
end

local function goods(arguments)
    local values = {}
    for i, good in ipairs(arguments) do
        if type(good) == "function" then values[i] = good() else values[i] = good end
    end
    return values
end

for _, f in ipairs(functions) do
    local name, arguments = f[1], f[2]
    for _, kind in ipairs(kinds) do
        for position = 1, math.max(#arguments, 1) do
            local values = goods(arguments)
            local count = math.max(#arguments, position)
            if #kind == 1 then count = position - 1 else values[position] = kind[2] end
            call(name .. " argument " .. position .. " " .. kind[1], name, count, values)
        end
        local values = {}
        for i = 1, #arguments do values[i] = kind[2] end
        call(name .. " " .. kind[1] .. " everywhere", name, #kind == 1 and 0 or #arguments, values)
    end
end

-- What the settings calls left behind is taken back.
DlgSetCallbackNodeBegin("", "all")
DlgSetCallbackNodeEnd("", "all")
DlgClearExchangeChoreAgentRemap()
for _, id in ipairs(spares) do DlgStop(id) end
DlgStop(waiting)
