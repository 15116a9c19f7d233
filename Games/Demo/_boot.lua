-- Boot script of the demo game: exercises the script runtime, tours the
-- engine's layers, restarts the engine once and quits. Reports go through
-- DemoLog (print writes nothing).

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
    local held = DemoTourStreams() and DemoTourResources() and DemoTourProperties() and DemoTourSaveData()
    -- A save bundle loaded back in the background while frames run.
    if held and DemoSaveBundleStart() then
        local waited = 0
        while not DemoSaveBundleLoaded() and waited < 300 do
            WaitForNextFrame()
            waited = waited + 1
        end
        held = DemoSaveBundleFinish(waited)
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
