-- A script letting go of its controllers. Run with NewController(name,
-- length), a stopped controller its owner keeps (as an animation keeps its
-- own) and the script reaches only through the table it answers;
-- ControllerState(name) ("playing", "stopped" or "finished") and
-- Stops(name), the times its stopped callbacks ran, which read it without
-- handing it to the script again; StepControllers(seconds), the frame's
-- controller pass.

-- What the script still holds, by row.
kept = {}

local kLength = 100

-- Each row starts a controller and keeps it or not; once the collector took
-- every table the script dropped and the script step ran, the controller
-- stands as the row says, its stopped callbacks run that often.
local rows = {
    {"looping, dropped", function(c) ControllerSetLooping(c, true) ControllerPlay(c) end, "finished", 1},
    {"paused, dropped", function(c) ControllerPause(c) end, "finished", 1},
    {"looping, held by another variable",
     function(c) ControllerSetLooping(c, true) ControllerPlay(c) kept.other = c end, "playing", 0},
    {"looping, held in a table",
     function(c) ControllerSetLooping(c, true) ControllerPlay(c) kept.list = {{c}} end, "playing", 0},
    {"looping, its hidden field held",
     function(c) ControllerSetLooping(c, true) ControllerPlay(c) kept.field = rawget(c, "__ScriptObject") end,
     "playing", 0},
    {"looping, drifting", function(c) ControllerSetLooping(c, true) ControllerPlay(c) ControllerDrift(c, true) end,
     "playing", 0},
    {"looping, fading out", function(c) ControllerSetLooping(c, true) ControllerPlay(c) ControllerFadeOut(c, 10) end,
     "playing", 0},
    -- It ends by itself: nothing for the release to do.
    {"playing once, dropped", function(c) ControllerPlay(c) end, "playing", 0},
    {"looping, killed, dropped", function(c) ControllerSetLooping(c, true) ControllerPlay(c) ControllerKill(c) end,
     "finished", 1},
    {"looping, never played, dropped", function(c) ControllerSetLooping(c, true) end, "stopped", 0},
}

function release_start()
    for _, row in ipairs(rows) do
        row[2](NewController(row[1], kLength))
    end
    -- Two steps, so that the first pass's skip is over and each one plays.
    StepControllers(0.1)
    StepControllers(0.1)
end

function release_check(when)
    for _, row in ipairs(rows) do
        local what = row[1] .. " (" .. when .. ")"
        expect_eq(ControllerState(row[1]), row[3], what)
        expect_eq(Stops(row[1]), row[4], what)
    end
end

-- The controllers let go of are handed to the script again and dropped
-- again: each was stopped once, and stays so.
function release_find_again()
    for _, row in ipairs(rows) do
        local found = ControllerFind(row[1])
        assert(found ~= nil, row[1] .. ": found again")
    end
end

-- While the script holds it, every hand-over is the same table, a
-- collection in between too.
function release_same_table()
    local held = NewController("handed twice", kLength)
    ControllerSetLooping(held, true)
    ControllerPlay(held)
    assert(rawequal(ControllerFind("handed twice"), held), "found: the table the script holds")
    collectgarbage()
    assert(rawequal(ControllerFind("handed twice"), held), "after a collection: the same table")
    kept.twice = held
end

-- A thread woken by a controller's end, inside the controller pass, drops
-- the only table of another, looping, controller and collects: that one is
-- let go of at the script step, not inside the pass that woke the thread.
function release_inside_callback()
    kept.looping = NewController("looping, dropped in a callback", kLength)
    ControllerSetLooping(kept.looping, true)
    ControllerPlay(kept.looping)
    local short = NewController("short", 0.5)
    ControllerPlay(short)
    ThreadStart(function()
        ControllerWait(short)
        kept.looping = nil
        collectgarbage()
        seen_in_callback = ControllerState("looping, dropped in a callback")
    end)
end

-- Tables the collector took whose finalizers have not all run yet (a step
-- runs a few of them): the controllers are handed to the script again in
-- between, as new tables, and kept. None is let go of.
local kWindowCount = 12

function release_window_start()
    collectgarbage("stop")
    collectgarbage()
    local probe = setmetatable({}, {__mode = "v"})
    for i = 1, kWindowCount do
        local c = NewController("window " .. i, kLength)
        ControllerSetLooping(c, true)
        ControllerPlay(c)
        probe[i] = c
    end
    -- Weak values go in the same step as the engine's own weak tables.
    local steps = 0
    repeat
        collectgarbage("step", 0)
        steps = steps + 1
    until probe[1] == nil or steps > 100000
    assert(probe[1] == nil, "the collector took the first table")
    for i = 1, kWindowCount do
        kept["window " .. i] = ControllerFind("window " .. i)
    end
    collectgarbage("restart")
end

function release_window_check()
    for i = 1, kWindowCount do
        local name = "window " .. i
        expect_eq(ControllerState(name), "playing", name)
        expect_eq(Stops(name), 0, name)
        assert(rawequal(ControllerFind(name), kept[name]), name .. ": the table kept")
    end
end
