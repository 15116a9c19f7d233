-- Dusk at the lighthouse, played by agents the script makes: a skiff rows in
-- to the pier with a lantern hung on it, a camera of its own follows it, and
-- a gull's pebble falls through the pier gate, which tells who passes.

local story = require("demo_helpers.lua")

local chapter = {}

-- Agents whose movement has ended, by name. The done-moving callback stays
-- for the rest of the run, so it is added once.
local arrived = {}
local listening = false

-- Every frame is at least a millisecond of game time, so this many frames
-- outlast any movement of the chapter.
local kMaxWaitFrames = 5000

-- The gate's functions, named by its class (demo_gate.prop).
function DemoOnGateEntered(other, gate)
    DemoLog("The " .. AgentGetName(other) .. " drops under the " .. AgentGetName(gate) .. ".")
end

function DemoOnGateExited(other, gate)
    DemoLog("The " .. AgentGetName(other) .. " is through the " .. AgentGetName(gate) .. ".")
end

local function WaitUntilArrived(name)
    local frames = 0
    while not arrived[name] and frames < kMaxWaitFrames do
        WaitForNextFrame()
        frames = frames + 1
    end
    return arrived[name] == true
end

function chapter.Play()
    if not listening then
        PhysicsSetDoneMovingCallback(function(name) arrived[name] = true end)
        listening = true
    end
    local scene = "lighthouse"

    -- The skiff puts out with its lantern; hung on the skiff, the lantern
    -- keeps its place and goes where the skiff goes.
    local skiff = AgentCreate("skiff", "demo_agent.prop", Vector(-6, 0, 12), Vector(0, 0, 0), scene)
    local lantern = AgentCreate("lantern", "demo_agent.prop", Vector(-6, 1.5, 12), Vector(0, 0, 0), scene)
    AgentAttach(lantern, skiff)
    -- The camera finds the skiff by name (demo_follow_camera.prop) on its
    -- first frame.
    AgentCreate("skiff_camera", "demo_follow_camera.prop", Vector(0, 8, -20), Vector(0, 0, 0), scene)
    DemoLog("Dusk at the lighthouse: a skiff puts out with a lantern at its bow, and a camera follows it.")

    -- Both movements move the agent's node; only the pebble falls.
    PhysicsMoveAgentToByTime(skiff, Vector(6, 0, 12), 1.2, true, false)
    if not WaitUntilArrived("skiff") then
        return story.Fail("the skiff never reached the pier")
    end
    DemoLog("The skiff ties up at the pier at " .. tostring(AgentGetWorldPos(skiff)) ..
            "; its lantern swings at " .. tostring(AgentGetWorldPos(lantern)) .. ".")

    -- The gull lets a pebble fall; thrown on, it falls through the gate
    -- onto the pier.
    AgentCreate("gate", "demo_gate.prop", Vector(14, 0, 0), Vector(0, 0, 0), scene)
    local pebble = AgentCreate("pebble", "demo_agent.prop", Vector(14, 5, -4), Vector(0, 0, 0), scene)
    DemoLog("A gull over the pier lets a pebble fall.")
    PhysicsMoveAgentToByTime(pebble, Vector(14, 0, 4), 0.8, true, true)
    if not WaitUntilArrived("pebble") then
        return story.Fail("the pebble never landed")
    end
    DemoLog("The pebble lands on the pier at " .. tostring(AgentGetWorldPos(pebble)) .. ".")

    -- The camera glides on until it stands behind the moored skiff.
    Sleep(1)
    DemoLog("The skiff's camera comes to rest behind it, looking down on it.")
end

return chapter
