/*
 * Turns a fixed table of room environments into reverb settings for FMOD, and decides how strongly
 * a playing sound feeds the scene's reverb. The table rows become preset records during static
 * initialisation; FromPreset rescales a record into a definition in decibels, Blend mixes two
 * definitions, and ToFmodReverb computes FMOD's properties from one. ToFmodReverb ignores the
 * enabled flag, so code that must respect it goes through ToAppliedReverb. SceneReverbLevel stands
 * apart from that path and reads the scene agent's properties. The Build functions at the end
 * describe the reverb and bus snapshot types to the meta system by member name and offset.
 */
#include "GameEngine/audio/SoundReverb.h"

#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "Platform/audio/Types.h"

#include <algorithm>
#include <cmath>

#include <cstddef>
#include <iterator>

namespace {

// A resource that keeps no name of its own: setting it succeeds.
void InstallNamelessSetName(MetaClassDescription& description, MetaOperationDescription& operation) {
    // The operation record comes from the caller, and each Build below passes a static one of its
    // own, so no two descriptions share a record.
    ContainerMeta::Install(description, operation, eMetaOpSetObjectName, &MetaOpReturnSuccess);
}

// The values the I3DL2 rendering guideline publishes for its environments:
// every room is -1000 mB with a 5000 Hz high-frequency reference.
struct Environment {
    // Row order matters: MakeRecord derives the environment number and the flags from the row's
    // index, so a row inserted in the middle renumbers those after it.
    const char* mpName;
    // Levels are in millibels, hundredths of a decibel: -1000 is -10 dB.
    int32_t mRoom;
    int32_t mRoomHF;
    // Times and delays are in seconds; ToFmodReverb turns them into milliseconds.
    float mfDecayTime;
    // High-frequency decay relative to mfDecayTime; it may exceed 1, as in Cave (1.30), where the
    // highs ring longer than the rest.
    float mfDecayHFRatio;
    int32_t mReflections;
    float mfReflectionsDelay;
    int32_t mReverb;
    float mfReverbDelay;
    // Diffusion and density are percentages, 0 to 100.
    float mfDiffusion;
    float mfDensity;
    float mfHFReference;
};

// "Off" is the generic room muted (room and room HF -10000 mB, no
// diffusion or density); the others follow it in table order.
constexpr Environment kEnvironments[SoundReverbPresets::kCount] = {
    // name, room, room HF, decay, HF ratio, reflections, delay, reverb, delay, diffusion, density, HF reference
    {"Off", -10000, -10000, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 0.0f, 0.0f, 5000.0f},
    {"Generic", -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},
    {"Padded Cell", -1000, -6000, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},
    {"Room", -1000, -454, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},
    {"Bathroom", -1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},
    {"Living Room", -1000, -6000, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},
    {"Stone Room", -1000, -300, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},
    {"Auditorium", -1000, -476, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},
    {"Concert Hall", -1000, -500, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},
    {"Cave", -1000, 0, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},
    {"Arena", -1000, -698, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},
    {"Hangar", -1000, -1000, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},
    {"Carpeted Hallway", -1000, -4000, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},
    {"Hallway", -1000, -300, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},
    {"Stone Corridor", -1000, -237, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},
    {"Alley", -1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},
    {"Forest", -1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},
    {"City", -1000, -800, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},
    {"Mountains", -1000, -2500, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},
    {"Quarry", -1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},
    {"Plain", -1000, -2000, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},
    {"Parking Lot", -1000, 0, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},
    {"Sewer Pipe", -1000, -1000, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},
    {"Underwater", -1000, -4000, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},
};

// The fields the guideline leaves out are carried but reach no sound: they
// hold neutral values (no low-frequency change, no modulation, the generic
// room's 250 Hz low reference, environment diffusion as the diffusion's
// fraction). Only "Off" has flags.
constexpr uint32_t kOffFlags = 0x33f;

// The index is not checked here; the caller keeps it within 0 and kCount - 1.
SoundReverbPresetRecord MakeRecord(int32_t index) {
    const Environment& environment = kEnvironments[index];
    SoundReverbPresetRecord record;
    record.mName = environment.mpName;
    record.mInstance = 0;
    // Environment numbers run one behind the row index: "Off" is -1, "Generic" 0, "Padded Cell" 1.
    // FromPreset relies on -1 to recognise "Off".
    record.mEnvironment = index - 1;
    // Percent to fraction: Forest's 79 becomes 0.79.
    record.mfEnvironmentDiffusion = environment.mfDiffusion / 100.0f;
    record.mRoom = environment.mRoom;
    record.mRoomHF = environment.mRoomHF;
    record.mRoomLF = 0;
    record.mfDecayTime = environment.mfDecayTime;
    record.mfDecayHFRatio = environment.mfDecayHFRatio;
    record.mfDecayLFRatio = 1.0f;
    record.mReflections = environment.mReflections;
    record.mfReflectionsDelay = environment.mfReflectionsDelay;
    record.mReverb = environment.mReverb;
    record.mfReverbDelay = environment.mfReverbDelay;
    record.mfModulationTime = 0.25f;
    record.mfModulationDepth = 0.0f;
    record.mfHFReference = environment.mfHFReference;
    record.mfLFReference = 250.0f;
    record.mfDiffusion = environment.mfDiffusion;
    record.mfDensity = environment.mfDensity;
    record.mFlags = index == 0 ? kOffFlags : 0;
    return record;
}

// Fills all the records in its constructor, so that one const object can hold the finished table.
struct PresetTable {
    SoundReverbPresetRecord mRecords[SoundReverbPresets::kCount];
    PresetTable() {
        for (int32_t i = 0; i < SoundReverbPresets::kCount; ++i)
            mRecords[i] = MakeRecord(i);
    }
};

// Built during this file's static initialisation and constant afterwards, so the spans and
// pointers handed out below stay valid for the rest of the run. Static initialisers in other files
// can't count on it being filled yet.
const PresetTable gPresets;

} // namespace

std::span<const SoundReverbPresetRecord> SoundReverbPresets::GetAll() { return gPresets.mRecords; }

// Takes a row index, not an environment number: 0 finds "Off" and 1 finds "Generic", whose
// environment is 0. A negative index, or one of kCount or more, gives null.
const SoundReverbPresetRecord* SoundReverbPresets::Find(int32_t index) {
    return index >= 0 && index < kCount ? &gPresets.mRecords[index] : nullptr;
}

// Carries over only what the definition has room for; the record's flags, modulation, instance and
// environment diffusion are dropped.
SoundReverbDefinition SoundReverbDefinition::FromPreset(const SoundReverbPresetRecord& record) {
    SoundReverbDefinition definition;
    definition.mbEnabled = record.mEnvironment != -1;
    // Millibels to decibels, as for the reflections and reverb levels below: -1000 becomes -10.
    // Times, ratios and percentages keep their units.
    definition.mfRoomEffectLevel = float(record.mRoom) / 100.0f;
    definition.mfRoomEffectLevelHighFrequency = float(record.mRoomHF) / 100.0f;
    definition.mfRoomEffectLevelLowFrequency = float(record.mRoomLF) / 100.0f;
    definition.mfDecayTime = record.mfDecayTime;
    definition.mfDecayHighFrequencyRatio = record.mfDecayHFRatio;
    definition.mfReflections = float(record.mReflections) / 100.0f;
    definition.mfReflectionsDelay = record.mfReflectionsDelay;
    definition.mfReverb = float(record.mReverb) / 100.0f;
    definition.mfReverbDelay = record.mfReverbDelay;
    definition.mfHighFrequencyReference = record.mfHFReference;
    definition.mfLowFrequencyReference = record.mfLFReference;
    definition.mfDiffusion = record.mfDiffusion;
    definition.mfDensity = record.mfDensity;
    return definition;
}

// An index outside the table gives a default-constructed definition rather than an error.
SoundReverbDefinition SoundReverbDefinition::FromPreset(int32_t index) {
    const SoundReverbPresetRecord* const record = SoundReverbPresets::Find(index);
    return record ? FromPreset(*record) : SoundReverbDefinition();
}

namespace {

// The float members Blend interpolates. A float added to the definition needs an entry here too,
// or a blend leaves it at its default value. mbEnabled is not a float and has its own rule in
// Blend.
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

// Each value moves linearly in its own unit, levels in decibels: from -10 to -20 at t = 0.5 gives
// -15.
SoundReverbDefinition SoundReverbDefinition::Blend(const SoundReverbDefinition& from, const SoundReverbDefinition& to,
                                                   float t) {
    // std::clamp would hand a NaN straight back, so it is caught first and counts as the start of
    // the fade.
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    SoundReverbDefinition out;
    // from + (to - from) x 1 can miss `to` by a rounding step: a finished
    // fade lands on the target itself.
    for (const auto member : kBlendedMembers)
        out.*member = t < 1.0f ? from.*member + (to.*member - from.*member) * t : to.*member;
    // Fading to a disabled reverb stays enabled until t reaches 1; otherwise ToAppliedReverb would
    // jump to "Off" on the first step and the fade would not be heard. Fading to an enabled one is
    // enabled from the start.
    out.mbEnabled = to.mbEnabled || (from.mbEnabled && t < 1.0f);
    return out;
}

// Translates the I3DL2-style levels into FMOD's filter, mix and wet controls. The derived values
// are clamped, while times, references, diffusion and density pass through without a range check.
FMOD_REVERB_PROPERTIES SoundReverbDefinition::ToFmodReverb() const {
    FMOD_REVERB_PROPERTIES out;
    out.DecayTime = mfDecayTime * 1000.0f;
    out.EarlyDelay = mfReflectionsDelay * 1000.0f;
    out.LateDelay = mfReverbDelay * 1000.0f;
    out.HFReference = mfHighFrequencyReference;
    // FMOD takes a percentage up to 100, so ratios above 1 are cut: Cave's 1.30 would be 130 and
    // becomes 100.
    out.HFDecayRatio = std::clamp(mfDecayHighFrequencyRatio * 100.0f, 0.0f, 100.0f);
    out.Diffusion = mfDiffusion;
    out.Density = mfDensity;
    out.LowShelfFrequency = mfLowFrequencyReference;
    out.LowShelfGain = std::clamp(mfRoomEffectLevelLowFrequency, -36.0f, 12.0f);
    // With no high-frequency loss (0 dB or above) the filter stays fully open at 20 kHz.
    float highCut = 20000.0f;
    if (mfRoomEffectLevelHighFrequency < 0.0f) {
        // Decibels to linear gain, then the cutoff at which a gentle low-pass has that gain at the
        // reference frequency. Generic has -1 dB at 5000 Hz: the gain is about 0.891, the root
        // about 0.349 and the cutoff about 14.3 kHz. A gain of 0.5, about -6 dB, puts the cutoff
        // on the reference itself. A loss so small that the gain rounds to 1 divides by zero, and
        // the infinite result is clamped to 20 kHz.
        const float gain = std::pow(10.0f, mfRoomEffectLevelHighFrequency / 20.0f);
        highCut = mfHighFrequencyReference / std::sqrt((1.0f - gain) / gain);
    }
    // A level so low that the gain is 0 gives no number; it cuts as low as
    // allowed.
    out.HighCut = std::isnan(highCut) ? 20.0f : std::clamp(highCut, 20.0f, 20000.0f);
    // 100 means late reverb only. It stands when the reflections are at -100 dB or below, as in
    // Quarry, whose -10000 mB is exactly -100 dB.
    out.EarlyLateMix = 100.0f;
    if (mfReflections > -100.0f) {
        // The late level over the early one as an amplitude ratio, then the late part's share in
        // percent. Generic has -26.02 dB of reflections and 2 dB of reverb: the ratio is about
        // 25.2 and the mix about 96.2. Equal levels give 50.
        const float ratio = std::pow(10.0f, (mfReverb - mfReflections) / 20.0f);
        out.EarlyLateMix = ratio / (ratio + 1.0f) * 100.0f;
    }
    // Early and late levels are added as powers, not as decibels, and the room level then shifts
    // the sum. Generic: -26.02 dB and 2 dB add up to about 2.01 dB, and the room's -10 dB brings
    // that to about -7.99 dB.
    const float wet = 10.0f * std::log10(std::pow(10.0f, mfReflections / 10.0f) + std::pow(10.0f, mfReverb / 10.0f)) +
                      mfRoomEffectLevel;
    // "Off" comes to about -98 dB and is held at -80. Two levels too low to leave any power give
    // minus infinity, which ends at -80 as well.
    out.WetLevel = std::isnan(wet) ? -80.0f : std::clamp(wet, -80.0f, 20.0f);
    return out;
}

// Goes through the definition, so a preset and a definition made from it give the same FMOD
// values.
FMOD_REVERB_PROPERTIES SoundReverbDefinition::ToFmodReverb(const SoundReverbPresetRecord& record) {
    return FromPreset(record).ToFmodReverb();
}

// A disabled definition's own values are ignored and the "Off" preset's are used instead.
FMOD_REVERB_PROPERTIES SoundReverbDefinition::ToAppliedReverb() const {
    if (mbEnabled)
        return ToFmodReverb();
    // Computed on the first disabled call and then reused. Row 0 is inside the table, so Find does
    // not return null here.
    static const FMOD_REVERB_PROPERTIES off = ToFmodReverb(*SoundReverbPresets::Find(0));
    return off;
}

// The checks run in order of precedence: the kind of sound, then whether there is a scene, then
// the scene's own settings.
float SceneReverbLevel(const PlaybackController* controller, const Scene* scene) {
    static const Symbol kPresetKey("Scene Audio Reverb");
    static const Symbol kScaleKey("Scene Audio Reverb Scale");
    // Without a controller no flag is set, so the sound counts as neither music, ambient nor
    // voice.
    const uint32_t flags = controller ? controller->GetFlags() : 0;
    // Tested first, so music and ambient sounds stay dry whatever the scene says, even if the
    // voice flag is set too.
    if (flags & (PlaybackController::kFlagMusic | PlaybackController::kFlagAmbient))
        return 0.0f;
    // Outside a scene only voices get reverb, at full level.
    if (!scene)
        return (flags & PlaybackController::kFlagVoice) ? 1.0f : 0.0f;
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    PropertySet* const properties = service ? service->GetSceneAgentProperties(scene) : nullptr;
    // A scene whose settings can't be reached, for want of the service or of the agent's
    // properties, gets full level rather than silence.
    if (!properties)
        return 1.0f;
    SoundReverbPreset preset;
    properties->GetKeyValue(kPresetKey, preset);
    // Full level is the starting value, which stands if GetKeyValue writes nothing. The scale is
    // returned as read, without a clamp.
    float level = 1.0f;
    properties->GetKeyValue(kScaleKey, level);
    // Here the preset only switches the reverb: -1, the environment number of "Off", overrides the
    // scale, and any other value lets it through.
    return preset.mPreset == -1 ? 0.0f : level;
}

// Registers the enabled flag and the 13 floats by name and offset.
void MetaClassBuilder<SoundReverbDefinition>::Build(MetaClassDescription& description) {
    using R = SoundReverbDefinition;
    description.mpExt = R::kExtension;
    // Static because the description is given these records and they must outlive this call; the
    // layout table is only an input and can stay on the stack.
    static MetaMemberDescription members[14];
    MetaClassDescription* const real = GetMetaClassDescription<float>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mbEnabled", uint32_t(offsetof(R, mbEnabled)), 0, GetMetaClassDescription<bool>()},
        {"mfRoomEffectLevel", uint32_t(offsetof(R, mfRoomEffectLevel)), 0, real},
        {"mfRoomEffectLevelHighFrequency", uint32_t(offsetof(R, mfRoomEffectLevelHighFrequency)), 0, real},
        {"mfRoomEffectLevelLowFrequency", uint32_t(offsetof(R, mfRoomEffectLevelLowFrequency)), 0, real},
        {"mfDecayTime", uint32_t(offsetof(R, mfDecayTime)), 0, real},
        {"mfDecayHighFrequencyRatio", uint32_t(offsetof(R, mfDecayHighFrequencyRatio)), 0, real},
        {"mfReflections", uint32_t(offsetof(R, mfReflections)), 0, real},
        {"mfReflectionsDelay", uint32_t(offsetof(R, mfReflectionsDelay)), 0, real},
        {"mfReverb", uint32_t(offsetof(R, mfReverb)), 0, real},
        {"mfReverbDelay", uint32_t(offsetof(R, mfReverbDelay)), 0, real},
        {"mfHighFrequencyReference", uint32_t(offsetof(R, mfHighFrequencyReference)), 0, real},
        {"mfLowFrequencyReference", uint32_t(offsetof(R, mfLowFrequencyReference)), 0, real},
        {"mfDiffusion", uint32_t(offsetof(R, mfDiffusion)), 0, real},
        {"mfDensity", uint32_t(offsetof(R, mfDensity)), 0, real},
    };
    // Stops the build when a row is added to the layout without resizing the member array. It does
    // not check kBlendedMembers, which has to be kept in step by hand.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    static MetaOperationDescription setName;
    InstallNamelessSetName(description, setName);
}

// Registered as a plain value holding one integer; unlike the other types here it gets no file
// extension and no set-name operation.
void MetaClassBuilder<SoundReverbPreset>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaMemberDescription preset{};
    ContainerMeta::SetMember(preset, "mPreset", uint32_t(offsetof(SoundReverbPreset, mPreset)), 0,
                             GetMetaClassDescription<int32_t>());
    description.AddMember(&preset);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The warning is turned off around these two builders because offsetof on a type that is not
// standard layout is only conditionally supported; GCC and Clang accept it and warn.
void MetaClassBuilder<SoundBusSnapshot::Snapshot>::Build(MetaClassDescription& description) {
    using S = SoundBusSnapshot::Snapshot;
    description.mpExt = S::kExtension;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mfFadeTime", uint32_t(offsetof(S, mfFadeTime)), 0, GetMetaClassDescription<float>()},
        {"mBusVolumes", uint32_t(offsetof(S, mBusVolumes)), 0, GetMetaClassDescription<Map<Symbol, float>>()},
    };
    // Keeps the member array as long as the layout table, as for the reverb definition.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    static MetaOperationDescription setName;
    InstallNamelessSetName(description, setName);
}

// A suite maps symbols to snapshot handles, so it refers to its snapshots instead of containing
// them.
void MetaClassBuilder<SoundBusSnapshot::SnapshotSuite>::Build(MetaClassDescription& description) {
    using S = SoundBusSnapshot::SnapshotSuite;
    description.mpExt = S::kExtension;
    // A single member needs no layout table: SetMember fills the record, then AddMember links it
    // by address, hence the static storage.
    static MetaMemberDescription map{};
    ContainerMeta::SetMember(map, "mSnapshotMap", uint32_t(offsetof(S, mSnapshotMap)), 0,
                             GetMetaClassDescription<Map<Symbol, Handle<SoundBusSnapshot::Snapshot>>>());
    description.AddMember(&map);
    static MetaOperationDescription setName;
    InstallNamelessSetName(description, setName);
}
#pragma GCC diagnostic pop
