/*
 * Fades the current reverb from a fixed start to the latest target by blending on a progress value
 * that SetTarget zeroes and Advance raises to 1.
 */
#include "GameEngine/audio/ReverbTarget.h"

#include <algorithm>

ReverbTarget::ReverbTarget()
    : mFrom(SoundReverbDefinition::FromPreset(0)), mCurrent(mFrom) {}

void ReverbTarget::SetTarget(const SoundReverbDefinition& target) {
    // The start is never moved: every change fades from preset 0.
    mTarget = target;
    mProgress = 0.0f;
}

bool ReverbTarget::Advance(double seconds) {
    // The negated test refuses a NaN step too.
    if (!IsFading() || !(seconds > kMinStep))
        return false;
    const double step = std::clamp(seconds, kMinStep, kMaxStep);
    mProgress = std::min(1.0f, mProgress + float(step) * kFadeRate);
    mCurrent = SoundReverbDefinition::Blend(mFrom, mTarget, mProgress);
    return true;
}
