-- Hostile arguments of the sound functions: sound files and events played,
-- the playing sound steered through its controller, event banks and the
-- sound system's switches.
local h = hostile

local all_but_nan = {}
for _, kind in ipairs(h.ALL) do
    if kind ~= "0/0" then all_but_nan[#all_but_nan + 1] = kind end
end
all_but_nan = h.set_of(all_but_nan)

local THEME_GUID = "{5eed0042-1042-2000-2a01-020304050607}"

local sound_play = {"sound_file", "sound_default_volume?", "sound_default_number?", "scene?", "flag?",
                    {"text?", "ambient"}}
local event_by_guid = {{"text", THEME_GUID}, "sound_default_volume?", "sound_default_number?", "scene?"}
local event_by_name = {{"text", "event:/Sfx/Bell"}, "sound_default_volume?", "sound_default_number?", "scene?"}
local audio_play = {"sound_file", "sound_given_volume?", "sound_given_number?"}
local voice_play = {"sound_file", "sound_given_volume?", "flag?"}

hostile.add_family({"Sound", {
    SoundPlay = sound_play,
    SoundPlayNoReturn = sound_play,
    SoundPlayAndWait = sound_play,
    SoundPlayEventByGuid = event_by_guid,
    SoundPlayEventByGuidAndWait = event_by_guid,
    SoundPlayEventByName = event_by_name,
    SoundPlayEventByNameAndWait = event_by_name,
    AudioPlay = audio_play,
    AudioPlayAndWait = audio_play,
    VoicePlay = voice_play,
    VoicePlayAndWait = voice_play,
    SoundSetPitch = {"sound_controller", {"level", 1.25}},
    SoundStopWithCoda = {"sound_controller"},
    SoundGetRawTime = {"sound_controller"},
    SoundRawSetTime = {"sound_controller", "level"},
    SoundRawAdjustTime = {"sound_controller", "level"},
    SoundLoadEventBank = {{"text", "lighthouse_bell.bank"}},
    SoundUnloadEventBank = {{"text", "lighthouse_bell.bank"}},
    SoundGetGuidFromProperty = {"sound_property_set", "text"},
    SoundStartMusicDriftForSceneChange = {"scene"},
    SoundSystemCreateBuses = {"agent"},
    SoundSystemSetAudioThreadPauseThreshold = {{"number", 1}},
    GetVoiceLength = {ignores = true},
    SoundSystemActivateAdvancedFeatures = {ignores = true},
    SoundDebugDumpMessageQueueStatistics = {ignores = true},
}, types = {
    -- A fresh sound playing in the open scene: without one the steering
    -- functions would find no sound for any argument.
    sound_controller = {good = function()
        local playing = SoundPlay("waves.wav")
        assert(playing, "waves.wav plays")
        return playing
    end, accepts = h.set_of(h.NO_OBJECT)},
    sound_file = {good = "gull.wav", accepts = h.RESOURCE_NAMES},
    sound_property_set = {good = "demo_keeper.prop", accepts = h.RESOURCE_NAMES},
    -- A volume or fade-in that is no number leaves the play at its default.
    sound_default_number = {good = 0.5, accepts = h.ALL},
    -- Audio and voice read a volume or fade-in that is given as a number,
    -- whatever it is: anything else reads as 0.
    sound_given_number = {good = 0.5, accepts = h.ALL},
    -- A volume, in either form, refuses NaN with a report.
    sound_default_volume = {good = 0.5, accepts = all_but_nan},
    sound_given_volume = {good = 0.5, accepts = all_but_nan},
},
-- The pause threshold goes back to its default for the families after.
after = function() SoundSystemSetAudioThreadPauseThreshold(1) end})
