#include "GameEngine/audio/ReverbTarget.h"

#include <algorithm>

void ReverbTarget::SetTarget(const SoundReverbDefinition& target) {
    // The fade starts where the reverb stands, so a change never jumps.
    mFrom = mCurrent;
    mTarget = target;
    mProgress = 0.0f;
}

bool ReverbTarget::Advance(double seconds) {
    if (!IsFading() || !(seconds > kMinStep))
        return false;
    const double step = std::clamp(seconds, kMinStep, kMaxStep);
    mProgress = std::min(1.0f, mProgress + float(step) * kFadeRate);
    mCurrent = SoundReverbDefinition::Blend(mFrom, mTarget, mProgress);
    return true;
}
