#pragma once

// The demo's sounds, written by write_demo_content: a bank map that names
// the banks of each scene, a bank of our own bytes, and the sound files the
// harbour and the keeper's steps play, synthesized here, with the harbour
// master's voiced greeting. The engine never reads the scenes' bank; loading
// one only finds where it lies. The master banks, which the engine loads at
// start, hold the standard buses and their paths.

#include <cstdint>
#include <string>
#include <vector>

namespace DemoSound {

constexpr const char* kBankMapName = "demo.soundeventbankmap";
constexpr const char* kLighthouseBankName = "lighthouse_sea.bank";

// The sound files: a gull's cry and the waves at the harbour, a step on
// wood and one on stone.
constexpr const char* kGullName = "gull.wav";
constexpr const char* kWavesName = "waves.wav";
constexpr const char* kWoodStepName = "step_wood.wav";
constexpr const char* kStoneStepName = "step_stone.wav";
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

// A sound file's samples (mono, 16-bit, kSampleRate), the same on every
// call; empty for a name that is none of the above.
std::vector<int16_t> SynthesizeSamples(const std::string& name);

// The banks and the sound files into the folder; false when one could not
// be written.
bool WriteBanks(const std::string& folder);

} // namespace DemoSound
