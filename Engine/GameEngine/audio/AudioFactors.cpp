/*
 * Holds the global audio factors and the reverb preset in file-level state that lasts until Reset.
 * Setters refuse bad input and keep the old value.
 */
#include "GameEngine/audio/AudioFactors.h"

namespace {

float gFactors[AudioFactors::eFactorCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
int32_t gReverbPreset = 0;

bool IsValidFactor(AudioFactors::Factor factor) { return factor >= 0 && factor < AudioFactors::eFactorCount; }

} // namespace

float AudioFactors::Get(Factor factor) { return IsValidFactor(factor) ? gFactors[factor] : 0.0f; }

// Written as a negated comparison so that NaN is refused along with negatives; 0 is accepted.
bool AudioFactors::Set(Factor factor, float value) {
    if (!IsValidFactor(factor) || !(value >= 0.0f))
        return false;
    gFactors[factor] = value;
    return true;
}

int32_t AudioFactors::GetReverbPreset() { return gReverbPreset; }

bool AudioFactors::SetReverbPreset(int32_t preset) {
    if (preset < 0)
        return false;
    gReverbPreset = preset;
    return true;
}

void AudioFactors::Reset() {
    for (float& factor : gFactors)
        factor = 1.0f;
    gReverbPreset = 0;
}
