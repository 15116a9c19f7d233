#pragma once

// The bus description: the tree of buses the low-level sound path mixes
// through, with each bus's level, reverb send and filters. The sound system
// loads it when the game ships one; without it the audio thread builds the
// five standard buses from the default description.
//
// Plain values: the audio thread takes its own copy, so nothing here is
// shared between threads.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "Platform/audio/Types.h"

#include <map>

namespace SoundBusSystem {

struct BusDescription {
    // Child buses by name, made in key order.
    std::map<String, BusDescription> children;
    float fVolumedB = 0.0f;
    float fReverbWetLeveldB = 0.0f;
    float fLowPassFrequencyCutoff = 22000.0f;  // Hz
    float fHighPassFrequencyCutoff = 0.0f;     // Hz
    bool bEnableLowPass = false;
    bool bEnableHighPass = false;
};

// A loaded description: its root (the master bus), which bus each sound
// plays on when it names none, and the speaker mode of every bus group.
struct LoadedBusDescription {
    BusDescription masterBus;
    std::map<Symbol, String> soundBusMap;  // sound key to bus name
    FMOD_SPEAKERMODE systemSpeakerMode = FMOD_SPEAKERMODE_STEREO;
};

// What a bus without a description of its own is made from: full level, no
// reverb send, open filters that are switched off.
const BusDescription& DefaultBusDescription();

} // namespace SoundBusSystem
