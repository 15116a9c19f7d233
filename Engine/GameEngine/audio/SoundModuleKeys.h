#pragma once

// The keys of the two agent modules that choose a scene's sound reverb and
// sound listener. The module objects live with the scenes (they name their
// agent in the scene); the sound system leaves their keys out of the keys it
// treats as sound properties, so the rule of which keys they are lives here.

#include "GameEngine/meta/Symbol.h"

namespace SoundModuleKeys {

constexpr const char* kReverbModuleName = "module_sound_reverb_interface.prop";
constexpr const char* kListenerModuleName = "module_sound_listener_interface.prop";

constexpr const char* kReverbSnapshot = "Sound Reverb - Snapshot";
constexpr const char* kReverbIntensity = "Sound Reverb - Intensity";

constexpr const char* kListenerAgent = "Sound Listener - Listener Agent";
constexpr const char* kListenerPlayerOrigin = "Sound Listener - Player Origin";
constexpr const char* kListenerMaxMoveDistance = "Sound Listener - Max Move Distance Before Lerp";

bool IsReverbKey(Symbol key);
bool IsListenerKey(Symbol key);

} // namespace SoundModuleKeys
