#pragma once

// A sound file's low-level values for the frame, worked out from its own
// property set, its controller and scene, the slots its chore fills and the
// flags the audio thread reported at start. Every value goes through the
// change-tracking setters of the holder's ChannelParams, so only what really
// changed reaches the audio thread.
//
// A sound's own property set is read with its parents; a key holding
// another type counts as missing. Main thread, inside the holder's update.

#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/meta/Symbol.h"

class PlaybackController;

namespace SoundChannelEvaluation {

using Implementation = SoundSystem::Implementation;

// Pitch, panning, reverb, filters, bus, snapshot, looping and the 3D values.
void EvaluateChannelParameters(const Implementation& side, Implementation::ChannelHolder& holder);
// 10^(0.05 x "Sound Data: Volume dB") of the sound's own set; 1 without a
// set that loads, and 0 dB when the key is missing.
float SoundDataVolumeFactor(const Implementation::ChannelHolder& holder);
// "voice", "music", "ambient" or "sfx" by the controller's flags, tested in
// that order; "sfx" without a controller.
Symbol DefaultBusForController(const PlaybackController* controller);
// With a bus description: the sound's own bus when it is known, else the
// set's "Sound Data: Bus Override" when it is known, else empty.
Symbol ResolveChannelBus(const Implementation& side, const Implementation::ChannelHolder& holder);
// With a bus description: the name of the snapshot the sound's set
// overrides with, else the one the scene's snapshot suite gives the
// channel's current bus; empty when none loads.
Symbol ResolveChannelSnapshot(const Implementation::ChannelHolder& holder);

} // namespace SoundChannelEvaluation
