-- Re-entry (see ReentryTest.cpp). Each kind of callback the engine makes
-- into scripts is armed, and from inside it one function that destroys,
-- stops, clears, unloads, reloads, resets or restarts is called on the
-- object that called it ("self"), on its owner ("owner") or on something
-- unrelated ("unrelated"); the frames after it run on. The call goes through
-- HostileCall: a Lua error is a fault, a ScriptError report a refusal, which
-- the summary counts. A function that takes no object is called once per
-- callback ("any").

-- The lighthouse agents a case may take away: when one is gone, the scene
-- opens again before the next case.
local kSceneAgents = {"keeper", "keeper_caption", "stairs", "lamp", "keeper_camera", "lighthouse_camera"}
local kScene = "lighthouse.scene"
local kDialog = "keeper.dlog"
local kBook = "harbour.dlg"
-- The book's solo item: it runs to its end with nobody choosing.
local kBookDialog = "farewell"
local kKey = "Reentry Key"

-- What a case made, taken away by the harness once the case is over.
local made = {controllers = {}, threads = {}, sounds = {}}
local function keep(list, value)
    if value then list[#list + 1] = value end
    return value
end

-- An idle script thread.
local function idle_thread()
    return keep(made.threads, ThreadStart(function() while true do WaitForNextFrame() end end))
end

local function keyed(agent)
    local props = AgentGetProperties(agent)
    PropertyCreate(props, kKey, "float", 0)
    return props
end

-- Something unrelated to every callback below: another agent with its own
-- animation, key and sound, a chore nobody plays and an idle thread.
local function unrelated()
    return {
        agent = AgentFind("stairs"),
        controller = keep(made.controllers, PlayAnimationLooping("stairs", "keeper_wave.anm")),
        animation = "keeper_wave.anm",
        chore = "keeper_talk.chore",
        sound = keep(made.sounds, SoundPlay("waves.wav")),
        props = keyed("lamp"),
        key = kKey,
        thread = idle_thread(),
    }
end

local function lighthouse_owner(agent)
    return function() return {agent = AgentFind(agent), scene = kScene, props = keyed(agent), key = kKey} end
end

-- A function a callback list names: calls the armed case's entry once it
-- is set; lists the engine keeps without a way to take an entry out stay
-- with it, quiet between cases.
local armed = nil
local function listed_callback(...)
    if armed then armed(...) end
end

-- The kinds of callback. `self` lists what the callback gives of itself;
-- `arm(enter)` makes the callback call enter(context of itself, ...) from
-- inside it; `disarm` takes it away again; `owner` makes the owner's
-- context; `system` names the dialog system the source needs.
local no_owner = function() return {} end

-- A callback the older dialog system names with `set`, heard while the
-- harbour's dialog runs.
local function legacy_source(name, set)
    return {name, system = "legacy", self = {"legacy"}, owner = lighthouse_owner("keeper"),
        arm = function(enter)
            function reentry_legacy_heard(id) enter({legacy = id}) end
            set("reentry_legacy_heard")
            DialogRun(kBook, kBookDialog)
        end,
        disarm = function() set("") end}
end

-- A dialog callback of the lists: the function the lists name calls in
-- while the case's flag is set.
local function dialog_list_source(name, flag)
    return {name, system = "dlg", self = {"dialog"}, owner = lighthouse_owner("keeper"),
        arm = function(enter)
            armed = function(id) enter({dialog = id}) end
            if not made.dlg_listened then
                DlgAddCallbackDialogBegin("reentry_dialog_began")
                DlgAddCallbackDialogEnd("reentry_dialog_ended")
                made.dlg_listened = true
            end
            made[flag] = true
            DlgRun(kDialog, "greeting")
        end}
end
local sources = {
    {"computed value", self = {"controller", "animation"}, owner = lighthouse_owner("keeper_caption"),
     arm = function(enter)
         local playing
         AnimationAddLuaEntry("keeper_nod.anm", {name = "Text Scale", data_type = "float", type = 5,
             ComputeValue = function(self, controller, time)
                 enter({controller = controller or playing, animation = "keeper_nod.anm"})
                 return 1
             end})
         playing = keep(made.controllers, PlayAnimationLooping("keeper_caption", "keeper_nod.anm"))
     end},
    {"chore end", self = {"controller", "chore", "animation", "thread"}, owner = lighthouse_owner("keeper"),
     arm = function(enter)
         local thread
         thread = keep(made.threads, ThreadStart(function()
             local playing = keep(made.controllers, ChorePlay("keeper_nod.chore"))
             ControllerWait(playing)
             enter({controller = playing, chore = "keeper_nod.chore", animation = "keeper_nod.anm", thread = thread})
         end))
     end},
    {"controller end", self = {"controller", "animation", "thread"}, owner = lighthouse_owner("keeper"),
     arm = function(enter)
         local thread
         thread = keep(made.threads, ThreadStart(function()
             local playing = keep(made.controllers, PlayAnimation("keeper", "keeper_nod.anm"))
             ControllerWait(playing)
             enter({controller = playing, animation = "keeper_nod.anm", thread = thread})
         end))
     end},
    {"sound end", self = {"sound", "controller", "thread"}, owner = lighthouse_owner("keeper_ears"),
     arm = function(enter)
         local thread
         thread = keep(made.threads, ThreadStart(function()
             local playing = keep(made.sounds, SoundPlay("gull.wav"))
             ControllerWait(playing)
             enter({sound = playing, controller = playing, thread = thread})
         end))
     end},
    {"property key", self = {"props", "key"}, owner = lighthouse_owner("keeper"),
     arm = function(enter)
         local props = keyed("keeper")
         local function heard() enter({props = props, key = kKey}) end
         made.key_callback = {props, heard}
         PropertyAddKeyCallback(props, kKey, heard)
         props[kKey] = 1
     end,
     disarm = function()
         local props, heard = table.unpack(made.key_callback)
         if AgentExists("keeper") then PropertyRemoveKeyCallback(props, kKey, heard) end
     end},
    {"agent destroyed", self = {"agent"}, owner = function() return {scene = kScene} end,
     arm = function(enter)
         local doomed = AgentCreate("reentry_doomed", "demo_agent.prop", Vector(0, 0, 0), Vector(0, 0, 0), kScene)
         AgentAddOnDestroyCallback(doomed, function(agent) enter({agent = agent}) end)
         AgentDestroy(doomed)
     end},
    {"camera change", self = {"agent", "scene"}, owner = function() return {scene = kScene} end,
     arm = function(enter)
         armed = function() enter({agent = AgentFind("keeper_camera"), scene = kScene}) end
         -- Named again on a scene opened anew (its agents are new).
         local marker = AgentFind("lighthouse_camera")
         if made.camera_listened ~= marker then
             SceneAddOnCameraChangeCallback(kScene, "reentry_camera_changed")
             made.camera_listened = marker
         end
         CameraActivate("keeper_camera")
     end,
     disarm = function() CameraActivate("lighthouse_camera") end},
    {"scene open", self = {"scene", "agent"}, owner = function() return {scene = kScene, agent = AgentFind("keeper")} end,
     arm = function(enter)
         function harbour() enter({scene = "harbour.scene", agent = AgentFind("harbour_master")}) end
         SceneAdd("harbour", "harbour")
     end,
     disarm = function()
         harbour = nil
         if SceneIsActiveByName("harbour.scene") then SceneRemove("harbour.scene") end
     end},
    {"input mapper", self = {"mapper", "handler", "agent"}, owner = lighthouse_owner("keeper"),
     arm = function(enter)
         local handler = {}
         function handler:DemoOnClick(event)
             enter({mapper = "demo_clicks", handler = handler, agent = AgentFind(event.agentName)})
         end
         made.handler = handler
         InputMapperAddHandler("demo_clicks", handler)
         InputMapperQueueEvent(816, 0, "keeper")
     end,
     disarm = function()
         InputMapperRemoveHandler("demo_clicks", made.handler)
         -- Read again from its file: a case may have cleared its mappings.
         Unload("demo_clicks.imap")
     end},
    {"web answer", self = {}, owner = no_owner,
     arm = function(enter)
         armed = function() enter({}) end
         HttpGetAsync(reentry_web_url, "reentry_web_heard", 60, {})
     end},
    dialog_list_source("dialog begin", "begin_armed"),
    dialog_list_source("dialog end", "end_armed"),
    {"dialog node", system = "dlg", self = {"dialog"}, owner = lighthouse_owner("keeper"),
     arm = function(enter)
         function reentry_dialog_node(dialog, node, id) enter({dialog = id}) end
         DlgSetCallbackNodeBegin("reentry_dialog_node", "all")
         DlgRun(kDialog, "greeting")
     end,
     disarm = function() DlgSetCallbackNodeBegin("", "all") end},
    -- The greeting's script node sets a field of the dialog's table: the
    -- field's assignment calls in from inside the node's script.
    {"node script", system = "dlg", self = {"dialog"}, owner = lighthouse_owner("keeper"),
     arm = function(enter)
         local id = DlgRun(kDialog, "greeting")
         setmetatable(DlgGetUserTable(id), {__newindex = function(t, k, v)
             rawset(t, k, v)
             enter({dialog = id})
         end})
     end},
    legacy_source("legacy dialog begin", DialogUISetDlgBeginCallback),
    legacy_source("legacy dialog end", DialogUISetDlgEndCallback),
    -- The item list keeps the function it was named with, so the case's
    -- entry goes through the listed callback.
    {"legacy dialog item", system = "legacy", self = {"legacy"}, owner = lighthouse_owner("keeper"),
     arm = function(enter)
         armed = function(id) enter({legacy = id}) end
         -- Closing every scene resets the dialogs and their callbacks: the
         -- list is named again once the lighthouse is opened anew.
         local marker = AgentFind("lighthouse_camera")
         if made.item_listened ~= marker then
             DialogUISetItemBeginCallback("reentry_legacy_item")
             made.item_listened = marker
         end
         DialogRun(kBook, kBookDialog)
     end},
    -- The destroy callbacks of an agent the scene deletes at once.
    {"agent deleted", self = {"agent"}, owner = function() return {scene = kScene} end,
     arm = function(enter)
         local doomed = AgentCreate("reentry_doomed", "demo_agent.prop", Vector(0, 0, 0), Vector(0, 0, 0), kScene)
         AgentAddOnDestroyCallback(doomed, function(agent) enter({agent = agent}) end)
         SceneDeleteAgent(kScene, "reentry_doomed")
     end},
    -- The naming function of a copy, called while the scene makes it.
    {"agent duplicate naming", self = {"agent"}, owner = function() return {scene = kScene} end,
     arm = function(enter)
         local original = AgentCreate("reentry_original", "demo_agent.prop", Vector(0, 0, 0), Vector(0, 0, 0), kScene)
         AgentDuplicate("", original, false, false, false, false, false, kScene, function()
             enter({agent = original})
             return "reentry_copy"
         end)
     end},
}

function reentry_camera_changed(...) listed_callback(...) end
function reentry_web_heard(...) listed_callback(...) end
function reentry_legacy_item(...) listed_callback(...) end
function reentry_dialog_began(...) if made.begin_armed then listed_callback(...) end end
function reentry_dialog_ended(...) if made.end_armed then listed_callback(...) end end

-- The functions called from inside: a name and the context fields it is
-- given (a function of the context for other arguments).
local actions = {
    {"AgentDestroy", "agent"},
    {"AgentHide", "agent", args = function(c) return c.agent, true end},
    {"AgentDetach", "agent"},
    {"AgentRemovePropertyKeyValues", "agent", "props", args = function(c) return c.agent, c.props, {kKey} end},
    {"SceneDeleteAgent", "agent", args = function(c) return kScene, AgentGetName(c.agent) end},
    {"SceneRemove", "scene"},
    {"SceneHide", "scene", args = function(c) return c.scene, true end},
    {"SceneOpen", "scene", args = function(c) return (c.scene:gsub("%.scene$", "")) end},
    {"SceneRemoveAll"},
    {"ControllerKill", "controller"},
    {"ControllerStop", "controller"},
    {"ControllerPause", "controller"},
    {"ChoreGoToPauseAndKill", "chore", args = function(c) return c.chore, 0 end},
    {"ChoreRemoveAgent", "chore", args = function(c) return c.chore, "keeper" end},
    {"ChoreResourceRemoveAnimatedValue", "chore", args = function(c) return c.chore, 0, "Text Scale" end},
    {"AnimationClear", "animation"},
    {"Unload", "animation"},
    {"UnloadAll"},
    {"EngineFlushCache"},
    {"SoundStopWithCoda", "sound"},
    {"SoundUnloadEventBank", args = function() return "lighthouse_bell.bank" end},
    {"PropertyRemove", "props", "key"},
    {"PropertyClearKeys", "props"},
    {"PropertyRemoveKeyCallback", "props", "key", args = function(c) return c.props, c.key, function() end end},
    {"PropertyRemoveMultiKeyCallback", "props", "key", args = function(c) return c.props, {c.key}, function() end end},
    {"PropertyClearKeyCallbacks", "props"},
    {"ThreadKill", "thread"},
    {"InputMapperRemoveHandler", "mapper", "handler"},
    {"InputMapperClear", "mapper"},
    {"DlgStop", "dialog"},
    {"DlgStopAfterNodeCompletes", "dialog"},
    {"DlgResetSequenceNodeElements", "dialog"},
    {"DlgResetConditionNodeElements", "dialog"},
    {"DlgRun", "dialog", args = function() return kDialog, "greeting" end},
    {"DlgClearRuntimeState"},
    {"DlgSetCallbackNodeBegin", args = function() return "", "all" end},
    {"DlgSetCallbackNodeEnd", args = function() return "", "all" end},
    {"DlgClearExchangeChoreAgentRemap"},
    {"DialogStop", "legacy"},
    {"DialogRun", "legacy", args = function() return kBook, kBookDialog end},
    {"DialogStopAll"},
    {"DialogClearRuntimeState"},
    {"DialogUISetDlgBeginCallback", args = function() return "" end},
    {"DialogUISetDlgEndCallback", args = function() return "" end},
    {"NetworkAPICloudCancelAll"},
    {"SyncFsCancel"},
}

-- Functions whose names say they take something away, and why the family
-- does not call them from inside a callback.
local left_out = {
    -- They end, restart or rebuild the whole run.
    ResetEngine = "restarts the engine", ResetGame = "restarts the game", ResetSystemHardware = "restarts the engine",
    StopPlayingGame = "ends the game",
    -- They change nothing a callback holds.
    PerfElapsedAndReset = "a timer reading", PerfReset = "a timer", RolloverResetStatus = "the rollover's state",
    ParticleEmitterGetAndResetSpawnCounter = "a counter", GetNeedResetEngine = "a reading", GetResetCode = "a reading",
    GetResetUserBit = "a reading", SetResetUserBit = "a flag", ChoreGetResetNavCamsOnExit = "a reading",
    CameraSetNavResetOnActivate = "a camera setting", ResetShaderEmulation = "a render setting",
    ResetSourceSafe = "a tool's setting", RenderReset = "the device, not a scene object",
    CursorHide = "the cursor", CursorReset = "the cursor", PlatformHideKeyboard = "the platform keyboard",
    PlatformHideActivityIndicator = "the platform indicator", PlatformFlushStats = "the platform's statistics",
    PlatformResetStatsAndAchievements = "the platform's statistics", ShaderHideTexture = "a render setting",
    TextureSetFiltering = "a texture setting", LightRemoveGroup = "a light group name",
    AgentResetSkeletonHomogenousInfo = "a skeleton setting", FileClearLastErrorCorruptSaveFile = "a reading",
    SaveLoadClearRuntimeProperties = "the save's runtime keys, no callback's object",
    LocalizationClearAll = "language settings", GameLogicClear = "the story's keys, no callback's object",
    -- Files and stores of the user, the event log and the cloud: no
    -- callback above holds them.
    FileDelete = "a user file", ResourceDelete = "a user file", SaveLoadRemoveUserFiles = "user files",
    BundleRemoveResource = "a bundle entry", EventLogRemove = "an event log", ForceEventLogFlushPage = "an event log",
    DeleteAllEventsAfterEvent = "an event log", NetworkAPIClearCredential = "a credential",
    MailDeleteMailboxEmail = "a mailbox", ContainerClear = "a script container", ContainerRemoveElement = "a script container",
    PropertyClearGlobals = "the global property sets", PropertyRemoveGlobal = "a global property set",
    InputMapperDeleteEvent = "a mapping, as the mapper's own walk reads them",
    EngineRemoveOnAgentSetupCallback = "a setup hook no callback above is",
    PathAgentStop = "a walk none of the callbacks makes", PhysicsStopAllMovingAgents = "moves none of them makes",
    PhysicsStopMovingAgent = "moves none of them makes",
    ChoreSetAgentRemap = "a setting", DlgPreload = "preloads", ScenePreload = "preloads", AgentPreLoad = "preloads",
    PreLoad = "preloads", PreloadAsync = "preloads", ResourceAdvancePreloadBatch = "preloads",
    SceneSetSkipRenderResroucesDuringPreload = "a setting", RenderPreloadShader = "a render setting",
    RenderEffectPreloadPackage = "a render setting", RenderBeginEffectPreloadRecording = "a render setting",
    RenderEndEffectPreloadRecording = "a render setting", RenderSetEffectPreloadRecordingEnabled = "a render setting",
    PlatformGetFreeDiskSpace = "a reading",
    -- They name callbacks for something going away; they take nothing away.
    AgentAddOnDestroyCallback = "adds the callback of an agent's destruction (a source above)",
    SubtitleSetDestroyCallback = "names the callback of a subtitle's end",
}

local kVerbs = {"Destroy", "Delete", "Remove", "Clear", "Kill", "Stop", "Unload", "Reset", "Restart", "Reload",
                "Close", "Cancel", "Hide", "Detach", "Flush"}

-- Registered functions whose names take something away that neither the
-- actions nor the list of those left out name.
function reentry_unlisted()
    local listed = {}
    for _, action in ipairs(actions) do listed[action[1]] = true end
    local names = {}
    for _, fns in pairs(HostileCollections()) do
        for _, fn in ipairs(fns) do
            for _, verb in ipairs(kVerbs) do
                if fn:find(verb, 1, true) and not listed[fn] and not left_out[fn] then
                    names[#names + 1] = fn
                    break
                end
            end
        end
    end
    table.sort(names)
    return names
end

local function has_all(fields, action)
    for i = 2, #action do
        if not fields[action[i]] then return false end
    end
    return true
end

local function set_of(list)
    local set = {}
    for _, v in ipairs(list) do set[v] = true end
    return set
end

local kUnrelatedFields = set_of({"agent", "controller", "animation", "chore", "sound", "props", "key", "thread"})

-- The callback kinds: "<name>\t<dialog system>" ("dlg" where the source
-- names none, the system the engine starts on by default).
function reentry_sources()
    local names = {}
    for _, source in ipairs(sources) do names[#names + 1] = source[1] .. "\t" .. (source.system or "dlg") end
    return names
end

-- The cases of one kind of callback, in order: "<source> / <function> / <role>".
local cases = {}
local case_of = {}
function reentry_cases(kind)
    cases, case_of = {}, {}
    for _, source in ipairs(sources) do
        if source[1] == kind then
            local owner_fields = {}
            for field in pairs(source.owner()) do owner_fields[field] = true end
            for _, action in ipairs(actions) do
                local roles = {}
                if #action == 1 then
                    roles = {"any"}
                else
                    if has_all(set_of(source.self), action) then roles[#roles + 1] = "self" end
                    if has_all(owner_fields, action) then roles[#roles + 1] = "owner" end
                    if has_all(kUnrelatedFields, action) then roles[#roles + 1] = "unrelated" end
                end
                for _, role in ipairs(roles) do
                    local name = source[1] .. " / " .. action[1] .. " / " .. role
                    cases[#cases + 1] = name
                    case_of[name] = {source = source, action = action, role = role}
                end
            end
        end
    end
    return cases
end

local totals = {}
local order = {}
local faults = {}
local current = nil

local function count_of(source)
    local c = totals[source]
    if not c then
        c = {cases = 0, called = 0, refused = 0, reports = 0, errors = 0}
        totals[source] = c
        order[#order + 1] = source
    end
    return c
end

local function fault(text)
    faults[#faults + 1] = text
end

-- Arms the case's callback; its first call runs the case's function.
function reentry_arm(name)
    local case = case_of[name]
    assert(case, "no case " .. name)
    local c = count_of(case.source[1])
    c.cases = c.cases + 1
    current = {name = name, case = case, done = false}
    local role_context = nil
    if case.role == "owner" then
        role_context = case.source.owner()
    elseif case.role == "unrelated" then
        role_context = unrelated()
    end
    local running = current
    local function enter(self_context)
        if running.done or current ~= running then return end
        running.done = true
        c.called = c.called + 1
        local context = role_context or self_context
        local action = case.action
        local fn = action[1]
        local values
        if action.args then
            values = table.pack(action.args(context))
        else
            values = {n = #action - 1}
            for i = 2, #action do values[i - 1] = context[action[i]] end
        end
        local ok, message, lines = HostileCall(_G[fn], values.n, table.unpack(values, 1, values.n))
        if not ok then
            c.errors = c.errors + 1
            fault(name .. ": " .. fn .. " raised a Lua error: " .. tostring(message))
        end
        c.refused = c.refused + #lines
    end
    local ok, message = pcall(case.source.arm, enter)
    if not ok then
        c.errors = c.errors + 1
        fault(name .. ": arming the callback raised a Lua error: " .. tostring(message))
        current.done = true
    end
end

-- Whether the armed case's callback has run its function.
function reentry_called()
    return current == nil or current.done
end

local function scene_whole()
    if not SceneIsActiveByName(kScene) then return false end
    for _, agent in ipairs(kSceneAgents) do
        if not AgentExists(agent) then return false end
    end
    return true
end

-- Ends the case: what it made is taken away; the reports of the frames
-- after it are counted; true when the lighthouse must open again.
function reentry_settle(reports)
    local case = current.case
    local c = count_of(case.source[1])
    c.reports = c.reports + reports
    if not current.done then fault(current.name .. ": the callback was never called") end
    current.done = true
    armed = nil
    made.begin_armed, made.end_armed = nil, nil
    if case.source.disarm then
        local ok, message = pcall(case.source.disarm)
        if not ok then fault(current.name .. ": taking the callback away raised a Lua error: " .. tostring(message)) end
    end
    for _, thread in ipairs(made.threads) do ThreadKill(thread) end
    for _, controller in ipairs(made.controllers) do ControllerKill(controller) end
    for _, sound in ipairs(made.sounds) do ControllerKill(sound) end
    made.threads, made.controllers, made.sounds = {}, {}, {}
    if DlgStop then
        for id = 0, 64 do DlgStop(id) end
    end
    DialogStopAll()
    -- A dialog's items run a counted number of times: each case starts
    -- from none run.
    DialogClearRuntimeState()
    for _, agent in ipairs({"reentry_doomed", "reentry_original", "reentry_copy"}) do
        if AgentExists(agent) then AgentDestroy(agent) end
    end
    -- A hidden speaker's items do not run.
    for _, agent in ipairs(kSceneAgents) do
        if AgentExists(agent) then AgentHide(agent, false) end
    end
    -- Values a case added or cleared go with the loaded animations.
    Unload("keeper_nod.anm")
    Unload("keeper_wave.anm")
    return not scene_whole()
end

function reentry_faults()
    return faults
end

function reentry_summary()
    local rows = {string.format("%-22s %6s %7s %8s %8s %10s", "callback", "cases", "called", "refused",
                                "reports", "lua errors")}
    for _, name in ipairs(order) do
        local c = totals[name]
        rows[#rows + 1] = string.format("%-22s %6d %7d %8d %8d %10d", name, c.cases, c.called, c.refused,
                                        c.reports, c.errors)
    end
    return table.concat(rows, "\n")
end
