#pragma once

// The process-wide audio factors and reverb preset that scenes set through
// their keys ("Scene Audio: Master", "Scene Audio Reverb", ...); the last
// scene whose key is applied wins. The mixer scales its buses by them once
// there is an output device; until then they are only kept. Negative values
// are refused and the previous value stays. Main thread.

#include <cstdint>

class AudioFactors {
public:
    enum Factor : int32_t {
        eMaster,
        eVoice,
        eSfx,
        eMusic,
        eAmbient,
        eFactorCount
    };

    static float Get(Factor factor);
    // False (nothing changes) for a negative value or an unknown factor.
    static bool Set(Factor factor, float value);
    static int32_t GetReverbPreset();
    static bool SetReverbPreset(int32_t preset);
    // Every factor back to 1 and the preset to 0 (engine start).
    static void Reset();

private:
    AudioFactors() = default;
};
