#pragma once

// Buses steered by property keys. Every bus the sound system's main side
// knows has four keys named "Audio Bus: <bus> <parameter>": "Volume",
// "Reverb Wet Level" and, when the bus has the filter, "Low Pass Cutoff" and
// "High Pass Cutoff". Binding an agent gives its property set a callback per
// key that sets the bus's level; the sound system's next update sends it to
// the audio thread.
//
// The sound system's shutdown takes the callbacks off every set still
// alive; until then they find their bus by key at each change, so a bus
// that is gone ignores its keys. Main thread only, like the sets'
// callbacks.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

class PropertySet;
class SoundSystem;

namespace SoundBusKeyBindings {

// The parameter names after the bus name and a blank.
constexpr const char* kVolumeKey = "Volume";
constexpr const char* kReverbWetLevelKey = "Reverb Wet Level";
constexpr const char* kLowPassCutoffKey = "Low Pass Cutoff";
constexpr const char* kHighPassCutoffKey = "High Pass Cutoff";
// The agent ResetBusParameters resets the keys of.
constexpr const char* kBusAgentName = "audio_buses";

// "Audio Bus: <bus> <parameter>".
String ParameterKeyName(const String& bus, const char* parameter);

// For each bus in key order and each of its parameters: a float key of
// that name in `runtime` (or its parents) sets the bus's level; without
// one (or with a key of another type) the key is made in `runtime` with the
// bus's current level (1 for the cutoffs). Then `properties` gets the key's
// callback unless it has it already. Nothing while sound is unavailable,
// with the studio banks loaded, or before the audio side reported its start.
// Answers the callbacks added.
int CreateBuses(SoundSystem& system, PropertySet& runtime, PropertySet& properties);

// Takes every callback CreateBuses added off the sets still alive; a set
// bound again after that gets them anew.
void RemoveBusCallbacks();

// The buses back to their start levels before the scenes close: the voice
// bus's volume and every bus's reverb wet level and cutoffs to 1, through
// the setters, and the same in `runtime`'s keys (the cutoff keys only where
// they exist). The other buses' volumes keep their values.
void ResetBusParameters(SoundSystem& system, PropertySet& runtime);

} // namespace SoundBusKeyBindings
