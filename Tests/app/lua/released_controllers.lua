-- What a game's scripts let go of, on the keeper in the lighthouse (see
-- ScriptControllersTest.cpp). Each row starts an animation and keeps its
-- controller or not; once the collector took what the script dropped and
-- frames ran, ControllerFind of the animation's name finds it playing, or
-- finds nothing: the keeper let go of a looping animation no script holds.

local agent = "keeper"
held = {}

local rows = {
    {"looping, dropped", "keeper_idle.anm", function(name) PlayAnimationLooping(agent, name) end, false},
    {"looping, held", "keeper_wave.anm", function(name) held.wave = PlayAnimationLooping(agent, name) end, true},
    {"looping, drifting", "keeper_walk.anm",
     function(name) ControllerDrift(PlayAnimationLooping(agent, name), true) end, true},
    {"played once, dropped", "keeper_nod.anm", function(name) PlayAnimation(agent, name) end, true},
}

function released_start()
    for _, row in ipairs(rows) do
        row[3](row[2])
    end
end

function released_check()
    for _, row in ipairs(rows) do
        local found = ControllerFind(row[2])
        if row[4] then
            assert(found ~= nil and ControllerIsPlaying(found), row[1] .. ": plays on")
        else
            expect_eq(found, nil, row[1] .. ": let go of")
        end
    end
    assert(rawequal(ControllerFind("keeper_wave.anm"), held.wave), "the held one is the table the script holds")
end

-- A value computed for one looping animation drops the script's tables of
-- that animation and of another looping one, and collects, while the
-- keeper's animations are being computed: both are let go of after the
-- computation, and the value is computed no more.
computed = 0

function released_in_compute()
    local props = AgentGetRuntimeProperties(agent)
    PropertyCreate(props, "Released Case", "float", 0)
    expect_eq(AnimationAddLuaEntry("keeper_reach.anm", {name = "Released Case", data_type = "float", type = 5,
        ComputeValue = function(self, controller, time)
            computed = computed + 1
            if held.reach then
                held.reach = nil
                held.idle = nil
                collectgarbage()
            end
            return 1
        end}), true, "the value is added")
    held.idle = PlayAnimationLooping(agent, "keeper_idle.anm")
    held.reach = PlayAnimationLooping(agent, "keeper_reach.anm")
end

function released_after_compute()
    expect_eq(ControllerFind("keeper_idle.anm"), nil, "the other animation is let go of")
    expect_eq(ControllerFind("keeper_reach.anm"), nil, "the computed one is let go of")
    computed_then = computed
end
