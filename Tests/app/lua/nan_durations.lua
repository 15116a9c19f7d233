-- NaN (and huge) times, durations, rates and weights given to what plays,
-- as a game gives them. Each row starts something on the lighthouse, makes
-- the call under test, and a script thread then waits on what was started;
-- the driver runs frames until every wait has returned. A row's `report`
-- is the ScriptError the call must make (none when absent), its `after` a
-- check of what the game reads once the wait returned.
--
-- Looping rows start a looping animation: only the call under test can end
-- it, so a wait that returns proves the call ended it.

local function looping() return PlayAnimationLooping("keeper", "keeper_nod.anm") end
local function once() return PlayAnimation("keeper", "keeper_nod.anm") end
local function sound() return SoundPlay("gull.wav") end

local function not_nan(controller, name)
    local contribution, time = ControllerGetContribution(controller), ControllerGetTime(controller)
    assert(contribution == contribution, name .. ": the contribution is a number")
    assert(time == time, name .. ": the time is a number")
end

local rows = {
    -- A fade of no duration is at once: the fade-out ends the controller.
    {"ControllerFadeOut 0/0", looping, function(c) ControllerFadeOut(c, 0/0) end},
    {"ControllerFadeOut smooth 0/0", looping, function(c) ControllerFadeOut(c, 0/0, true) end},
    {"ControllerFadeOut -math.huge", looping, function(c) ControllerFadeOut(c, -math.huge) end},
    {"ControllerFadeIn 0/0", once, function(c) ControllerFadeIn(c, 0/0) end,
     after = function(c, name) expect_eq(ControllerGetContribution(c), 1, name) end},
    {"ControllerFadeTo 0/0 seconds", once, function(c) ControllerFadeTo(c, 0/0, 0.5) end,
     after = function(c, name) expect_eq(ControllerGetContribution(c), 0.5, name) end},
    -- A NaN level is refused and changes nothing: the animation plays out.
    {"ControllerFadeTo 0/0 contribution", once, function(c) ControllerFadeTo(c, 1, 0/0) end,
     report = "ControllerFadeTo: argument 3: NaN is no contribution",
     after = function(c, name) expect_eq(ControllerGetContribution(c), 1, name) end},
    {"ControllerSetTimeScale 0/0", once, function(c) ControllerSetTimeScale(c, 0/0) end,
     report = "ControllerSetTimeScale: argument 2: NaN is no time scale"},
    {"ControllerSetLength 0/0", once, function(c) ControllerSetLength(c, 0/0) end,
     report = "ControllerSetLength: argument 2: NaN is no length",
     after = function(c, name) local l = ControllerGetLength(c) assert(l == l and l > 0, name) end},
    {"ControllerSetTime 0/0", once, function(c) ControllerSetTime(c, 0/0) end,
     report = "ControllerSetTime: argument 2: NaN is no time"},
    {"ControllerSetTimePercent 0/0", once, function(c) ControllerSetTimePercent(c, 0/0) end,
     report = "ControllerSetTimePercent: argument 2: NaN is no fraction"},
    {"ControllerSetContribution 0/0", once, function(c) ControllerSetContribution(c, 0/0) end,
     report = "ControllerSetContribution: argument 2: NaN is no contribution",
     after = function(c, name) expect_eq(ControllerGetContribution(c), 1, name) end},
    {"ControllerSetVolume 0/0", once, function(c) ControllerSetVolume(c, 0/0) end,
     report = "ControllerSetVolume: argument 2: NaN is no contribution"},
    {"ControllerSetSoundVolume 0/0", once, function(c) ControllerSetSoundVolume(c, 0/0) end,
     report = "ControllerSetSoundVolume: argument 2: NaN is no volume"},
    -- A huge rate runs past the end at once.
    {"ControllerSetTimeScale math.huge", once, function(c) ControllerSetTimeScale(c, math.huge) end},
    {"ControllerSetTimeScale -math.huge", once, function(c) ControllerSetTimeScale(c, -math.huge) end},
    -- A stored length that is NaN gives no timeline: even looping, it ends.
    {"PlayAnimationLooping of a NaN length", function() return PlayAnimationLooping("keeper", "nan_length.anm") end},
    -- Sounds: a NaN fade-in is at once, a NaN volume is refused; either
    -- way the sound plays out.
    {"SoundPlay 0/0 fade-in", function() return SoundPlay("gull.wav", 1, 0/0) end},
    {"SoundPlay 0/0 volume", function() return SoundPlay("gull.wav", 0/0) end,
     report = "SoundPlay: argument 2: NaN is no volume"},
    {"ControllerFadeOut 0/0 on a sound", sound, function(c) ControllerFadeOut(c, 0/0) end},
    {"SoundSetPitch 0/0", sound, function(c) SoundSetPitch(c, 0/0) end,
     report = "SoundSetPitch: argument 2: NaN is no pitch"},
}

nan_done = {}
nan_names = {}

function nan_start_all()
    for _, row in ipairs(rows) do
        local name, start, act = row[1], row[2], row[3]
        local controller = start()
        assert(controller, name .. ": something plays")
        if act then
            if row.report then
                expect_report("ScriptError", row.report, function() act(controller) end, name)
            else
                expect_no_report("ScriptError", function() act(controller) end, name)
            end
        end
        nan_names[#nan_names + 1] = name
        ThreadStart(function()
            ControllerWait(controller)
            not_nan(controller, name)
            if row.after then row.after(controller, name) end
            nan_done[name] = true
        end)
    end
end

-- The rows whose wait has not returned, as one text ("" once all have).
function nan_waiting()
    local left = {}
    for _, name in ipairs(nan_names) do
        if not nan_done[name] then left[#left + 1] = name end
    end
    return table.concat(left, ", ")
end

-- Sleeps and waits a thread makes itself: each returns.
local sleeps = {
    {"Sleep 0/0", function() Sleep(0/0) end},
    {"Sleep -math.huge", function() Sleep(-math.huge) end},
    {"SoundPlayAndWait 0/0 fade-in", function() SoundPlayAndWait("gull.wav", 1, 0/0) end},
    {"ChorePlayAndWait after 0/0 Sleep", function() Sleep(0/0) ChorePlayAndWait("keeper_nod.chore") end},
    -- A movement that stops after a NaN time stops at once.
    {"PhysicsMoveAgent for 0/0 seconds", function()
        local moved = false
        PhysicsSetDoneMovingCallback(function() moved = true end)
        PhysicsMoveAgent("keeper", Vector(1, 0, 0), Vector(0, 0, 0), false, "time", 0/0)
        while not moved do WaitForNextFrame() end
    end},
}

function nan_start_sleeps()
    for _, row in ipairs(sleeps) do
        nan_names[#nan_names + 1] = row[1]
        ThreadStart(function() row[2]() nan_done[row[1]] = true end)
    end
end

-- Levels refused outright: each call is reported and leaves what the game
-- reads as it was. name, read, call, report
local function keeper_at() return tostring(AgentGetPos("keeper")) end

local refusals = {
    -- A movement of no number would never come to rest.
    {"PhysicsMoveAgent 0/0 velocity", keeper_at,
     function() PhysicsMoveAgent("keeper", Vector(0 / 0, 0, 0), Vector(0, 0, 0), true) end,
     "PhysicsMoveAgent: argument 2: NaN is no velocity"},
    {"PhysicsMoveAgent 0/0 acceleration", keeper_at,
     function() PhysicsMoveAgent("keeper", Vector(1, 0, 0), Vector(0, 0 / 0, 0), true) end,
     "PhysicsMoveAgent: argument 3: NaN is no acceleration"},
    {"PhysicsMoveAgent 0/0 bounce factor", keeper_at,
     function() PhysicsMoveAgent("keeper", Vector(0, 1, 0), Vector(0, -9.8, 0), true, "", 0, true, 0 / 0) end,
     "PhysicsMoveAgent: argument 8: NaN is no bounce factor"},
    {"PhysicsMoveAgentThroughBySpeed 0/0 target", keeper_at,
     function() PhysicsMoveAgentThroughBySpeed("keeper", Vector(0, 0, 0 / 0), 2, true) end,
     "PhysicsMoveAgentThroughBySpeed: argument 2: NaN is no target"},
    {"PhysicsMoveAgentToBySpeed 0/0 speed", keeper_at,
     function() PhysicsMoveAgentToBySpeed("keeper", Vector(1, 0, 0), 0 / 0, true) end,
     "PhysicsMoveAgentToBySpeed: argument 3: NaN is no speed"},
    -- A pose at a time of no number: nothing is posed.
    {"ChoreGoToPauseAndKill 0/0", function() return ControllerFind("keeper_nod.chore") ~= nil end, function() ChoreGoToPauseAndKill("keeper_nod.chore", 0 / 0) end,
     "ChoreGoToPauseAndKill: argument 2: NaN is no time"},
    -- Frames past the int range would stop drawing for good.
    {"RenderDelay math.huge", RenderIsRendering, function() RenderDelay(math.huge) end,
     "RenderDelay: argument 1: a delay of inf frames is refused"},
}

function nan_refusals()
    for _, row in ipairs(refusals) do
        local name, read, act, report = row[1], row[2], row[3], row[4]
        local before = read()
        expect_report("ScriptError", report, act, name)
        expect_eq(read(), before, name)
    end
end
