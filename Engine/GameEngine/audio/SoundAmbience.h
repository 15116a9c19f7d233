#pragma once

// Ambience definitions: the sets of sound events an area plays in the
// background, each with its chance and its time, volume and fade ranges.
// Playing an ambience is the sound system's.

#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class SoundAmbience {
public:
    // One event of an ambience: play chance in percent, times in seconds,
    // volumes in decibels.
    struct EventContext {
        SoundEventName<0> mEventname;
        float mPlayChance = 100.0f;
        TRange<float> mSilentTimeRange{10.0f, 15.0f};
        TRange<float> mPlayTimeRange{10.0f, 15.0f};
        TRange<float> mVolumeRangedB;
        TRange<float> mVolumeFadeTimeRange;
    };

    class AmbienceDefinition {
    public:
        AmbienceDefinition() = default;
        // The leading word is the object's own: a copy starts it at 0.
        AmbienceDefinition(const AmbienceDefinition& source) : mEvents(source.mEvents) {}
        AmbienceDefinition& operator=(const AmbienceDefinition& source) {
            mEvents = source.mEvents;
            return *this;
        }

        int32_t mReserved = 0;
        DCArray<EventContext> mEvents;
    };
};

ENGINE_TYPE_NAME(SoundAmbience::EventContext, "struct SoundAmbience::EventContext");
ENGINE_TYPE_NAME(SoundAmbience::AmbienceDefinition, "class SoundAmbience::AmbienceDefinition");

extern template class DCArray<SoundAmbience::EventContext>;

// "mEventname", "mPlayChance", then the silent-time, play-time, volume and
// fade-time ranges.
template <>
struct MetaClassBuilder<SoundAmbience::EventContext> {
    static void Build(MetaClassDescription& description);
};
// "mEvents".
template <>
struct MetaClassBuilder<SoundAmbience::AmbienceDefinition> {
    static void Build(MetaClassDescription& description);
};
