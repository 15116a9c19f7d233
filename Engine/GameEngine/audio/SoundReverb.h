#pragma once

// The sound types scene and camera keys hold: a reverb definition (the
// parameters of the I3DL2 room model, a "reverb" resource), a reverb preset
// (an index into the preset table of named environments; negative is the
// generic room, -1 on a scene no reverb), and bus snapshots ("bussnapshot")
// gathered by name into snapshot suites ("snapshotsuite").
//
// The preset table is made before main() and never changed, so any thread
// may read it. The scene reverb level is worked out on the main thread.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <span>

class PlaybackController;
class Scene;
class SoundReverbPresetRecord;
struct FMOD_REVERB_PROPERTIES;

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

    // The preset of that index; the generic room above for an index below 0
    // or past the table.
    static SoundReverbDefinition FromPreset(int32_t index);
    static SoundReverbDefinition FromPreset(const SoundReverbPresetRecord& record);
    // Writes the preset of that index over this definition.
    void CopyFromPreset(int32_t index) { *this = FromPreset(index); }

    // All fourteen members equal.
    bool operator==(const SoundReverbDefinition&) const = default;

    // Every float member from + (to - from) x t, t clamped to [0, 1] (not a
    // number counts as 0), and exactly `to`'s at 1; enabled when `to` is, or
    // while t < 1 when `from` is.
    static SoundReverbDefinition Blend(const SoundReverbDefinition& from, const SoundReverbDefinition& to, float t);

    // The middleware's reverb properties: times in milliseconds, the high
    // frequency level turned into a cut-off, the two reflection levels into
    // an early/late mix and a wet level. The enabled flag is not part of it.
    FMOD_REVERB_PROPERTIES ToFmodReverb() const;
    static FMOD_REVERB_PROPERTIES ToFmodReverb(const SoundReverbPresetRecord& record);
    // What the low-level reverb is set to: the conversion above while
    // enabled, the "Off" preset's otherwise.
    FMOD_REVERB_PROPERTIES ToAppliedReverb() const;
};

// One named environment of the preset table. Levels in millibels, times in
// seconds, frequencies in hertz, diffusion and density in percent.
class SoundReverbPresetRecord {
public:
    String mName;
    int32_t mInstance = 0;
    int32_t mEnvironment = -1;  // -1 for "Off", else the record's index - 1
    float mfEnvironmentDiffusion = 1.0f;
    int32_t mRoom = 0;
    int32_t mRoomHF = 0;
    int32_t mRoomLF = 0;
    float mfDecayTime = 0.0f;
    float mfDecayHFRatio = 0.0f;
    float mfDecayLFRatio = 0.0f;
    int32_t mReflections = 0;
    float mfReflectionsDelay = 0.0f;
    int32_t mReverb = 0;
    float mfReverbDelay = 0.0f;
    float mfModulationTime = 0.0f;
    float mfModulationDepth = 0.0f;
    float mfHFReference = 0.0f;
    float mfLFReference = 0.0f;
    float mfDiffusion = 0.0f;
    float mfDensity = 0.0f;
    uint32_t mFlags = 0;
};

namespace SoundReverbPresets {

constexpr int32_t kCount = 24;
// The table in index order, 0 "Off" to 23 "Underwater".
std::span<const SoundReverbPresetRecord> GetAll();
// Null outside 0 to kCount - 1.
const SoundReverbPresetRecord* Find(int32_t index);

} // namespace SoundReverbPresets

class SoundReverbPreset {
public:
    bool operator==(const SoundReverbPreset&) const = default;

    int32_t mPreset = 0;
};

// How strongly a playing sound feeds the reverb when no bus description is
// loaded, from 0 to the scene's "Scene Audio Reverb Scale": 0 for music and
// ambient sounds; outside a scene 1 for a voice and 0 for any other sound; in
// a scene with the preset -1 ("Scene Audio Reverb") 0, otherwise the scale
// (1 when the key is missing). The scene's own agent is reached through
// SoundSceneService; a scene it cannot read (none installed, the scene
// closed, no agent, no set) gives 1. A null controller counts as an effect
// sound.
float SceneReverbLevel(const PlaybackController* controller, const Scene* scene);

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
