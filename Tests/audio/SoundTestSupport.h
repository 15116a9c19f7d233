#pragma once

// What the sound tests share: the files our script wrote from the stored
// layouts (fuzz_inputs/make_sound_resources.py), and the reverb those files
// call silent.

#include "../fuzz/SavedFuzzInputs.h"
#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/audio/SoundReverb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SoundTest {

// A saved file of the folder; empty, with a failure, when it is missing.
inline MetaStreamTest::Bytes SavedFile(const char* folder, const char* name) {
    for (const FuzzInputs::SavedInput& input : FuzzInputs::Load(ENGINE_FUZZ_INPUTS, folder))
        if (input.name == name)
            return input.bytes;
    ADD_FAILURE() << folder << "/" << name << " is missing";
    return {};
}

// A bank file of the stand-in's test banks; empty when missing.
inline std::vector<uint8_t> StandInBankBytes(const char* name) {
    std::ifstream in(std::string(AUDIO_STANDIN_BANKS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Switched off, every parameter 0.
inline SoundReverbDefinition SilentReverb() {
    SoundReverbDefinition silent;
    silent.mbEnabled = false;
    for (float* field : {&silent.mfRoomEffectLevel, &silent.mfRoomEffectLevelHighFrequency,
                         &silent.mfRoomEffectLevelLowFrequency, &silent.mfDecayTime,
                         &silent.mfDecayHighFrequencyRatio, &silent.mfReflections, &silent.mfReflectionsDelay,
                         &silent.mfReverb, &silent.mfReverbDelay, &silent.mfHighFrequencyReference,
                         &silent.mfLowFrequencyReference, &silent.mfDiffusion, &silent.mfDensity})
        *field = 0.0f;
    return silent;
}

} // namespace SoundTest
