-- Hostile arguments of the Dlg functions that start, follow and steer
-- dialogs and change the dialog system's settings. None of them says
-- anything: a dialog, node or running dialog that a value does not name
-- shows only in the answer (-1, nil, false, an empty table) or in nothing
-- happening, so every kind is taken quietly. What the calls must survive is
-- the kind itself, and the frames after them with what they stored.
local h = hostile

-- The keeper's greeting as the running dialog, started when none runs and
-- stopped once the family is done. Where the game runs no dialog manager
-- (the lighthouse alone has none) it is -1 and nothing runs.
local started = {}
local function running_dialog()
    for _, id in ipairs(started) do
        if DlgIsRunning(id) then return id end
    end
    local id = DlgRun("keeper.dlog", "greeting")
    if id ~= -1 then started[#started + 1] = id end
    return id
end
local function stop_started()
    for _, id in ipairs(started) do DlgStop(id) end
    started = {}
end

-- A global function the callback lists may call.
function hostile_dlg_run_heard() end

hostile.add_family({"DlgRun", {
    DlgRun = {"dlg_run_dialog", "dlg_run_node"},
    -- Outside a script thread nothing waits; a dialog of no file keeps the
    -- calls from starting dialogs that nothing stops.
    DlgRunAndWait = {{"dlg_run_dialog", "elsewhere.dlog"}, "dlg_run_node"},
    DlgWait = {"dlg_run_id"},
    DlgIsRunning = {"dlg_run_id"},
    DlgStop = {"dlg_run_id", "flag?"},
    DlgStopAfterNodeCompletes = {"dlg_run_id", "flag?"},
    DlgPause = {"dlg_run_id"},
    DlgResume = {"dlg_run_id"},
    DlgGetUserTable = {"dlg_run_id"},
    DlgGetCurrentDialog = {"dlg_run_id"},
    DlgGetCurrentNode = {"dlg_run_id"},
    DlgGetCurPlaybackController = {"dlg_run_id"},
    DlgGetChoices = {"dlg_run_id", "flag?"},
    DlgSelectChoice = {"dlg_run_id", "dlg_run_number"},
    DlgResetSequenceNodeElements = {"dlg_run_id"},
    DlgResetConditionNodeElements = {"dlg_run_id"},
    DlgPreload = {"dlg_run_dialog", "dlg_run_node", "dlg_run_number", "dlg_run_number?", "dlg_run_number?",
                  "flag?", {"flag?", false}},
}, types = {
    -- Anything that names no dialog gives none: nothing is found or started.
    dlg_run_dialog = {good = "keeper.dlog", accepts = h.ALL},
    -- Anything but a name, an id text or a Symbol names no node.
    dlg_run_node = {good = "greeting", accepts = h.ALL},
    -- An id is read as a number and truncated; one that names no running
    -- dialog answers as a dialog that has ended does.
    dlg_run_id = {good = running_dialog, accepts = h.ALL},
    -- Read as a number (anything else reads as 0) that selects or schedules
    -- nothing it does not match.
    dlg_run_number = {good = 0.5, accepts = h.ALL},
}, after = stop_started})

-- The settings and the script callbacks, after the dialogs above: the
-- lists keep the names they were given, called with each dialog that
-- begins or ends from then on.
hostile.add_family({"DlgSettings", {
    DlgAddCallbackChoicesAvailable = {"dlg_run_callback"},
    DlgAddCallbackChoicesChanged = {"dlg_run_callback"},
    DlgAddCallbackDialogBegin = {"dlg_run_callback"},
    DlgAddCallbackDialogEnd = {"dlg_run_callback"},
    DlgSetCallbackNodeBegin = {"dlg_run_callback", "dlg_run_kind"},
    DlgSetCallbackNodeEnd = {"dlg_run_callback", "dlg_run_kind"},
    DlgSetExchangeChoreAgentRemap = {"dlg_run_callback", "dlg_run_callback", "dlg_run_callback", "dlg_run_callback"},
    DlgClearExchangeChoreAgentRemap = {ignores = true},
    DlgClearRuntimeState = {ignores = true},
    DlgSetTrace = {ignores = true},
    DlgEnable20System = {ignores = true},
    DlgIs20SystemEnabled = {ignores = true},
    DlgSetBehaviorAllowEndlessLangAliasChain = {ignores = true},
    DlgSetScriptNodeBlockingDefault = {{"flag", false}},
}, types = {
    -- A name is kept as given (a number is one, anything else reads as the
    -- empty name, which clears a node callback and adds no list entry); a
    -- name of no function calls nothing.
    dlg_run_callback = {good = "hostile_dlg_run_heard", accepts = h.ALL},
    -- A name that is no node kind changes nothing.
    dlg_run_kind = {good = "all", accepts = h.ALL},
}, after = function()
    DlgSetCallbackNodeBegin("", "all")
    DlgSetCallbackNodeEnd("", "all")
    DlgClearExchangeChoreAgentRemap()
end})
