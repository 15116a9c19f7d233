#pragma once

// The demo's sounds, written by write_demo_content: a bank map that names
// the banks of each scene, the sound files the harbour and the keeper's
// steps play, synthesized here, with the harbour master's voiced greeting,
// and the banks of the sound device's own format. The master banks, which
// the engine loads at start, hold the standard buses, and their strings bank
// the paths of every bus and event. The sea bank, loaded for every scene,
// holds the lighthouse's tune, the lamp's hum and the surf the harbour's
// ambience plays; the bell's bank is loaded by the scripts alone, and the
// keeper's voice bank by his voice speaker. The scenes' sound agents (music,
// ambience, the lamp's emitter, the boat's 3D sound and the keeper's voice)
// take their keys from the classes written here.

#include <cstdint>
#include <string>
#include <vector>

class PropertySet;

namespace DemoSound {

constexpr const char* kBankMapName = "demo.soundeventbankmap";
constexpr const char* kLighthouseBankName = "lighthouse_sea.bank";

// The sound files: a gull's cry and the waves at the harbour, a step on
// wood and one on stone.
constexpr const char* kGullName = "gull.wav";
constexpr const char* kWavesName = "waves.wav";
constexpr const char* kWoodStepName = "step_wood.wav";
constexpr const char* kStoneStepName = "step_stone.wav";
// The creak of the boat's rigging, its 3D sound.
constexpr const char* kRiggingName = "rigging.wav";
constexpr uint32_t kSampleRate = 48000;
// The harbour master's greeting (line 101 of the dialog book), found by the
// line's number; it lasts clearly longer than its text would.
constexpr const char* kGreetingVoiceName = "101.wav";
constexpr double kGreetingSeconds = 1.4;

// The buses of the master bank: each GUID is {kBusGuidHigh-kBusGuidMiddle-
// number-0000-00000000000<number>}, the first bus the master.
struct MasterBus {
    uint16_t mNumber;
    const char* mPath;
};
constexpr uint32_t kBusGuidHigh = 0x0b5e55edu;
constexpr uint16_t kBusGuidMiddle = 0xdec0;
constexpr MasterBus kMasterBuses[] = {
    {1, "bus:/"}, {2, "bus:/Music"}, {3, "bus:/Voice"}, {4, "bus:/Ambience"}, {5, "bus:/SFX"},
};

// The events of the banks: each GUID is {kBusGuidHigh-kEventGuidMiddle-
// number-0000-00000000000<number>}.
struct DemoEvent {
    uint16_t mNumber;
    const char* mPath;
};
constexpr uint16_t kEventGuidMiddle = 0xe7e0;
constexpr DemoEvent kThemeEvent{1, "event:/Music/Lighthouse Theme"};
constexpr DemoEvent kLampHumEvent{2, "event:/Sfx/Lamp Hum"};
constexpr DemoEvent kSurfEvent{3, "event:/Ambience/Surf"};
constexpr DemoEvent kBellEvent{4, "event:/Sfx/Bell"};
constexpr DemoEvent kKeeperVoiceEvent{5, "event:/Dialog/Keeper"};
// The tune's length; it loops.
constexpr uint32_t kThemeMilliseconds = 4000;

// The bell's bank, loaded by the scripts; the keeper's dialog bank and its
// wave map.
constexpr const char* kBellBankName = "lighthouse_bell.bank";
constexpr const char* kKeeperVoiceBankName = "keeper_voice.bank";
constexpr const char* kKeeperVoiceWaveMapName = "keeper_voice.bankwavemap";
// The surf the harbour's ambience plays, now and then.
constexpr const char* kHarbourAmbienceName = "harbour.ambience";

// The classes of the scenes' music and ambience agents.
constexpr const char* kLighthouseMusicClass = "demo_lighthouse_music.prop";
constexpr const char* kHarbourMusicClass = "demo_harbour_music.prop";
constexpr const char* kHarbourAmbienceClass = "demo_harbour_ambience.prop";

// "{...}", the text the engine names the event by.
std::string EventGuidText(const DemoEvent& event);

// The sound keys of the demo's things: the lamp hums through its event
// emitter, the boat's rigging creaks as its 3D sound, and the keeper speaks
// as a voice speaker holding his dialog bank.
void SetLampHum(PropertySet& set);
void SetBoatRigging(PropertySet& set);
void SetKeeperVoice(PropertySet& set);

// The music and ambience classes and the harbour's ambience definition.
bool WriteSoundClasses(const std::string& folder);

// A sound file's samples (mono, 16-bit, kSampleRate), the same on every
// call; empty for a name that is none of the above.
std::vector<int16_t> SynthesizeSamples(const std::string& name);

// The banks and the sound files into the folder; false when one could not
// be written.
bool WriteBanks(const std::string& folder);

} // namespace DemoSound
