#pragma once

// The sound types scene and camera keys hold: a reverb definition (the
// parameters of the I3DL2 room model, a "reverb" resource), a reverb preset
// (an index into the audio side's preset table; negative is the generic
// room), and bus snapshots ("bussnapshot") gathered by name into snapshot
// suites ("snapshotsuite"). They are kept and stored; applying them waits
// for an output device.

#include "GameEngine/containers/Map.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class SoundReverbDefinition {
public:
    static constexpr const char* kExtension = "reverb";

    // The generic room, enabled. Levels in decibels, times in seconds.
    bool mbEnabled = true;
    float mfRoomEffectLevel = -10.0f;
    float mfRoomEffectLevelHighFrequency = -1.0f;
    float mfRoomEffectLevelLowFrequency = 0.0f;
    float mfDecayTime = 1.49f;
    float mfDecayHighFrequencyRatio = 0.83f;
    float mfReflections = -26.02f;
    float mfReflectionsDelay = 0.007f;
    float mfReverb = 2.0f;
    float mfReverbDelay = 0.011f;
    float mfHighFrequencyReference = 5000.0f;
    float mfLowFrequencyReference = 250.0f;
    float mfDiffusion = 100.0f;
    float mfDensity = 100.0f;
};

class SoundReverbPreset {
public:
    bool operator==(const SoundReverbPreset&) const = default;

    int32_t mPreset = 0;
};

class SoundBusSnapshot {
public:
    class Snapshot {
    public:
        static constexpr const char* kExtension = "bussnapshot";

        // Stored fade time first, although the map lies first here.
        Map<Symbol, float> mBusVolumes;
        float mfFadeTime = 1.0f;
    };

    class SnapshotSuite {
    public:
        static constexpr const char* kExtension = "snapshotsuite";

        Map<Symbol, Handle<Snapshot>> mSnapshotMap;
    };
};

ENGINE_CLASS_TYPE_NAME(SoundReverbDefinition);
ENGINE_CLASS_TYPE_NAME(SoundReverbPreset);
ENGINE_TYPE_NAME(SoundBusSnapshot::Snapshot, "class SoundBusSnapshot::Snapshot");
ENGINE_TYPE_NAME(SoundBusSnapshot::SnapshotSuite, "class SoundBusSnapshot::SnapshotSuite");

// Members in the order above; the extension is "reverb". The three resource
// types answer success to set-name (operation 22) and keep no name.
template <>
struct MetaClassBuilder<SoundReverbDefinition> {
    static void Build(MetaClassDescription& description);
};
// A value: "mPreset".
template <>
struct MetaClassBuilder<SoundReverbPreset> {
    static void Build(MetaClassDescription& description);
};
// "mfFadeTime", then "mBusVolumes"; the extension is "bussnapshot".
template <>
struct MetaClassBuilder<SoundBusSnapshot::Snapshot> {
    static void Build(MetaClassDescription& description);
};
// "mSnapshotMap"; the extension is "snapshotsuite".
template <>
struct MetaClassBuilder<SoundBusSnapshot::SnapshotSuite> {
    static void Build(MetaClassDescription& description);
};
