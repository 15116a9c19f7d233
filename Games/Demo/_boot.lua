-- Boot script of the demo game: exercises the script runtime, tours the
-- engine's layers, opens its scenes, restarts the engine once and quits.
-- Reports go through DemoLog (print writes nothing).

-- Every frame calls EnginePostUpdate; shutdown calls DemoOnShutdown.
local postUpdates = 0
function EnginePostUpdate()
    postUpdates = postUpdates + 1
end
SetDoPostUpdateScriptCall(true)
function DemoOnShutdown()
    DemoLog("shutdown: " .. postUpdates .. " frame(s) with a post-update call in this pass")
end
RegisterShutdownCallback("DemoOnShutdown")

if GetResetCode() == 2 then
    -- The second pass, after ResetEngine: the user bit set before it survived.
    DemoLog("restart: the engine started again (user bit 0 " .. tostring(GetResetUserBit(0)) .. ")")
    DemoLog("Demo: all tours passed")
    EngineQuit()
    return
end

DemoLog("boot: started (loaded = " .. tostring(loaded) .. ")")

-- A second script, as a module and as a plain file.
local helpers = require("demo_helpers.lua")
DemoLog("require: " .. helpers.Describe())
local name, count = dofile("demo_helpers.lua").Describe(), select("#", dofile("demo_helpers.lua"))
DemoLog("dofile: " .. name .. ", " .. count .. " result(s)")

-- error() only reports; the script goes on.
error("the demo raises this on purpose")
DemoLog("error: reported, and the boot script went on")

-- The table additions.
local doors = {"front", "cellar", "attic"}
DemoLog("table: cellar is entry " .. tostring(table.find(doors, "cellar")) ..
        ", contains attic " .. tostring(table.contains(doors, "attic")) ..
        ", getn " .. table.getn(doors))

-- Vector3 arithmetic.
local a = DemoVector(1, 2, 3)
local b = DemoVector(0.5, 0.5, 0.5)
local sum = a + b
local scaled = 2 * a
DemoLog("vector: a + b = " .. tostring(sum) .. ", 2 * a = " .. tostring(scaled) ..
        ", -b.z = " .. (-b).z .. ", a == a + 0 " .. tostring(a == a + DemoVector(0, 0, 0)))

-- Symbols.
local door = DemoSymbol("door")
DemoLog("symbol: door .. '_open' equals the Symbol of 'door_open': " ..
        tostring(door .. "_open" == DemoSymbol("door_open")))

-- The game's settings, read and written as a table.
local settings = DemoSettings()
if settings then
    local title = settings["Demo Title"]
    settings["Demo Title"] = title .. " (booted)"
    DemoLog("settings: title \"" .. tostring(title) .. "\" became \"" .. settings["Demo Title"] .. "\"")
end

-- Scenes: requests are carried out by the next frames' scene update.
local function WaitFrames(count)
    for i = 1, count do
        WaitForNextFrame()
    end
end

-- The entry calls of the two scenes.
function DemoOnHarbourOpened(how)
    DemoLog("scenes: the harbour's entry call ran (" .. how .. ")")
end
function lighthouse()
    DemoLog("scenes: the lighthouse's entry call ran")
end

-- Opens the harbour, moves and shows its agents, then opens the lighthouse
-- (which brings the shore folk's agents along) and lights its lamp.
local function DemoTourScenes()
    SceneOpen("harbour", "DemoOnHarbourOpened", "from the \"boot\" script")
    WaitFrames(2)
    if not SceneIsActive("harbour") then
        DemoLog("scenes: the harbour did not open")
        return false
    end
    DemoLog("scenes: harbour open with " .. table.concat(SceneGetAgentNames("harbour"), ", "))
    local boat = AgentFind("boat")
    AgentSetPos(boat, DemoVector(1, 0, 6))
    DemoLog("scenes: the boat moved to " .. tostring(AgentGetWorldPos(boat)))
    local net = AgentFind("fishing_net")
    local hidden = AgentIsHidden(net)
    AgentHide(net, false)
    DemoLog("scenes: the fishing net was hidden " .. tostring(hidden) .. ", now " .. tostring(AgentIsHidden(net)))

    SceneOpen("lighthouse")
    WaitFrames(2)
    local open = table.concat(SceneGetActiveSceneNames(true), ", ")
    if SceneIsActive("harbour") or not SceneIsActive("lighthouse") or not AgentExists("gull") then
        DemoLog("scenes: the lighthouse did not replace the harbour (open: " .. open .. ")")
        return false
    end
    DemoLog("scenes: open now " .. open .. "; the gull came with the shore folk, the boat is gone " ..
            tostring(not AgentExists("boat")))
    local lamp = AgentGetProperties("lamp")
    lamp["Lamp Lit"] = true
    DemoLog("scenes: " .. lamp["Demo Description"] .. " is lit " .. tostring(AgentGetProperties("lamp")["Lamp Lit"]) ..
            "; the keeper is " .. AgentGetProperties("keeper")["Demo Description"])
    return AgentGetProperties("lamp")["Lamp Lit"] == true
end

-- Threads: one sleeps in steps, one waits frame by frame.
local sleeper = ThreadStart(function(steps)
    for i = 1, steps do
        Sleep(0.05)
        DemoLog("thread: sleeper woke " .. i .. " of " .. steps)
    end
end, 3)
ThreadStart(function()
    local frames = 0
    while ThreadIsRunning(sleeper) do
        WaitForNextFrame()
        frames = frames + 1
    end
    DemoLog("thread: the watcher saw the sleeper end after " .. frames .. " frame(s)")

    -- The engine's layers, one tour each.
    local held = DemoTourStreams() and DemoTourResources() and DemoTourProperties() and DemoTourSaveData() and
                 DemoTourScenes()
    -- The general script library, one tour per family.
    for _, tour in ipairs({"demo_properties.lua", "demo_logic.lua", "demo_engine.lua", "demo_system.lua",
                           "demo_math.lua", "demo_cursors.lua", "demo_layout.lua", "demo_resources.lua",
                           "demo_text.lua", "demo_records.lua"}) do
        held = held and require(tour).Tour()
    end
    -- A save bundle loaded back in the background while frames run.
    if held and DemoSaveBundleStart() then
        local waited = 0
        while not DemoSaveBundleLoaded() and waited < 300 do
            WaitForNextFrame()
            waited = waited + 1
        end
        held = DemoSaveBundleFinish(waited)
        -- Files and bundles, the save bundle among them.
        held = held and require("demo_files.lua").Tour()
    else
        held = false
    end
    if not held then
        DemoLog("Demo: a tour failed")
        EngineQuit()
        return
    end
    DemoLog("boot: done; restarting the engine")
    SetResetUserBit(0, true)
    ResetEngine()
end)
DemoLog("boot: " .. GetNumExecutingThreads() .. " thread(s) started")
