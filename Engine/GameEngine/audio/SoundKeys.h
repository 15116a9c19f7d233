/*
 * Keeps every shared sound name once, as a pair of constant name and text in a list macro, and
 * builds the rest from those lists. Here they expand into extern Symbol declarations;
 * SoundKeys.cpp expands the same lists into the definitions and into the tables behind GetNames.
 * An entry added to an existing list therefore reaches the declaration, the definition and the
 * table together. A new list has to be added to SOUND_KEYS_ALL_SYMBOLS and, to be found through
 * GetNames, to a table and a group.
 */
#pragma once

// The names the sound code shares: the agent sound modules' keys, the keys
// of a sound's own property set, the animated sound tracks and chore sound
// keys, the messages between the main thread and the audio thread, the
// default buses and the module property files.
//
// Keys, message types and map keys are Symbols, so the case of a text does
// not matter and every other character does (the sound-data cutoff keys end
// in "Frequence", the chore ones in "Frequency": two different keys). Each
// constant is made by a static initialiser before main() and never changed;
// read them from any thread, but not from another static initialiser.

#include "GameEngine/meta/Symbol.h"

#include <span>

// A forward declaration is enough for the extern Strings below; a source that uses their contents
// includes core/String.h itself, as SoundKeys.cpp does.
class String;

// Each list: X(Name, Text); the constant is SoundKeys::k<Name>.
#define SOUND_FOOTSTEPS_KEYS(X)                                         \
    X(FootstepsFootNodes, "Footsteps - Foot Nodes")                     \
    X(FootstepsSoundFiles, "Footsteps - Sound files")                   \
    X(FootstepsMaterialSoundFiles, "Footsteps - Material Sound files")  \
    X(FootstepsVolumeAdjust, "Footsteps - Volume Adjust")               \
    X(FootstepsMinHeight, "Footsteps - Min Height")                     \
    X(FootstepsMaxHeight, "Footsteps - Max Height")                     \
    X(FootstepsUseWalkAnimator, "Footsteps - Use Walk Animator")        \
    X(FootstepsPreload, "Footsteps - Preload")                          \
    X(FootstepsBus, "Footsteps - Bus")                                  \
    X(FootstepsSelectedBank, "Footsteps - Selected Footstep Bank")      \
    X(FootstepsBanks, "Footsteps - Footstep Banks")

// Several endings repeat those of the first footsteps list, but the prefix is part of the key:
// "Footsteps - Min Height" and "Footsteps2 - Min Height" are two Symbols, with the constants
// kFootstepsMinHeight and kFootsteps2MinHeight. A value stored under one is not found under the
// other.
#define SOUND_FOOTSTEPS2_KEYS(X)                                        \
    X(Footsteps2MinHeight, "Footsteps2 - Min Height")                   \
    X(Footsteps2MaxHeight, "Footsteps2 - Max Height")                   \
    X(Footsteps2Volume, "Footsteps2 - Volume")                          \
    X(Footsteps2SelectedBank, "Footsteps2 - Selected Footstep Bank")    \
    X(Footsteps2FootNodes, "Footsteps2 - Foot Nodes")                   \
    X(Footsteps2DefaultBank, "Footsteps2 - Default Footstep Bank")      \
    X(Footsteps2Banks, "Footsteps2 - Footstep Banks")

// The text alone decides which key is meant. Renaming a constant only touches code, while editing
// its text makes a different Symbol that no longer matches property sets holding the old one.
#define SOUND_VOICE_SPEAKER_KEYS(X)                                     \
    X(VoiceSpeakerDialogEvent, "Voice Speaker - Dialog Event")          \
    X(VoiceSpeaker3dDialogEvent, "Voice Speaker - 3D Dialog Event")     \
    X(VoiceSpeakerSoundBanks, "Voice Speaker - Sound Banks")

// These texts start with "Sound Snapshot - "; the reverb module and a sound's own property set
// have snapshot keys of their own, so the three are not interchangeable.
#define SOUND_SNAPSHOT_KEYS(X)                                          \
    X(SnapshotEvent, "Sound Snapshot - Snapshot Event")                 \
    X(SnapshotIntensity, "Sound Snapshot - Intensity")                  \
    X(SnapshotActive, "Sound Snapshot - Active")

// The ending "(Legacy)" belongs to the key and is not a remark about it. Without it the text gives
// another Symbol, which is why it stays in the text though the constant's name leaves it out.
#define SOUND_EVENT_EMITTER_KEYS(X)                                                 \
    X(EmitterEventName, "Sound Event Emitter - Event Name")                         \
    X(EmitterWavFileName, "Sound Event Emitter - Wav File Name (Legacy)")           \
    X(EmitterPlayIn3d, "Sound Event Emitter - Play in 3d (Legacy)")                 \
    X(EmitterStream, "Sound Event Emitter - Stream (Legacy)")                       \
    X(EmitterMinDistance, "Sound Event Emitter - Min Distance (Legacy)")            \
    X(EmitterMaxDistance, "Sound Event Emitter - Max Distance (Legacy)")            \
    X(EmitterVolume, "Sound Event Emitter - Volume")                                \
    X(EmitterEventIsLooping, "Sound Event Emitter - Event is Looping")              \
    X(EmitterPlay, "Sound Event Emitter - Play")                                    \
    X(EmitterShow3dSpheres, "Sound Event Emitter - Show 3d Spheres")

// "Wav Filename" is one word here and in the music list, but "Wav File Name" in the emitter list.
// The space counts in a Symbol, so the spellings must not be made alike.
#define SOUND_AMBIENCE_KEYS(X)                                          \
    X(AmbienceDefinition, "Sound Ambience - Definition")                \
    X(AmbienceWavFilename, "Sound Ambience - Wav Filename (Legacy)")    \
    X(AmbienceVolume, "Sound Ambience - Volume")                        \
    X(AmbiencePlay, "Sound Ambience - Play")

// Punctuation counts too: the apostrophe in "Don't" is part of the last key, although the
// constant's name cannot carry it.
#define SOUND_MUSIC_KEYS(X)                                                         \
    X(MusicEventName, "Sound Music - Event Name")                                   \
    X(MusicWavFilename, "Sound Music - Wav Filename (Legacy)")                      \
    X(MusicVolume, "Sound Music - Volume")                                          \
    X(MusicPlay, "Sound Music - Play")                                              \
    X(MusicEventIsLooping, "Sound Music - Event is Looping")                        \
    X(MusicFadeTime, "Sound Music - Fade Time")                                     \
    X(MusicNoDriftAcrossSceneLoads, "Sound Music - Don't Drift Across Scene Loads")

// Expanded into two tables in SoundKeys.cpp, the one of all module keys and the one
// IsReverbModuleKey searches. A key added here is at once recognised by that test, and so is left
// out of a sound's properties as well.
#define SOUND_REVERB_KEYS(X)                                            \
    X(ReverbSnapshot, "Sound Reverb - Snapshot")                        \
    X(ReverbIntensity, "Sound Reverb - Intensity")

// Used twice like the reverb list: a key added here joins the module keys and also makes
// IsListenerModuleKey answer true for it.
#define SOUND_LISTENER_KEYS(X)                                                          \
    X(ListenerAgent, "Sound Listener - Listener Agent")                                 \
    X(ListenerPlayerOrigin, "Sound Listener - Player Origin")                           \
    X(ListenerMaxMoveDistance, "Sound Listener - Max Move Distance Before Lerp")

// Each line of a list but the last ends in a backslash. To append an entry, give the present last
// line its backslash first, or the new entry falls outside the macro.
#define SOUND_EVENT_PRELOAD_KEYS(X)                                     \
    X(PreloadCommonFolders, "Sound Event Preload - Common Folders")     \
    X(PreloadSceneFolders, "Sound Event Preload - Scene Folders")

// This family puts a colon after its prefix where the other module lists put a spaced hyphen. The
// small "d" in "Min distance" makes no difference to the Symbol, but the colon and the slash in
// "Min/Max" do.
#define SOUND_3D_KEYS(X)                                                \
    X(Sound3dFilename, "Sound3d: Filename")                             \
    X(Sound3dPlay, "Sound3d: Play")                                     \
    X(Sound3dMinDistance, "Sound3d: Min distance")                      \
    X(Sound3dMaxDistance, "Sound3d: Max distance")                      \
    X(Sound3dLoop, "Sound3d: Loop")                                     \
    X(Sound3dVolume, "Sound3d: Volume")                                 \
    X(Sound3dPitch, "Sound3d: Pitch")                                   \
    X(Sound3dStream, "Sound3d: Stream")                                 \
    X(Sound3dDrawSpheres, "Sound3d: Draw Min/Max Spheres")

// A sound's own property set (it descends from "module_sound_data.prop").
#define SOUND_DATA_KEYS(X)                                                                      \
    X(SoundDataVolumeDb, "Sound Data: Volume dB")                                               \
    X(SoundDataPlayAsStream, "Sound Data: Play as Stream")                                      \
    X(SoundDataReverbWetMixDb, "Sound Data: Reverb Wet Mix dB")                                 \
    X(SoundDataPitchCents, "Sound Data: Pitch Cents")                                           \
    X(SoundDataBusOverride, "Sound Data: Bus Override")                                         \
    X(SoundDataPlayIn3dOnChoreAgent, "Sound Data: Play in 3d On Chore Agent")                   \
    X(SoundDataEnableLowPass, "Sound Data: Enable Low Pass Filter")                             \
    X(SoundDataEnableHighPass, "Sound Data: Enable High Pass Filter")                           \
    X(SoundDataLowPassCutoff, "Sound Data: Low Pass Filter Cutoff Frequence")                   \
    X(SoundDataHighPassCutoff, "Sound Data: High Pass Filter Cutoff Frequence")                 \
    X(SoundDataSnapshotOverride, "Sound Data: Snapshot Override")

// The animated values a chore carries for a playing sound.
#define SOUND_TRACK_NAMES(X)                                            \
    X(TrackVolume, "LangRes Volume")                                    \
    X(TrackPan, "pan")                                                  \
    X(TrackSurroundDirection, "Surround Direction")                     \
    X(TrackSurroundExtent, "Surround Extent")                           \
    X(TrackLfeSend, "LFE Send")                                         \
    X(TrackPitch, "pitch")                                              \
    X(TrackReverbWetLevel, "Reverb Wet Level")                          \
    X(TrackLowPassCutoff, "Low Pass Filter Cutoff")                     \
    X(TrackHighPassCutoff, "High Pass Filter Cutoff")

// Each quantity: general, language (voice) and effect sounds, in that order.
#define SOUND_CHORE_KEYS(X)                                                                             \
    X(ChoreVolume, "Chore Volume")                                                                      \
    X(ChoreLanguageVolume, "Chore Language Volume")                                                     \
    X(ChoreSfxVolume, "Chore Sfx Volume")                                                               \
    X(ChorePitch, "Chore Pitch")                                                                        \
    X(ChoreLanguagePitch, "Chore Language Pitch")                                                       \
    X(ChoreSfxPitch, "Chore Sfx Pitch")                                                                 \
    X(ChoreReverbWetLevel, "Chore Reverb Wet Level")                                                    \
    X(ChoreLanguageReverbWetLevel, "Chore Language Reverb Wet Level")                                   \
    X(ChoreSfxReverbWetLevel, "Chore Sfx Reverb Wet Level")                                             \
    X(ChoreLowPassCutoff, "Chore Low Pass Filter Cutoff Frequency")                                     \
    X(ChoreLanguageLowPassCutoff, "Chore Language Low Pass Filter Cutoff Frequency")                    \
    X(ChoreSfxLowPassCutoff, "Chore Sfx Low Pass Filter Cutoff Frequency")                              \
    X(ChoreHighPassCutoff, "Chore High Pass Filter Cutoff Frequency")                                   \
    X(ChoreLanguageHighPassCutoff, "Chore Language High Pass Filter Cutoff Frequency")                  \
    X(ChoreSfxHighPassCutoff, "Chore Sfx High Pass Filter Cutoff Frequency")

// The chore names that sit with the sound names: its control values and
// resource keys.
#define SOUND_CHORE_NAMES(X)                                                                    \
    X(ChoreTime, "time")                                                                        \
    X(ChoreContribution, "contribution")                                                        \
    X(ChoreAdditive, "additive")                                                                \
    X(ChoreTargetedBlockingAgentNames, "Chore Resource- Targeted Blocking Agent Names")         \
    X(ChoreEnabledRule, "Chore Resource- Enabled Rule")                                         \
    X(ChoreClipResourceFilter, "Chore Resource Property- Clip Resource Filter")

// Keys of a sound event's property set naming the keys fed to it as
// parameters.
#define SOUND_EVENT_PARAMETER_SOURCES(X)                                \
    X(AudioLogicProperties, "Audio Logic Properties")                   \
    X(AudioAgentProperties, "Audio Agent Properties")

// The five buses made when no bus description is loaded, by slot.
#define SOUND_DEFAULT_BUSES(X)                                          \
    X(BusMaster, "master")                                              \
    X(BusMusic, "music")                                                \
    X(BusVoice, "voice")                                                \
    X(BusAmbient, "ambient")                                            \
    X(BusSfx, "sfx")

// Main thread to audio thread.
#define SOUND_MESSAGES_TO_AUDIO(X)                                                      \
    X(AdjustUserControlVolume, "AdjustUserControlVolume")                               \
    X(OverrideMuteUserControlBus, "OverrideMuteUserControlBus")                         \
    X(MuteSystem, "MuteSystem")                                                         \
    X(PauseSystem, "PauseSystem")                                                       \
    X(PlaySoundData, "PlaySoundData")                                                   \
    X(PlaySoundEventData, "PlaySoundEventData")                                         \
    X(PlayAmbience, "PlayAmbience")                                                     \
    X(StopChannel, "StopChannel")                                                       \
    X(PauseChannel, "PauseChannel")                                                     \
    X(SetChannelLooped, "SetChannelLooped")                                             \
    X(ChangeChannelEffectEnabled, "ChangeChannelEffectEnabled")                         \
    X(ChangeChannelParameter, "ChangeChannelParameter")                                 \
    X(ChangeChannelEventParameter, "ChangeChannelEventParameter")                       \
    X(ChangeBusParameter, "ChangeBusParameter")                                         \
    /* The message's text is spelled this way. */                                       \
    X(ChangeChannel3dPosition, "ChangeChannel3dPostion")                                \
    X(ChangeChannelBus, "ChangeChannelBus")                                             \
    X(ChangeChannelSnapshot, "ChangeChannelSnapshot")                                   \
    X(UpdateListener, "UpdateListener")                                                 \
    X(ChangeReverb, "ChangeReverb")                                                     \
    X(QueueSoundEventDataForPreload, "QueueSoundEventDataForPreload")                   \
    X(QueueSoundDataForPreload, "QueueSoundDataForPreload")                             \
    X(WaitForPreloads, "WaitForPreloads")                                               \
    X(UnloadSoundData, "UnloadSoundData")                                               \
    X(LoadEventBank, "LoadEventBank")                                                   \
    X(UnloadEventBank, "UnloadEventBank")                                               \
    X(LoadDialogSoundBank, "LoadDialogSoundBank")                                       \
    X(UnloadDialogSoundBank, "UnloadDialogSoundBank")                                   \
    X(QueryAsyncSoundDataLength, "QueryAsyncSoundDataLength")                           \
    X(PreloadEventFolders, "PreloadEventFolders")                                       \
    X(Heartbeat, "Heartbeat")                                                           \
    X(ChannelTimelinePosition, "ChannelTimelinePosition")                               \
    X(SoundLength, "SoundLength")                                                       \
    X(SoundEventLength, "SoundEventLength")                                             \
    X(SoundEventGuidFromDisplayName, "SoundEventGuidFromDisplayName")                   \
    X(ShutdownTemporarily, "ShutdownTemporarily")                                       \
    X(RestartFromTemporaryShutdown, "RestartFromTemporaryShutdown")

// Audio thread to main thread; "Synchronize" goes both ways.
#define SOUND_MESSAGES_TO_MAIN(X)                                                       \
    X(InitComplete, "InitComplete")                                                     \
    X(CreateBus, "CreateBus")                                                           \
    X(ChannelStopped, "ChannelStopped")                                                 \
    X(ChannelPlayed, "ChannelPlayed")                                                   \
    X(AsyncSoundDataLengthResult, "AsyncSoundDataLengthResult")                         \
    X(BankLoadFailed, "BankLoadFailed")                                                 \
    X(Synchronize, "Synchronize")

// Applies X to the entries of every list, each list once. All names end up in one namespace as
// k<Name>, so a name must be unique across the lists and not just within its own; the prefixes
// such as Footsteps2 and Emitter see to that. A list left out here gets no constants, and a table
// built from it in SoundKeys.cpp then fails to compile.
#define SOUND_KEYS_ALL_SYMBOLS(X)      \
    SOUND_FOOTSTEPS_KEYS(X)            \
    SOUND_FOOTSTEPS2_KEYS(X)           \
    SOUND_VOICE_SPEAKER_KEYS(X)        \
    SOUND_SNAPSHOT_KEYS(X)             \
    SOUND_EVENT_EMITTER_KEYS(X)        \
    SOUND_AMBIENCE_KEYS(X)             \
    SOUND_MUSIC_KEYS(X)                \
    SOUND_REVERB_KEYS(X)               \
    SOUND_LISTENER_KEYS(X)             \
    SOUND_EVENT_PRELOAD_KEYS(X)        \
    SOUND_3D_KEYS(X)                   \
    SOUND_DATA_KEYS(X)                 \
    SOUND_TRACK_NAMES(X)               \
    SOUND_CHORE_KEYS(X)                \
    SOUND_CHORE_NAMES(X)               \
    SOUND_EVENT_PARAMETER_SOURCES(X)   \
    SOUND_DEFAULT_BUSES(X)             \
    SOUND_MESSAGES_TO_AUDIO(X)         \
    SOUND_MESSAGES_TO_MAIN(X)

namespace SoundKeys {

// X(BusMusic, "music") becomes "extern const Symbol kBusMusic;", and the text is dropped here. The
// extern is needed because a const at namespace scope is otherwise private to each source file;
// SoundKeys.cpp sees this declaration first, so its definitions are shared.
#define SOUND_KEY_DECLARE(Name, Text) extern const Symbol k##Name;
// No semicolon follows, since each expanded entry brings its own.
SOUND_KEYS_ALL_SYMBOLS(SOUND_KEY_DECLARE)
#undef SOUND_KEY_DECLARE

// The files' texts, for tables made at compile time (the module registry).
namespace FileText {
// Being literals, these can be read at any time, even from a static initialiser, which the Strings
// and Symbols cannot. The String constants are built from them, so a file is renamed here and
// nowhere else.
constexpr const char* kSound3dParams = "module_sound_3d_params.prop";
// Parent of the sounds' property sets; the keys in SOUND_DATA_KEYS are the ones such a set uses.
constexpr const char* kSoundData = "module_sound_data.prop";
// The one file here that is not a ".prop". The buses of SOUND_DEFAULT_BUSES stand in when no bus
// description is loaded.
constexpr const char* kBusDescription = "master.audiobus";
// File of the module whose keys are in SOUND_REVERB_KEYS.
constexpr const char* kReverbModule = "module_sound_reverb_interface.prop";
// File of the module whose keys are in SOUND_LISTENER_KEYS.
constexpr const char* kListenerModule = "module_sound_listener_interface.prop";
} // namespace FileText

// The files, as Strings.
extern const String kSound3dParamsFile;
// Made at start-up from FileText::kSoundData, as each file String is from its FileText partner, so
// the two forms cannot drift apart.
extern const String kSoundDataFile;
extern const String kBusDescriptionFile;
extern const String kReverbModuleFile;
extern const String kListenerModuleFile;
// The chores' filter that takes every clip: "Chore Clip Filter All".
extern const String kChoreClipFilterAll;

// The default buses' names by slot (master 0, music 1, voice 2, ambient 3,
// sfx 4); their Symbols are kBusMaster to kBusSfx.
constexpr int kDefaultBusCount = 5;
// The order of SOUND_DEFAULT_BUSES sets the slots, so moving an entry in that list renumbers the
// buses. An index must lie in 0 to kDefaultBusCount - 1, that is 0 to 4; a plain array does not
// check it.
extern const String kDefaultBusNames[kDefaultBusCount];

// One name of a list: its text and its constant.
struct Name {
    // Points at a string literal, so it stays valid for the whole run and keeps the capitals that
    // the Symbol ignores.
    const char* mpText;
    // The constant's address rather than a copy of its value, which lets the tables be made at
    // compile time, before the Symbol exists. Read through it only after static initialisation.
    const Symbol* mpKey;
};

// Picks a table in GetNames. The switch there goes by name, so the order of these values is free,
// but a new one needs its own case or it gets an empty span. The reverb and listener keys have no
// group of their own; they are found among the module keys.
enum class Group {
    eModuleKeys,  // every agent sound module's keys
    eSoundData,
    eTracks,
    // Fifteen rows, three to a quantity, so a row's index splits into quantity and sound type:
    // index 7 is 7 / 3 = 2, reverb wet level, with remainder 1, language, which is
    // kChoreLanguageReverbWetLevel. Inserting a single key would break that pattern for the rows
    // after it.
    eChoreKeys,
    eChoreNames,
    eEventParameterSources,
    // A row's index is the bus slot, as in kDefaultBusNames.
    eDefaultBuses,
    // Leaves out "Synchronize", which the audio thread also receives; code that wants every type
    // sent that way has to add it.
    eMessagesToAudio,
    // Holds the only entry for "Synchronize". Listing it under both directions would define its
    // constant twice.
    eMessagesToMain,
};
// Returns a view of a constant table, in list order and without copying, so the span stays valid
// for the whole run and must not be freed. The rows can be walked at any time, but the Symbols
// they point at are ready only after static initialisation.
std::span<const Name> GetNames(Group group);

// Whether a key is one of the reverb or the listener module's keys (the
// sound system leaves them out of a sound's properties).
bool IsReverbModuleKey(Symbol key);
// True for exactly the three keys of SOUND_LISTENER_KEYS, compared as Symbols one after the other.
// Like the reverb test it reads the constants, so it must not be called from a static initialiser.
bool IsListenerModuleKey(Symbol key);

} // namespace SoundKeys
