/*
 * Defines the shared sound names from the header's lists and serves them as tables. Each list is
 * expanded into Symbol constants and into rows that pair a text with the address of its constant;
 * the bus list also becomes Strings. GetNames hands out a table by group, while the two module key
 * tests search small tables of their own.
 */
#include "GameEngine/audio/SoundKeys.h"

#include "GameEngine/core/String.h"

namespace SoundKeys {

#define SOUND_KEY_DEFINE(Name, Text) const Symbol k##Name(Text);
SOUND_KEYS_ALL_SYMBOLS(SOUND_KEY_DEFINE)
#undef SOUND_KEY_DEFINE

const String kSound3dParamsFile(FileText::kSound3dParams);
const String kSoundDataFile(FileText::kSoundData);
const String kBusDescriptionFile(FileText::kBusDescription);
const String kReverbModuleFile(FileText::kReverbModule);
const String kListenerModuleFile(FileText::kListenerModule);
const String kChoreClipFilterAll("Chore Clip Filter All");

#define SOUND_KEY_TEXT(Name, Text) Text,
// The array takes its order from the list, so index 1 is "music"; a sixth bus in the list does not
// compile until kDefaultBusCount is raised.
const String kDefaultBusNames[kDefaultBusCount] = {SOUND_DEFAULT_BUSES(SOUND_KEY_TEXT)};
#undef SOUND_KEY_TEXT

namespace {

#define SOUND_KEY_NAME(Name, Text) {Text, &k##Name},
// Constant at compile time although the Symbols are not: a row holds only the literal and the
// constant's address.
constexpr Name kModuleKeys[] = {
    SOUND_FOOTSTEPS_KEYS(SOUND_KEY_NAME) SOUND_FOOTSTEPS2_KEYS(SOUND_KEY_NAME)
    SOUND_VOICE_SPEAKER_KEYS(SOUND_KEY_NAME) SOUND_SNAPSHOT_KEYS(SOUND_KEY_NAME)
    SOUND_EVENT_EMITTER_KEYS(SOUND_KEY_NAME) SOUND_AMBIENCE_KEYS(SOUND_KEY_NAME)
    SOUND_MUSIC_KEYS(SOUND_KEY_NAME) SOUND_REVERB_KEYS(SOUND_KEY_NAME)
    SOUND_LISTENER_KEYS(SOUND_KEY_NAME) SOUND_EVENT_PRELOAD_KEYS(SOUND_KEY_NAME)
    SOUND_3D_KEYS(SOUND_KEY_NAME)};
constexpr Name kSoundDataKeys[] = {SOUND_DATA_KEYS(SOUND_KEY_NAME)};
constexpr Name kTracks[] = {SOUND_TRACK_NAMES(SOUND_KEY_NAME)};
constexpr Name kChoreKeys[] = {SOUND_CHORE_KEYS(SOUND_KEY_NAME)};
constexpr Name kChoreNames[] = {SOUND_CHORE_NAMES(SOUND_KEY_NAME)};
constexpr Name kEventParameterSources[] = {SOUND_EVENT_PARAMETER_SOURCES(SOUND_KEY_NAME)};
constexpr Name kDefaultBuses[] = {SOUND_DEFAULT_BUSES(SOUND_KEY_NAME)};
constexpr Name kMessagesToAudio[] = {SOUND_MESSAGES_TO_AUDIO(SOUND_KEY_NAME)};
constexpr Name kMessagesToMain[] = {SOUND_MESSAGES_TO_MAIN(SOUND_KEY_NAME)};
// These rows are also in kModuleKeys; the separate table lets the reverb test look at them alone.
constexpr Name kReverbKeys[] = {SOUND_REVERB_KEYS(SOUND_KEY_NAME)};
constexpr Name kListenerKeys[] = {SOUND_LISTENER_KEYS(SOUND_KEY_NAME)};
#undef SOUND_KEY_NAME

// Compares Symbols, so the result means something only once the constants have been initialised.
bool IsOneOf(Symbol key, std::span<const Name> names) {
    for (const Name& name : names)
        if (*name.mpKey == key)
            return true;
    return false;
}

} // namespace

std::span<const Name> GetNames(Group group) {
    switch (group) {
    case Group::eModuleKeys:
        return kModuleKeys;
    case Group::eSoundData:
        return kSoundDataKeys;
    case Group::eTracks:
        return kTracks;
    case Group::eChoreKeys:
        return kChoreKeys;
    case Group::eChoreNames:
        return kChoreNames;
    case Group::eEventParameterSources:
        return kEventParameterSources;
    case Group::eDefaultBuses:
        return kDefaultBuses;
    case Group::eMessagesToAudio:
        return kMessagesToAudio;
    case Group::eMessagesToMain:
        return kMessagesToMain;
    }
    // Reached only by a value outside the enum, which gets an empty span.
    return {};
}

bool IsReverbModuleKey(Symbol key) { return IsOneOf(key, kReverbKeys); }

bool IsListenerModuleKey(Symbol key) { return IsOneOf(key, kListenerKeys); }

} // namespace SoundKeys
