#pragma once

// Buses steered by property keys. Binding a set gives every bus the sound
// system's main side knows four keys named after the bus: "<bus> Volume"
// (its volume scale), "<bus> Reverb Wet Level" (its reverb scale) and, when
// the bus has the filter, "<bus> Low Pass Cutoff" and "<bus> High Pass
// Cutoff" (its filter amounts). A key that has a value applies it at once;
// each change of a key afterwards sets the level again, and the sound
// system's next update sends it to the audio thread. Binding the same set
// again replaces its earlier bindings.
//
// The bindings find their bus by key at each change, so a bus that is gone
// (the sound system shut down or its buses rebuilt) ignores its keys.
// Main thread only, like the set's callbacks.

#include "GameEngine/core/String.h"

class PropertySet;
class SoundSystem;

namespace SoundBusKeyBindings {

// The key suffixes after the bus name and a space.
constexpr const char* kVolumeKey = "Volume";
constexpr const char* kReverbWetLevelKey = "Reverb Wet Level";
constexpr const char* kLowPassCutoffKey = "Low Pass Cutoff";
constexpr const char* kHighPassCutoffKey = "High Pass Cutoff";

// Nothing while the event system is loaded (its buses are the banks'), or
// before the audio side reported its start. Answers the keys bound.
int BindBuses(SoundSystem& system, PropertySet& set);

} // namespace SoundBusKeyBindings
