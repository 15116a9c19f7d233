#include "GameEngine/audio/ReverbTarget.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float SoundReverbDefinition::* kBlendedMembers[] = {
    &SoundReverbDefinition::mfRoomEffectLevel,
    &SoundReverbDefinition::mfRoomEffectLevelHighFrequency,
    &SoundReverbDefinition::mfRoomEffectLevelLowFrequency,
    &SoundReverbDefinition::mfDecayTime,
    &SoundReverbDefinition::mfDecayHighFrequencyRatio,
    &SoundReverbDefinition::mfReflections,
    &SoundReverbDefinition::mfReflectionsDelay,
    &SoundReverbDefinition::mfReverb,
    &SoundReverbDefinition::mfReverbDelay,
    &SoundReverbDefinition::mfHighFrequencyReference,
    &SoundReverbDefinition::mfLowFrequencyReference,
    &SoundReverbDefinition::mfDiffusion,
    &SoundReverbDefinition::mfDensity,
};

} // namespace

SoundReverbDefinition ReverbTarget::Blend(const SoundReverbDefinition& from, const SoundReverbDefinition& to,
                                          float t) {
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    SoundReverbDefinition out;
    for (const auto member : kBlendedMembers)
        out.*member = from.*member + (to.*member - from.*member) * t;
    out.mbEnabled = to.mbEnabled || (from.mbEnabled && t < 1.0f);
    return out;
}

ReverbTarget::ReverbTarget()
    : mFrom(SoundReverbDefinition::FromPreset(0)), mCurrent(mFrom) {}

void ReverbTarget::SetTarget(const SoundReverbDefinition& target) {
    // The start is never moved: every change fades from preset 0.
    mTarget = target;
    mProgress = 0.0f;
}

bool ReverbTarget::Advance(double seconds) {
    if (!IsFading() || !(seconds > kMinStep))
        return false;
    const double step = std::clamp(seconds, kMinStep, kMaxStep);
    mProgress = std::min(1.0f, mProgress + float(step) * kFadeRate);
    mCurrent = Blend(mFrom, mTarget, mProgress);
    return true;
}
