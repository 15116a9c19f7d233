-- The sound script functions as a game calls them, on a whole engine with
-- the harbour scene open. The C++ driver (SoundScriptFunctionsTest.cpp)
-- writes the sounds (gulls.wav 0.5 s, surf.wav 3 s, fresh.wav 0.75 s and
-- the half-second sounds with settings of their own), the property sets and
-- the scenes, runs the frames between a request and its checks, and gives
-- these helpers: sound_of(controller) (the playing sound's main-side state,
-- nil when no sound plays under it), stream_flag(name), audio_clock_ms()
-- (the audio middleware's virtual clock), bus_levels(bus), pause_threshold(),
-- music_drifts(scene) and Sym(text).

THEME_GUID = "{5eed0042-1042-2000-2a01-020304050607}"

-- Answers that hold whatever the engine's state: fixed results, the two
-- functions that take anything and do nothing, and a sound or event that
-- cannot be had.
function check_fixed_answers()
    expect_answers({
        {"GetVoiceLength", {}, {0}},
        {"GetVoiceLength", {"line_01.wav", 3, true}, {0}},
        {"GetVoiceLength", {{lines = 2}, nil, "x"}, {0}},
        {"SoundSystemActivateAdvancedFeatures", {}, {}},
        {"SoundSystemActivateAdvancedFeatures", {1, "two", {three = 3}, true}, {}},
        {"SoundDebugDumpMessageQueueStatistics", {}, {}},
        {"SoundDebugDumpMessageQueueStatistics", {"queues", 7, false}, {}},
        {"SoundPlay", {"missing.wav"}, {n = 1}},
        {"SoundPlay", {"missing", 0.5, 0, nil, true, "music"}, {n = 1}},
        {"AudioPlay", {"missing.wav", 0.5, 1}, {n = 1}},
        {"VoicePlay", {"missing.wav", 1, true}, {n = 1}},
        {"SoundPlayNoReturn", {"missing.wav"}, {}},
        {"SoundPlayNoReturn", {"gulls.wav"}, {}},
        {"SoundPlayEventByName", {"event:/nowhere"}, {n = 1}},
        {"SoundGetRawTime", {}, {0}},
        {"SoundGetGuidFromProperty", {"themes.prop", "Theme"}, {Sym(THEME_GUID)}},
        {"SoundGetGuidFromProperty", {"themes.prop", "Plain"}, {n = 1}},
        {"SoundGetGuidFromProperty", {"themes.prop", "Nothing"}, {n = 1}},
        {"SoundGetGuidFromProperty", {"themes.prop", "Empty Theme"}, {n = 1}},
        -- A GUID argument that names a loaded resource of another type.
        {"SoundPlayEventByGuid", {"themes.prop"}, {n = 1}},
    })
    -- Through the parents of the agent's set.
    expect_eq(SoundGetGuidFromProperty(AgentGetProperties("mixer"), "Theme"), Sym(THEME_GUID))
end

-- What each play function starts: the controller's length, its
-- contribution (the volume below 1), the scene it plays in (the top scene
-- unless one is given; none for audio and voice), the bus, the voice flag
-- and the sound data's stream flag.
local PLAYS = {
    {"SoundPlay plain", function() return SoundPlay("gulls.wav") end,
     length = 0.5, contribution = 1, scene = "harbour.scene", stream = false},
    {"SoundPlay everything", function() return SoundPlay("gulls.wav", 0.5, 0, nil, true, "music") end,
     length = 0.5, contribution = 0.5, scene = "harbour.scene", bus = "music", stream = true},
    -- Fading in from silence.
    {"SoundPlay bare name fading in", function() return SoundPlay("gulls", 1, 0.25) end,
     length = 0.5, contribution = 0, scene = "harbour.scene", stream = false},
    {"SoundPlay given scene", function() return SoundPlay("gulls.wav", 1, 0, "lighthouse.scene") end,
     length = 0.5, contribution = 1, scene = "lighthouse.scene", stream = false},
    {"AudioPlay", function() return AudioPlay("gulls.wav", 0.25) end,
     length = 0.5, contribution = 0.25},
    {"VoicePlay voice", function() return VoicePlay("surf.wav", 1, true) end,
     length = 3, contribution = 1, voice = true},
    {"VoicePlay", function() return VoicePlay("surf.wav") end,
     length = 3, contribution = 1},
    -- Never measured: its file's header gives the length from the play on.
    {"SoundPlay of a sound not measured yet", function() return SoundPlay("fresh.wav") end,
     length = 0.75, contribution = 1, scene = "harbour.scene"},
    {"SoundPlayEventByGuid", function() return SoundPlayEventByGuid(THEME_GUID, 0.5) end,
     length = 0, contribution = 0.5, scene = "harbour.scene"},
    {"SoundPlayEventByGuid given scene", function() return SoundPlayEventByGuid(Sym(THEME_GUID), 1, 0, "lighthouse.scene") end,
     length = 0, contribution = 1, scene = "lighthouse.scene"},
}

function check_plays()
    for _, row in ipairs(PLAYS) do
        local name = row[1]
        local controller = row[2]()
        assert(controller ~= nil, name)
        if controller then
            expect_near(ControllerGetLength(controller), row.length, 0.001)
            expect_near(ControllerGetContribution(controller), row.contribution, 0.0001)
            expect_eq(ControllerIsPlaying(controller), true, name)
            local sound = sound_of(controller)
            assert(sound ~= nil, name .. ": no sound plays under its controller")
            if sound then
                expect_eq(sound.scene, row.scene, name .. " scene")
                expect_eq(sound.bus, row.bus and Sym(row.bus) or nil, name .. " bus")
                expect_eq(sound.voice, row.voice or false, name .. " voice")
            end
            if row.stream ~= nil then
                expect_eq(stream_flag("gulls.wav"), row.stream, name .. " stream")
            end
        end
    end
end

-- The set a sound file's "Sound Data: ..." keys come from: its own
-- "<sound>.prop" when that inherits "module_sound_data.prop", else the
-- module set; its own set's "Play as Stream" marks the sound data.
local OWN_SETTINGS = {
    {"quiet.wav", settings = "quiet.wav.prop"},
    {"high.wav", settings = "high.wav.prop"},
    -- It inherits the module set through a family set.
    {"deep.wav", settings = "deep.wav.prop"},
    {"streamed.wav", settings = "streamed.wav.prop", stream = true},
    {"gulls.wav", settings = "module_sound_data.prop", stream = false},
    -- Its set does not inherit the module set.
    {"stray.wav", settings = "module_sound_data.prop"},
}

function check_own_settings()
    for _, row in ipairs(OWN_SETTINGS) do
        local sound = sound_of(SoundPlay(row[1]))
        assert(sound ~= nil, row[1] .. " plays")
        if sound then
            expect_eq(sound.settings, Sym(row.settings), row[1])
        end
        if row.stream ~= nil then
            expect_eq(stream_flag(row[1]), row.stream, row[1] .. " stream")
        end
    end
end

-- Steering a playing sound through its controller. steer_request() starts
-- the sounds; the driver then runs frames; steer_check() steers and reads.
function steer_request()
    steered = SoundPlay("surf.wav")
    -- Not started when it is moved: its time reads as 0.
    unstarted = SoundPlay("surf.wav")
    SoundRawAdjustTime(unstarted, 0.75)
    expect_near(sound_of(unstarted).seek, 0.75, 0.0001)
    stopped_early = SoundPlay("surf.wav")
    SoundStopWithCoda(stopped_early)
end

function steer_check()
    local now = SoundGetRawTime(steered)
    assert(now > 0 and now < 0.2, "surf.wav plays at " .. tostring(now))

    SoundSetPitch(steered, 1.5)
    expect_eq(sound_of(steered).pitch, 1.5)
    SoundRawSetTime(steered, 2)
    expect_eq(sound_of(steered).seek, 2)
    SoundRawAdjustTime(steered, 0.5)
    expect_near(sound_of(steered).seek, SoundGetRawTime(steered) + 0.5, 0.0001)

    -- Nothing plays under these: no controller, or one whose sound was
    -- stopped before it started.
    expect_eq(sound_of(stopped_early), nil, "stopped before it started")
    expect_no_report("ScriptError", function()
        SoundSetPitch(nil, 2)
        SoundStopWithCoda(stopped_early)
        SoundRawSetTime(stopped_early, 1)
        SoundRawAdjustTime(stopped_early, 1)
        expect_eq(SoundGetRawTime(stopped_early), 0)
    end)

    SoundStopWithCoda(steered)
    expect_eq(sound_of(steered).stopping, true)
end

-- After a few more frames the stopped sound is gone, well before its end.
function steer_gone()
    expect_eq(sound_of(steered), nil, "stopped with its coda")
    assert(sound_of(unstarted) ~= nil, "the other sound plays on")
end

-- A sound whose holder let go of its state stays held until the audio
-- side has ended it (the driver lets go of let_go's); steering another
-- sound, or the one let go of, passes over it meanwhile.
function release_request()
    kept = SoundPlay("surf.wav")
    let_go = SoundPlay("surf.wav")
end

function release_check()
    expect_eq(sound_of(let_go), nil)
    SoundSetPitch(kept, 1.25)
    expect_eq(sound_of(kept).pitch, 1.25)
    SoundRawSetTime(let_go, 1)
    expect_eq(sound_of(kept).seek, -1)
    expect_eq(SoundGetRawTime(let_go), 0)
end

-- Seeks of playing sounds (surf.wav, 3 s). seek_request() starts one per
-- row; the driver runs frames; seek_move() moves each; the driver runs
-- more frames; seek_check(seconds) finds each sound gone on from where it
-- was moved to (`to`, or its time before the move plus `by`), at `rate` on
-- the audio side, and its controller with it, or gone past its end.
local SEEKS = {
    {"SoundRawSetTime forward", function(sound) SoundRawSetTime(sound, 2) end, to = 2},
    {"SoundRawSetTime back to the start", function(sound) SoundRawSetTime(sound, 0) end, to = 0},
    {"SoundRawAdjustTime forward", function(sound) SoundRawAdjustTime(sound, 1.5) end, by = 1.5},
    {"SoundRawAdjustTime back past the start", function(sound) SoundRawAdjustTime(sound, -5) end, to = 0},
    {"SoundRawSetTime at pitch 2", function(sound)
        SoundSetPitch(sound, 2)
        SoundRawSetTime(sound, 1)
    end, to = 1, rate = 2},
    {"SoundRawSetTime past the end", function(sound) SoundRawSetTime(sound, 100) end, gone = true},
}

function seek_request()
    for _, row in ipairs(SEEKS) do
        row.sound = SoundPlay("surf.wav")
    end
end

function seek_move()
    for _, row in ipairs(SEEKS) do
        local before = SoundGetRawTime(row.sound)
        assert(before > 0, row[1] .. ": plays before the move")
        row[2](row.sound)
        row.from = row.to or before + (row.by or 0)
    end
end

function seek_check(seconds)
    for _, row in ipairs(SEEKS) do
        if row.gone then
            expect_eq(sound_of(row.sound), nil, row[1])
        else
            expect_near(SoundGetRawTime(row.sound), row.from + seconds * (row.rate or 1), 0.05, row[1])
            expect_near(ControllerGetTime(row.sound), row.from + seconds, 0.05, row[1] .. ": controller")
        end
    end
end

-- The sound system's switches.
function system_request()
    SoundSystemSetAudioThreadPauseThreshold(2.5)
    expect_eq(pause_threshold(), 2.5)

    -- The mixer's runtime set holds "Audio Bus: music Volume" 0.5 and its
    -- parents (mixer.prop) "Audio Bus: sfx Volume" 0.125: both apply at once
    -- and the keys keep their values. The voice bus has no key: one is made
    -- with the bus's own level.
    local runtime = AgentGetRuntimeProperties("mixer")
    PropertyCreate(runtime, "Audio Bus: music Volume", "float", 0.5)
    SoundSystemCreateBuses("mixer")
    expect_eq(bus_levels("music"), 0.5)
    expect_eq(PropertyGet(runtime, "Audio Bus: music Volume"), 0.5)
    expect_eq(bus_levels("sfx"), 0.125)
    expect_eq(PropertyGet(runtime, "Audio Bus: sfx Volume"), 0.125)
    expect_eq(PropertyGet(runtime, "Audio Bus: voice Volume"), 1)
    local mixer = AgentGetProperties("mixer")
    PropertySet(mixer, "Audio Bus: sfx Volume", 0.25)
    PropertySet(mixer, "Audio Bus: voice Reverb Wet Level", 0.75)
    expect_report("ScriptError", "SoundSystemCreateBuses", function() SoundSystemCreateBuses("nobody") end)

    SoundStartMusicDriftForSceneChange(AgentFind("mixer"))
    SoundStartMusicDriftForSceneChange("lighthouse.scene")
end

function system_check()
    -- The keys changed after the binding drive their buses.
    expect_eq(bus_levels("sfx"), 0.25)
    local volume, reverb = bus_levels("voice")
    expect_eq(volume, 1)
    expect_eq(reverb, 0.75)
    -- The harbour's music drifts; the lighthouse has no music to drift.
    expect_eq(music_drifts("harbour.scene"), true)
    expect_eq(music_drifts("lighthouse.scene"), nil)
end

DIALOG_THEME_GUID = "{5eed0042-1042-2000-2a01-0a0b0c0d0e0f}"

-- Whether a script thread running fn is still running after its start.
local function waits(fn)
    return ThreadIsRunning(ThreadStart(fn))
end

-- Edge cases of the arguments and of sounds that do not play: each row
-- runs its check with no argument errors reported.
local EDGES = {
    {"SoundPlay volume that is no number plays at 1", function()
        expect_near(ControllerGetContribution(SoundPlay("gulls.wav", "loud")), 1, 0.0001)
        expect_near(ControllerGetContribution(SoundPlay("gulls.wav", {}, 0)), 1, 0.0001)
    end},
    {"SoundPlay fade-in that is no number fades not", function()
        expect_near(ControllerGetContribution(SoundPlay("gulls.wav", 0.5, "slow")), 0.5, 0.0001)
    end},
    {"AudioPlay reads a given volume as a number", function()
        expect_near(ControllerGetContribution(AudioPlay("gulls.wav", "loud")), 0, 0.0001)
        expect_near(ControllerGetContribution(AudioPlay("gulls.wav", nil, 0)), 0, 0.0001)
    end},
    {"AudioPlay reads a given fade-in as a number", function()
        expect_near(ControllerGetContribution(AudioPlay("gulls.wav", 0.5, "slow")), 0.5, 0.0001)
    end},
    {"VoicePlay reads a given volume as a number", function()
        local voice = VoicePlay("surf.wav", "loud", true)
        expect_near(ControllerGetContribution(voice), 0, 0.0001)
        expect_eq(sound_of(voice).voice, true)
    end},
    {"SoundPlayEventByName of a path no bank knows", function()
        expect_eq(SoundPlayEventByName("event:/nowhere"), nil)
        expect_eq(SoundPlayEventByName("event:/nowhere", 0.5, 0, "lighthouse.scene"), nil)
    end},
    {"its wait returns at once; a sound's wait does not", function()
        expect_eq(waits(function() SoundPlayEventByNameAndWait("event:/nowhere") end), false)
        expect_eq(waits(function() SoundPlayEventByNameAndWait("event:/nowhere", 1, 0) end), false)
        expect_eq(waits(function() SoundPlayAndWait("gulls.wav") end), true)
    end},
    {"SoundRawAdjustTime before the channel starts sets the delta", function()
        local sound = SoundPlay("surf.wav")
        SoundRawAdjustTime(sound, 1.25)
        expect_near(sound_of(sound).seek, 1.25, 0.0001)
        -- The time it moves from is the channel's, not the seek asked for.
        SoundRawAdjustTime(sound, 0.5)
        expect_near(sound_of(sound).seek, 0.5, 0.0001)
    end},
    {"GetVoiceLength is 0", function()
        expect_eq(GetVoiceLength(), 0)
        expect_eq(GetVoiceLength(VoicePlay("surf.wav")), 0)
        expect_eq(GetVoiceLength("surf.wav", 2, false), 0)
    end},
    {"SoundSetPitch on a chore's controller does nothing", function()
        local playing = SoundPlay("surf.wav")
        local chore = chore_controller()
        SoundSetPitch(chore, 2)
        SoundRawSetTime(chore, 1)
        SoundStopWithCoda(chore)
        expect_eq(SoundGetRawTime(chore), 0)
        expect_eq(sound_of(chore), nil)
        expect_eq(ControllerIsPlaying(chore), true)
        expect_eq(sound_of(playing).pitch, 1)
        expect_eq(sound_of(playing).seek, -1)
        expect_eq(sound_of(playing).stopping, false)
    end},
    {"SoundGetGuidFromProperty of a derived event-name key", function()
        expect_eq(SoundGetGuidFromProperty("themes.prop", "Dialog Theme"), Sym(DIALOG_THEME_GUID))
        expect_eq(SoundGetGuidFromProperty(AgentGetProperties("mixer"), "Dialog Theme"), Sym(DIALOG_THEME_GUID))
    end},
    {"SoundSystemSetAudioThreadPauseThreshold answers with its arguments", function()
        local seconds, extra = SoundSystemSetAudioThreadPauseThreshold(3, "extra")
        expect_eq(seconds, 3)
        expect_eq(extra, "extra")
        expect_eq(pause_threshold(), 3)
    end},
}

function check_edges()
    for _, row in ipairs(EDGES) do
        expect_no_report("ScriptError", row[2], row[1])
    end
end

-- With sound off, no play makes a controller. The audio and voice waits
-- still yield once their sound loads, waiting on nothing; the other waits,
-- and a sound that does not load, return at once.
local UNAVAILABLE = {
    {"SoundPlay", function() return SoundPlay("gulls.wav") end},
    {"AudioPlay", function() return AudioPlay("gulls.wav", 0.5) end},
    {"VoicePlay", function() return VoicePlay("surf.wav", 1, true) end},
    {"SoundPlayEventByGuid", function() return SoundPlayEventByGuid(THEME_GUID) end},
}
local UNAVAILABLE_WAITS = {
    {"AudioPlayAndWait", function() AudioPlayAndWait("gulls.wav") end, yields = true},
    {"VoicePlayAndWait", function() VoicePlayAndWait("surf.wav", 1, true) end, yields = true},
    {"AudioPlayAndWait of a missing sound", function() AudioPlayAndWait("missing.wav") end, yields = false},
    {"VoicePlayAndWait of a missing sound", function() VoicePlayAndWait("missing.wav") end, yields = false},
    {"SoundPlayAndWait", function() SoundPlayAndWait("gulls.wav") end, yields = false},
    {"SoundPlayEventByGuidAndWait", function() SoundPlayEventByGuidAndWait(THEME_GUID) end, yields = false},
}

function unavailable_request()
    for _, row in ipairs(UNAVAILABLE) do
        expect_eq(row[2](), nil, row[1])
    end
    unavailable_threads = {}
    for _, row in ipairs(UNAVAILABLE_WAITS) do
        local thread = ThreadStart(row[2])
        expect_eq(ThreadIsRunning(thread), row.yields, row[1])
        unavailable_threads[row[1]] = thread
    end
end

-- A frame later every wait has ended: none waited on a controller.
function unavailable_check()
    for _, row in ipairs(UNAVAILABLE_WAITS) do
        expect_eq(ThreadIsRunning(unavailable_threads[row[1]]), false, row[1])
    end
end

-- Arguments refused with a report, and what the call then does: each row
-- runs its call, which must report the text, then its check.
local REFUSED = {
    -- Values that hold no controller: a plain table, an agent.
    {"SoundSetPitch of a table", "SoundSetPitch: argument 1", function() SoundSetPitch({}, 2) end},
    {"SoundStopWithCoda of an agent", "SoundStopWithCoda: argument 1",
     function() SoundStopWithCoda(AgentFind("mixer")) end},
    {"SoundGetRawTime of an agent answers 0", "SoundGetRawTime: argument 1",
     function() expect_eq(SoundGetRawTime(AgentFind("mixer")), 0) end},
    {"SoundRawSetTime of a table", "SoundRawSetTime: argument 1", function() SoundRawSetTime({}, 1) end},
    {"SoundRawAdjustTime of an agent", "SoundRawAdjustTime: argument 1",
     function() SoundRawAdjustTime(AgentFind("mixer"), 1) end},
    -- Scenes named by what names none; the sound still plays.
    {"SoundPlay into a scene of no name", "SoundPlay: argument 4",
     function() assert(SoundPlay("gulls.wav", 1, 0, "nowhere.scene") ~= nil, "gulls.wav plays") end},
    {"SoundPlayEventByGuid into a number", "SoundPlayEventByGuid: argument 4",
     function() assert(SoundPlayEventByGuid(THEME_GUID, 1, 0, 7) ~= nil, "the theme plays") end},
    {"SoundStartMusicDriftForSceneChange of no scene", "SoundStartMusicDriftForSceneChange: argument 1",
     function() SoundStartMusicDriftForSceneChange("nowhere") end},
}

-- Values refused with a report, what was set before kept: a pitch or pause
-- threshold below 0 (which the sound device takes not, or which pauses sound
-- for good), NaN, and what is no number.
local KEPT = {
    {"pitch", set = SoundSetPitch, read = function(sound) return sound_of(sound).pitch end, good = 1.5,
     refused = {-1, -math.huge, 0 / 0, "high", {}}},
    {"seek", set = SoundRawSetTime, read = function(sound) return sound_of(sound).seek end, good = 2,
     refused = {0 / 0, "soon"}},
    {"seek moved", set = SoundRawAdjustTime, read = function(sound) return sound_of(sound).seek end, good = 2,
     refused = {0 / 0, "later"}},
    {"pause threshold", set = function(_, value) return SoundSystemSetAudioThreadPauseThreshold(value) end,
     read = function() return pause_threshold() end, good = 2, refused = {-1, -math.huge, 0 / 0, "soon"}, at = 1},
}

-- A time before the start is the start, without a report; an unstarted
-- sound's time reads as 0.
local HELD_AT_START = {
    {"SoundRawSetTime before the start", function(sound) SoundRawSetTime(sound, -1) end},
    {"SoundRawSetTime at -math.huge", function(sound) SoundRawSetTime(sound, -math.huge) end},
    {"SoundRawAdjustTime back past the start", function(sound) SoundRawAdjustTime(sound, -5) end},
}

function check_refused()
    for _, row in ipairs(REFUSED) do
        expect_report("ScriptError", row[2], row[3], row[1])
    end
    for _, row in ipairs(KEPT) do
        local sound = SoundPlay("surf.wav")
        row.set(sound, row.good)
        for _, value in ipairs(row.refused) do
            local what = row[1] .. " " .. tostring(value)
            expect_report("ScriptError", ": argument " .. (row.at or 2), function() row.set(sound, value) end, what)
            expect_eq(row.read(sound), row.good, what)
        end
    end
    for _, row in ipairs(HELD_AT_START) do
        local sound = SoundPlay("surf.wav")
        expect_no_report("ScriptError", function() row[2](sound) end, row[1])
        expect_eq(sound_of(sound).seek, 0, row[1])
    end
    -- Zero and no limit are thresholds a game may want.
    SoundSystemSetAudioThreadPauseThreshold(0)
    expect_eq(pause_threshold(), 0)
    SoundSystemSetAudioThreadPauseThreshold(math.huge)
    expect_eq(pause_threshold(), math.huge)
end
