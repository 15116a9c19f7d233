#pragma once

// The demo's sounds, written by write_demo_content: a bank map that names
// the banks of each scene, a bank of our own bytes, and the sound files the
// harbour and the keeper's steps play, synthesized here. The engine never
// reads a bank; loading one only finds where it lies.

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

// A sound file's samples (mono, 16-bit, kSampleRate), the same on every
// call; empty for a name that is none of the above.
std::vector<int16_t> SynthesizeSamples(const std::string& name);

// The banks and the sound files into the folder; false when one could not
// be written.
bool WriteBanks(const std::string& folder);

} // namespace DemoSound
