-- What a game starts on the keeper, found again by name. Each row starts
-- something (in a script thread when it waits); a few frames later
-- ControllerFind of the name it plays under must give its controller: the
-- one the start returned, when it returns one, and one that plays.

local keeperKeys = nil

local rows = {
    {"PlayAnimation", "keeper_nod.anm",
     function() return PlayAnimation("keeper", "keeper_nod.anm", 5) end},
    {"PlayAnimationLooping", "keeper_idle.anm",
     function() return PlayAnimationLooping("keeper", "keeper_idle.anm") end},
    {"PlayAnimationMirrored", "keeper_wave.anm",
     function() return PlayAnimationMirrored("keeper", "keeper_wave.anm", true) end},
    {"PlayAnimationAndWait", "keeper_walk.anm",
     function() ThreadStart(function() PlayAnimationAndWait("keeper", "keeper_walk.anm") end) end},
    -- A chore's controller is named after the chore's own name.
    {"ChorePlay", "keeper_talk", function() return ChorePlay("keeper_talk.chore") end},
    {"a lip sync phoneme", "keeper_phoneme_o.anm", function() keeperKeys["Phoneme"] = "O 0.05 5 0.05 1" end},
}

local started = {}

function names_start()
    keeperKeys = AgentGetProperties("keeper")
    assert(keeperKeys, "the keeper has his properties")
    for _, row in ipairs(rows) do
        started[row[1]] = row[3]()
    end
end

function names_check()
    for _, row in ipairs(rows) do
        local name, wanted = row[1], row[2]
        local found = ControllerFind(wanted)
        assert(found ~= nil, name .. ": ControllerFind('" .. wanted .. "') finds what it started")
        if found ~= nil then
            expect_eq(ControllerIsPlaying(found), true, name .. ": and it plays")
            if started[name] ~= nil then
                assert(rawequal(found, started[name]), name .. ": it is the controller the start returned")
            end
        end
    end
end
