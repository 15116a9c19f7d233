#pragma once

// The reverb the audio thread fades towards. "ChangeReverb" sets a new
// target and starts the fade again; every fade runs from reverb preset 0
// ("Off") towards the target, at most kMaxStep seconds' worth per tick, so a
// fade lasts 1 / kFadeRate seconds of ticks (0.1 of it at most per tick).
// Audio thread only.

#include "GameEngine/audio/SoundReverb.h"

class ReverbTarget {
public:
    static constexpr float kFadeRate = 2.0f;  // progress per second
    static constexpr double kMinStep = 1e-6;
    static constexpr double kMaxStep = 0.05;
    // The "ChangeReverb" payload is the definition as it lies in memory.
    static constexpr uint32_t kRecordSize = 56;

    ReverbTarget();

    void SetTarget(const SoundReverbDefinition& target);
    // Moves the fade on by the seconds since the last step; true when the
    // current reverb changed and should be applied.
    bool Advance(double seconds);

    bool IsFading() const { return mProgress < 1.0f; }
    const SoundReverbDefinition& GetFrom() const { return mFrom; }
    float GetProgress() const { return mProgress; }
    const SoundReverbDefinition& GetCurrent() const { return mCurrent; }
    const SoundReverbDefinition& GetTarget() const { return mTarget; }

private:
    SoundReverbDefinition mFrom;
    SoundReverbDefinition mCurrent;
    SoundReverbDefinition mTarget;
    float mProgress = 1.0f;
};

static_assert(sizeof(SoundReverbDefinition) == ReverbTarget::kRecordSize);
