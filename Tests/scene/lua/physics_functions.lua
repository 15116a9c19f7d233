-- Run with field.scene open: Ball, Rock and Stone at the origin, nothing
-- moving. Frames are 100 ms. Every finished movement is noted by name in
-- physics_done through the callback registered by name below.
physics_done = {}
function on_physics_done(name)
    physics_done[#physics_done + 1] = name
end
PhysicsSetDoneMovingCallback("on_physics_done")

function take_done()
    local text = table.concat(physics_done, " ")
    physics_done = {}
    return text
end

local origin = Vector(0, 0, 0)

-- Refusals, each reported under the function's name; nothing moves.
local refused = {
    {"PhysicsMoveAgentToByTime: no agent is named nobody",
     function() PhysicsMoveAgentToByTime("nobody", Vector(1, 0, 0), 1, true, false) end},
    {"PhysicsMoveAgentToByTime: argument 3: the time must be above 0, got 0",
     function() PhysicsMoveAgentToByTime("Ball", Vector(1, 0, 0), 0, true, false) end},
    {"PhysicsMoveAgentThroughByTime: argument 3: the time must be above 0, got -2",
     function() PhysicsMoveAgentThroughByTime("Ball", Vector(1, 0, 0), -2, true, false, "time", 0) end},
    {"PhysicsMoveAgentToBySpeed: argument 3: the speed must be above 0, got 0",
     function() PhysicsMoveAgentToBySpeed("Ball", Vector(1, 0, 0), 0, true, false) end},
    {"PhysicsMoveAgentThroughBySpeed: argument 3: the speed must be above 0, got -1",
     function() PhysicsMoveAgentThroughBySpeed("Ball", Vector(1, 0, 0), -1, true, false, "time", 0) end},
    {"PhysicsMoveAgentToByTime: argument 3: number expected, got no value",
     function() PhysicsMoveAgentToByTime("Ball", Vector(1, 0, 0)) end},
    {"PhysicsMoveAgentToByTime: argument 2: Vector3 expected, got number",
     function() PhysicsMoveAgentToByTime("Ball", 7, 1, true, false) end},
    {"PhysicsMoveAgent: argument 3: Vector3 expected, got boolean",
     function() PhysicsMoveAgent("Ball", Vector(1, 0, 0), true, true, "time", 1) end},
    {"PhysicsStopMovingAgent: no agent is named nobody", function() PhysicsStopMovingAgent("nobody", true) end},
    {"PhysicsSetDoneMovingCallback: argument 1: a function or the name of one expected, got number",
     function() PhysicsSetDoneMovingCallback(42) end},
    {"PhysicsSetDoneMovingCallback: argument 1: nothing is named no_such_function",
     function() PhysicsSetDoneMovingCallback("no_such_function") end},
}
for _, row in ipairs(refused) do
    expect_report("ScriptError", row[1], row[2])
    expect_eq(PhysicsGetMovingAgentPos("Ball"), origin, row[1])
end
expect_eq(PhysicsGetMovingAgentPos("nobody"), origin, "an agent that does not resolve")
expect_eq(take_done(), "", "nothing finished")

-- A missing target reads as the origin; a started movement's position is
-- its start until the first step.
AgentSetPos("Ball", Vector(1, 0, 0))
PhysicsMoveAgentToByTime("Ball", nil, 1, true, false)
expect_eq(PhysicsGetMovingAgentPos("Ball"), Vector(1, 0, 0), "moving from (1, 0, 0)")
-- The same spot: by speed leaves the movement running, by time stops it.
PhysicsMoveAgentToBySpeed("Ball", Vector(1, 0, 0), 1, true, false)
expect_eq(PhysicsGetMovingAgentPos("Ball"), Vector(1, 0, 0), "still moving")
PhysicsMoveAgentToByTime("Ball", Vector(1, 0, 0), 1, true, false)
expect_eq(PhysicsGetMovingAgentPos("Ball"), origin, "stopped")
AgentSetPos("Ball", origin)

-- Stops: silent without the flag (or with it false), the callbacks with it;
-- a name registered twice runs twice.
local stops = {
    -- what, the stop, the names noted
    {"stop without the flag", function() PhysicsStopMovingAgent("Ball") end, ""},
    {"stop with false", function() PhysicsStopMovingAgent("Ball", false) end, ""},
    {"stop with true", function() PhysicsStopMovingAgent("Ball", true) end, "Ball"},
    {"stop-all without the flag", function() PhysicsStopAllMovingAgents() end, ""},
    {"stop-all with true, the last started first", function() PhysicsStopAllMovingAgents(true) end, "Stone Ball"},
}
for _, row in ipairs(stops) do
    PhysicsMoveAgentToByTime("Ball", Vector(5, 0, 0), 10, true, false)
    PhysicsMoveAgentToByTime("Stone", Vector(5, 0, 0), 10, true, false)
    PhysicsStopMovingAgent("Stone")
    PhysicsMoveAgentToByTime("Stone", Vector(5, 0, 0), 10, true, false)
    row[2]()
    expect_eq(take_done(), row[3], row[1])
    PhysicsStopAllMovingAgents()
end
-- Stops from inside a done callback: what has had its finish is not finished
-- again, so each agent's callbacks run once and no nesting bound is met.
function restop_done(name)
    if restop then restop(name) end
end
PhysicsSetDoneMovingCallback("restop_done")
local restops = {
    -- what, the stop made from each callback, the names noted
    {"stop-all with true from every callback", function() PhysicsStopAllMovingAgents(true) end, "Stone Ball"},
    {"each agent stops itself with true", function(name) PhysicsStopMovingAgent(name, true) end, "Stone Ball"},
    {"the first stops the other with true", function() PhysicsStopMovingAgent("Ball", true) end, "Stone Ball"},
    {"the first stops all without callbacks", function() PhysicsStopAllMovingAgents() end, "Stone"},
}
local outer_stops = {
    {"stop-all with true", function() PhysicsStopAllMovingAgents(true) end},
    {"each stopped with true", function()
        PhysicsStopMovingAgent("Stone", true)
        PhysicsStopMovingAgent("Ball", true)
    end},
}
for _, row in ipairs(restops) do
    for _, outer in ipairs(outer_stops) do
        local what = row[1] .. ", under " .. outer[1]
        PhysicsMoveAgentToByTime("Ball", Vector(5, 0, 0), 10, true, false)
        PhysicsMoveAgentToByTime("Stone", Vector(5, 0, 0), 10, true, false)
        restop = row[2]
        expect_no_report("ScriptError", outer[2], what)
        restop = nil
        expect_eq(take_done(), row[3], what)
        expect_eq(PhysicsGetMovingAgentPos("Ball"), origin, what .. ": nothing moves")
        PhysicsStopAllMovingAgents()
    end
end

done_count = 0
function count_done()
    done_count = done_count + 1
end
PhysicsSetDoneMovingCallback("count_done")
PhysicsSetDoneMovingCallback("count_done")
PhysicsMoveAgentToByTime("Rock", Vector(5, 0, 0), 10, true, false)
PhysicsStopMovingAgent("Rock", true)
expect_eq(done_count, 2, "registered twice, called twice")
expect_eq(take_done(), "Rock")

-- Movements run by frames: each row starts the ball at `from`, 15 frames
-- (1.5 s) pass, then its position, the movement's position (zero once it
-- finished) and the finish are checked.
local drop = Vector(0, 4.9, 0)
physics_frame_cases = FrameCases({
    -- what, from, start, position after 1.5 s, still moving
    {"to by time arrives and finishes", origin,
     function() PhysicsMoveAgentToByTime("Ball", Vector(1, 0, 0), 1, true, false) end, Vector(1, 0, 0), false},
    {"to by speed: 2 at 2 per second", origin,
     function() PhysicsMoveAgentToBySpeed("Ball", Vector(2, 0, 0), 2, true, false) end, Vector(2, 0, 0), false},
    {"through, 'TIME' in capitals finishes at the time", origin,
     function() PhysicsMoveAgentThroughByTime("Ball", Vector(1, 0, 0), 1, true, false, "TIME", 0) end,
     Vector(1, 0, 0), false},
    {"through, another word waits for rest and goes on past", origin,
     function() PhysicsMoveAgentThroughByTime("Ball", Vector(1, 0, 0), 1, true, false, "sometime", 0) end,
     Vector(1.5, 0, 0), true},
    {"through, no stop mode waits for rest", origin,
     function() PhysicsMoveAgentThroughByTime("Ball", Vector(1, 0, 0), 1, true, false) end, Vector(1.5, 0, 0), true},
    {"through by speed 4 over 3", origin,
     function() PhysicsMoveAgentThroughBySpeed("Ball", Vector(3, 0, 0), 4, true, false, "time", 0) end,
     Vector(3, 0, 0), false},
    -- Dropped from 4.9 to the ground in one second, on through it.
    {"seven arguments: no bounce", drop,
     function() PhysicsMoveAgentThroughByTime("Ball", origin, 1, true, true, "stopped", 0) end,
     Vector(0, -6.125, 0), true},
    {"eight, the flag false: no bounce", drop,
     function() PhysicsMoveAgentThroughByTime("Ball", origin, 1, true, true, "stopped", 0, false) end,
     Vector(0, -6.125, 0), true},
    {"eight, the flag true: bounces at 0.5, up at 4.9", drop,
     function() PhysicsMoveAgentThroughByTime("Ball", origin, 1, true, true, "stopped", 0, true) end,
     Vector(0, 1.225, 0), true},
    {"nine: bounces at factor 1, up at 9.8", drop,
     function() PhysicsMoveAgentThroughBySpeed("Ball", origin, 4.9, true, true, "stopped", 0, true, 1) end,
     Vector(0, 3.675, 0), true},
    {"free, finished at its time", origin,
     function() PhysicsMoveAgent("Ball", Vector(1, 0, 0), origin, true, "time", 0.5) end, Vector(0.5, 0, 0), false},
    {"free, seven arguments: bounces at 0.5", drop,
     function() PhysicsMoveAgent("Ball", origin, Vector(0, -9.8, 0), true, "stopped", 0, true) end,
     Vector(0, 1.225, 0), true},
    {"free, eight: bounces at factor 1", drop,
     function() PhysicsMoveAgent("Ball", origin, Vector(0, -9.8, 0), true, "stopped", 0, true, 1) end,
     Vector(0, 3.675, 0), true},
    {"not applied to the node: only the movement moves", origin,
     function() PhysicsMoveAgentToByTime("Ball", Vector(2, 0, 0), 2, false, false) end, origin, true,
     Vector(1.5, 0, 0)},
}, function(row)
    PhysicsStopAllMovingAgents()
    take_done()
    AgentSetPos("Ball", row[2])
    row[3]()
end, function(row)
    local what = row[1]
    local pos = AgentGetPos("Ball")
    expect_near(pos.x, row[4].x, 1e-3, what .. ": x")
    expect_near(pos.y, row[4].y, 1e-3, what .. ": y")
    local moved = PhysicsGetMovingAgentPos("Ball")
    local expected = row[5] and (row[6] or row[4]) or origin
    expect_near(moved.x, expected.x, 1e-3, what .. ": the movement's x")
    expect_near(moved.y, expected.y, 1e-3, what .. ": the movement's y")
    expect_eq(take_done(), row[5] and "" or "Ball", what .. ": finished")
end)
