#pragma once

// Engine-wide limits the particle code reads. The application keeps them in
// step with the preferences (app/EnginePreferenceCallbacks.cpp registers the
// change callbacks); particle code only reads them. Main thread only.

#include <cstdint>

namespace ParticleSettings {

// The preference key behind the ceiling of "Emitter - Max Particles".
inline constexpr const char kMaxParticlesCeilingKey[] = "Particle Emitter Max Particles Ceiling";
inline constexpr int32_t kDefaultMaxParticlesCeiling = 100000;

// The most particles one emitter may keep: an emitter's "Emitter - Max
// Particles" above it is clamped to it, and the first clamp under each
// ceiling is reported. A ceiling below 1 is taken as 1.
int32_t GetMaxParticlesCeiling();
void SetMaxParticlesCeiling(int32_t ceiling);

// The value an emitter keeps for the key: clamped to the ceiling, with the
// report when it is the first clamp under this ceiling.
int32_t ClampMaxParticles(int32_t requested);

} // namespace ParticleSettings
