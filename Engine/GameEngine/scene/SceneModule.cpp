/*
 * Binds the properties of a scene's scene agent to the scene, so that changing a property changes
 * the scene. A static table pairs each key name with its value type and a function that stores the
 * value. AttachToAgent registers one callback per row on the agent's properties and then fires
 * them all, which brings the scene up to date. Later changes pass through SceneKeyFunction::Call,
 * which checks that the scene lives and the type matches before running the row's function. Those
 * functions write through SceneKeyAccess, some clamping the value or marking render objects dirty.
 * The module's destructor removes the callbacks again.
 */
#include "GameEngine/scene/SceneModule.h"

#include "GameEngine/audio/AudioFactors.h"
#include "GameEngine/audio/SoundEventBank.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/LightProbeData.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneOpenState.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <algorithm>
#include <iterator>

// What the key callbacks may touch of a scene.
struct SceneKeyAccess {
    // Hands out a writable reference, so a write through it notifies nobody. Whoever stores a
    // setting must mark the render objects dirty itself where that is needed, as Setting does.
    static SceneRenderSettings& Settings(Scene& scene) { return scene.mRenderSettings; }
    // The agent the scene's open made its scene agent.
    static Agent* SceneAgent(const Scene& scene) { return scene.mpSceneAgent; }

    // An unchanged color returns early, which spares the render objects an update when the same
    // value is delivered again, as firing all callbacks may do.
    static void SetAmbientColor(Scene& scene, const Color& color) {
        if (scene.mAmbientColor == color)
            return;
        scene.mAmbientColor = color;
        scene.SetRenderDirty(8);
    }
    // Stored without a dirty mark, in contrast to the ambient color.
    static void SetShadowColor(Scene& scene, const Color& color) { scene.mShadowColor = color; }
    // The name is kept as well as acted on. There is no test for an equal name, so delivering the
    // same one again makes the scene select its camera again.
    static void SetActiveCamera(Scene& scene, const String& name) {
        scene.mActiveCameraName = name;
        scene.SetActiveCamera(name);
    }
    static void SetRenderLayer(Scene& scene, int32_t layer) { scene.mRenderLayer = layer; }
    static void SetExcludeFromSaveGames(Scene& scene, bool bExclude) {
        // Sets or clears this one bit and leaves the scene's other flags as they were.
        if (bExclude)
            scene.mFlags |= Scene::kFlagExcludeFromSaveGames;
        else
            scene.mFlags &= ~Scene::kFlagExcludeFromSaveGames;
    }
    static void SetTimeScale(Scene& scene, float scale) {
        if (scene.mTimeScale == scale)
            return;
        scene.mTimeScale = scale;
        // The playback controllers playing in the scene are flagged to pick
        // the scale up once controllers know their scene.
    }
    // A plain store: whatever depends on the input switch reads it from the scene when needed.
    static void SetInputEnabled(Scene& scene, bool bEnabled) { scene.mbInputEnabled = bEnabled; }
    static void SetPreloadable(Scene& scene, bool bPreloadable) { scene.mbPreloadable = bPreloadable; }
    // The live agent of the named record; null without record or agent.
    static Ptr<Agent> FindRecordAgent(Scene& scene, const String& name) {
        // Records are looked up by symbol. A record can exist without a live agent, in which case
        // its mpAgent is null and the result is the same as for an unknown name.
        const Scene::AgentInfo* const record = scene.FindAgentInfo(Symbol(name));
        return record ? record->mpAgent : Ptr<Agent>();
    }
    // The name is resolved at the moment the value arrives and is not stored here. A name without
    // a live agent clears the listener instead of keeping the previous one.
    static void SetAudioListener(Scene& scene, const String& name) {
        scene.mpAudioListenerAgent = FindRecordAgent(scene, name);
    }
    // Resolved in the same way as the listener: an unknown name sets the player origin to null.
    static void SetAudioPlayerOrigin(Scene& scene, const String& name) {
        scene.mpAudioPlayerOriginAgent = FindRecordAgent(scene, name);
    }
    // Stores the handle without loading what it refers to, unlike the walk boxes below.
    static void SetSnapshotSuite(Scene& scene, const Handle<SoundBusSnapshot::SnapshotSuite>& suite) {
        scene.mhSnapshotSuite = suite;
    }
    static void SetReverbDefinition(Scene& scene, const Handle<SoundReverbDefinition>& definition) {
        scene.mhReverbDefinition = definition;
    }
    // The lock moves to the new walk boxes, which load at once.
    static void SetWalkBoxes(Scene& scene, const Handle<WalkBoxes>& boxes) {
        scene.mhWalkBoxes = boxes;
        // An empty handle is a valid value that leaves the scene without walk boxes. It is still
        // stored above, and only the load is skipped.
        if (!boxes.IsEmpty())
            boxes.EnsureLoaded();
    }
    // Footsteps have walk boxes of their own. They follow the same steps but never touch the
    // scene's main ones.
    static void SetFootstepWalkBoxes(Scene& scene, const Handle<WalkBoxes>& boxes) {
        scene.mhFootstepWalkBoxes = boxes;
        if (!boxes.IsEmpty())
            boxes.EnsureLoaded();
    }
    // The light-environment settings need the scene's light-environment
    // list; the render lists make it exist here.
    static void NeedLightEnvironment(Scene&) {}
};

namespace {

// One scene key: its name, the type its value must have and what storing a
// value does to the scene.
struct SceneKeyRow {
    // The text of the property key. The table holds it as a plain string, and AttachToAgent makes
    // the Symbol from it when it registers the callbacks.
    const char* mpName;
    // A function and not the description itself, so building the static table does not ask for any
    // type description. It is called later, when a value arrives or the argument type is queried.
    MetaClassDescription* (*mpType)();
    // Receives the value untyped. It must point to an object of exactly the type that mpType
    // reports, which SceneKeyFunction::Call checks beforehand; a row whose two types disagree
    // would read the value as the wrong type.
    void (*mpApply)(Scene& scene, const void* value);
};

// Gives the table one plain function per value type, whose address fits the mpType field.
template <class T>
MetaClassDescription* TypeOf() {
    return GetMetaClassDescription<T>();
}

// An unchecked cast. It relies on the type test in SceneKeyFunction::Call, so it must not be used
// on a value that has not passed that test. The reference lives no longer than the value
// delivered.
template <class T>
const T& ValueOf(const void* value) {
    return *static_cast<const T*>(value);
}

// ---- Scene behaviour and audio --------------------------------------------------------------

template <class T, void (*Set)(Scene&, const T&)>
void ApplyRef(Scene& scene, const void* value) {
    // The setter is a template argument, so each row gets a function of its own with the common
    // signature and no stored state. This form is for types passed by reference, such as colors,
    // strings and handles.
    Set(scene, ValueOf<T>(value));
}

// The by-value twin of ApplyRef, used for the bool, int32_t and float setters. Two templates are
// needed because the setter's parameter type is part of the template argument.
template <class T, void (*Set)(Scene&, T)>
void ApplyValue(Scene& scene, const void* value) {
    Set(scene, ValueOf<T>(value));
}

// Goes through the scene's own method instead of writing a field, so the scene can react to a
// changed priority.
void ApplyRenderPriority(Scene& scene, const void* value) { scene.SetRenderPriority(ValueOf<int32_t>(value)); }

// The scene holds the listed banks instead of those it held.
void ApplyEventBanks(Scene& scene, const void* value) {
    // Without a sound system the list is dropped, not kept for later: the banks load only if the
    // key is delivered again once sound exists.
    SoundSystem* const sound = SoundSystem::Get();
    if (!sound)
        return;
    const Symbol name(scene.GetName());
    // Banks are held under the scene's name, so this releases only what was loaded under that
    // name. It must come before the loop, or it would release the new banks too. If the scene held
    // A and B and the list is B and C, both A and B are released and then B and C are loaded. An
    // empty list leaves the scene with none.
    sound->UnloadAllEventBanks(name);
    for (const FileName<SoundEventBankDummy>& bank : ValueOf<DCArray<FileName<SoundEventBankDummy>>>(value))
        sound->LoadEventBank(bank.mFileName, name);
}

// The scene parameter is unused because the preset is global. With several scenes open, the last
// value delivered applies to all of them.
void ApplyReverbPreset(Scene&, const void* value) {
    // A negative preset is refused; the previous one stays.
    AudioFactors::SetReverbPreset(ValueOf<SoundReverbPreset>(value).mPreset);
}

// One function per factor, chosen at compile time. Like the reverb preset the factor is global and
// not kept per scene, so the latest delivery from any scene counts.
template <AudioFactors::Factor Factor>
void ApplyAudioFactor(Scene&, const void* value) {
    // A negative factor is refused; the previous one stays.
    AudioFactors::Set(Factor, ValueOf<float>(value));
}

// ---- Render settings ------------------------------------------------------------------------

// Stores the value; a changed value tells the render objects of `Bits`.
template <class T, T SceneRenderSettings::*Field, uint32_t Bits = 0>
void Setting(Scene& scene, const void* value) {
    // Field is a pointer to a member, which lets this one template serve any setting whose type
    // can be compared and assigned.
    T& stored = SceneKeyAccess::Settings(scene).*Field;
    const T& next = ValueOf<T>(value);
    // Returning on an equal value keeps a repeated delivery from marking render objects dirty for
    // nothing.
    if (stored == next)
        return;
    // The new value is stored before the mark, so anything that reacts to the mark already finds
    // it in the settings.
    stored = next;
    // Bits is a mask, so one row can combine several: 0x28 is 0x20 together with 0x8, and 0x88 is
    // 0x80 together with 0x8. The default 0 makes a row that stores its value silently.
    if (Bits)
        scene.SetRenderDirty(Bits);
}

template <class T, T SceneRenderSettings::*Field, uint32_t Bits>
void LightEnvironmentSetting(Scene& scene, const void* value) {
    // Compared before anything else, so an unchanged value does no further work. A changed one is
    // stored and marked by Setting, whose own comparison then finds it different as well.
    if (SceneKeyAccess::Settings(scene).*Field == ValueOf<T>(value))
        return;
    SceneKeyAccess::NeedLightEnvironment(scene);
    Setting<T, Field, Bits>(scene, value);
}

// The floor is passed by reference: not every compiler takes a float as a
// template argument.
constexpr float kFloorZero = 0.0f;

// For settings that must not fall below a limit. With a floor of 0, a value of -2 is stored as 0
// and 3 is stored as 3. The property itself keeps the -2, so property and setting may differ. No
// render objects are marked dirty.
template <float SceneRenderSettings::*Field, const float& Floor>
void SettingAtLeast(Scene& scene, const void* value) {
    SceneKeyAccess::Settings(scene).*Field = std::max(ValueOf<float>(value), Floor);
}

// Clamps each component on its own: (-1, 0.5, 2) is stored as (0, 0.5, 2). The row has no floor to
// choose, because zero is built in.
template <Vector3 SceneRenderSettings::*Field>
void VectorSettingAtLeastZero(Scene& scene, const void* value) {
    const Vector3& next = ValueOf<Vector3>(value);
    SceneKeyAccess::Settings(scene).*Field =
        Vector3(std::max(next.x, 0.0f), std::max(next.y, 0.0f), std::max(next.z, 0.0f));
}

// The property is a number, but only its sign is kept: -0.5 stores true, while 0 and 0.5 store
// false. The magnitude is lost at this point.
template <bool SceneRenderSettings::*Field>
void SignSetting(Scene& scene, const void* value) {
    SceneKeyAccess::Settings(scene).*Field = ValueOf<float>(value) < 0.0f;
}

// The three-channel form of SignSetting: (-1, 0, 2) stores true, false, false for x, y and z.
template <bool (SceneRenderSettings::*Field)[3]>
void SignsSetting(Scene& scene, const void* value) {
    const Vector3& next = ValueOf<Vector3>(value);
    // A reference to the array in the settings, not a copy, so the three assignments below write
    // into the scene directly.
    bool(&signs)[3] = SceneKeyAccess::Settings(scene).*Field;
    signs[0] = next.x < 0.0f;
    signs[1] = next.y < 0.0f;
    signs[2] = next.z < 0.0f;
}

using A = SceneKeyAccess;
using S = SceneRenderSettings;

// Keys whose value types arrive with their subsystems bind then:
// "FX Tonemap Type" (post effects).
const SceneKeyRow kSceneKeys[] = {
    {"Ambient Color", &TypeOf<Color>, &ApplyRef<Color, &A::SetAmbientColor>},
    {"Shadow Color", &TypeOf<Color>, &ApplyRef<Color, &A::SetShadowColor>},
    {"Active Camera", &TypeOf<String>, &ApplyRef<String, &A::SetActiveCamera>},
    {"Scene Render Priority", &TypeOf<int32_t>, &ApplyRenderPriority},
    {"Scene Render Layer", &TypeOf<int32_t>, &ApplyValue<int32_t, &A::SetRenderLayer>},
    {"Exclude From Save Games", &TypeOf<bool>, &ApplyValue<bool, &A::SetExcludeFromSaveGames>},
    {"Scene Time Scale", &TypeOf<float>, &ApplyValue<float, &A::SetTimeScale>},
    {"Scene Input Enabled", &TypeOf<bool>, &ApplyValue<bool, &A::SetInputEnabled>},
    {"Scene Audio: Listener", &TypeOf<String>, &ApplyRef<String, &A::SetAudioListener>},
    {"Scene Audio: Player Origin", &TypeOf<String>, &ApplyRef<String, &A::SetAudioPlayerOrigin>},
    {"Scene Audio: Master", &TypeOf<float>, &ApplyAudioFactor<AudioFactors::eMaster>},
    {"Scene Audio: Voice", &TypeOf<float>, &ApplyAudioFactor<AudioFactors::eVoice>},
    {"Scene Audio: SFX", &TypeOf<float>, &ApplyAudioFactor<AudioFactors::eSfx>},
    {"Scene Audio: Music", &TypeOf<float>, &ApplyAudioFactor<AudioFactors::eMusic>},
    {"Scene Audio: Ambient", &TypeOf<float>, &ApplyAudioFactor<AudioFactors::eAmbient>},
    {"Scene Audio: Snapshot Suite", &TypeOf<Handle<SoundBusSnapshot::SnapshotSuite>>,
     &ApplyRef<Handle<SoundBusSnapshot::SnapshotSuite>, &A::SetSnapshotSuite>},
    {"Scene Audio: Reverb Definition", &TypeOf<Handle<SoundReverbDefinition>>,
     &ApplyRef<Handle<SoundReverbDefinition>, &A::SetReverbDefinition>},
    {"Scene Audio Reverb", &TypeOf<SoundReverbPreset>, &ApplyReverbPreset},
    {"Walk Boxes", &TypeOf<Handle<WalkBoxes>>, &ApplyRef<Handle<WalkBoxes>, &A::SetWalkBoxes>},
    {"Footstep Walk Boxes", &TypeOf<Handle<WalkBoxes>>, &ApplyRef<Handle<WalkBoxes>, &A::SetFootstepWalkBoxes>},
    {"Scene Audio Event Banks", &TypeOf<DCArray<FileName<SoundEventBankDummy>>>, &ApplyEventBanks},
    {"Scene Preloadable", &TypeOf<bool>, &ApplyValue<bool, &A::SetPreloadable>},
    {"FX Color Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXColorEnabled, 0x20>},
    {"FX DOF Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXDOFEnabled, 0x20>},
    {"FX Brush DOF Enable", &TypeOf<bool>, &Setting<bool, &S::mbFXBrushDOFEnable, 0x20>},
    {"FX Brush Outline Enable", &TypeOf<bool>, &Setting<bool, &S::mbFXBrushOutlineEnable, 0x20>},
    {"FX Ambient Occlusion Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXAmbientOcclusionEnabled, 0x8>},
    {"HDR lightmaps Enabled", &TypeOf<bool>, &Setting<bool, &S::mbHDRLightmapsEnabled, 0x8>},
    {"HDR lightmaps Intensity", &TypeOf<float>, &Setting<float, &S::mHDRLightmapsIntensity, 0x8>},
    {"Specular Multiplier Enabled", &TypeOf<bool>, &Setting<bool, &S::mbSpecularMultiplierEnabled, 0x8>},
    {"Specular Color Multiplier", &TypeOf<float>, &Setting<float, &S::mSpecularColorMultiplier, 0x8>},
    {"Specular Intensity Multiplier", &TypeOf<float>, &Setting<float, &S::mSpecularIntensityMultiplier, 0x8>},
    {"LightEnv Reflection Intensity", &TypeOf<float>, &Setting<float, &S::mLightEnvReflectionIntensity, 0x8>},
    {"LightEnv Reflection Tint", &TypeOf<Color>, &Setting<Color, &S::mLightEnvReflectionTint, 0x8>},
    {"LightEnv Reflection Enabled", &TypeOf<bool>, &LightEnvironmentSetting<bool, &S::mbLightEnvReflectionEnabled, 0x28>},
    {"LightEnv Reflection Texture", &TypeOf<Handle<K3Texture>>,
      &Setting<Handle<K3Texture>, &S::mhLightEnvReflectionTexture, 0x28>},
    {"LightEnv Enabled", &TypeOf<bool>, &LightEnvironmentSetting<bool, &S::mbLightEnvEnabled, 0x88>},
    {"LightEnv Probe Data", &TypeOf<Handle<LightProbeData>>,
      &LightEnvironmentSetting<Handle<LightProbeData>, &S::mhLightEnvProbeData, 0x88>},
    {"LightEnv Intensity", &TypeOf<float>, &Setting<float, &S::mLightEnvIntensity, 0x88>},
    {"LightEnv Saturation", &TypeOf<float>, &Setting<float, &S::mLightEnvSaturation, 0x88>},
    {"LightEnv Tint", &TypeOf<Color>, &Setting<Color, &S::mLightEnvTint, 0x88>},
    {"FX Tonemap Intensity", &TypeOf<float>, &SettingAtLeast<&S::mFXTonemapIntensity, kFloorZero>},
    {"FX Tonemap White Point", &TypeOf<float>, &SettingAtLeast<&S::mFXTonemapWhitePoint, S::kMinWhitePoint>},
    {"FX Tonemap Far White Point", &TypeOf<float>, &SettingAtLeast<&S::mFXTonemapFarWhitePoint, S::kMinWhitePoint>},
    {"FX Tonemap Black Point", &TypeOf<float>, &SettingAtLeast<&S::mFXTonemapBlackPoint, kFloorZero>},
    {"FX Tonemap Far Black Point", &TypeOf<float>, &SettingAtLeast<&S::mFXTonemapFarBlackPoint, kFloorZero>},
    {"FX Tonemap Filmic Pivot", &TypeOf<float>, &SettingAtLeast<&S::mFXTonemapFilmicPivot, kFloorZero>},
    {"FX Tonemap Filmic Shoulder Intensity", &TypeOf<float>,
      &SettingAtLeast<&S::mFXTonemapFilmicShoulderIntensity, kFloorZero>},
    {"FX Tonemap Filmic Toe Intensity", &TypeOf<float>, &SettingAtLeast<&S::mFXTonemapFilmicToeIntensity, kFloorZero>},
    {"FX Tonemap Far Filmic Pivot", &TypeOf<float>, &SettingAtLeast<&S::mFXTonemapFarFilmicPivot, kFloorZero>},
    {"FX Tonemap Far Filmic Shoulder Intensity", &TypeOf<float>,
      &SettingAtLeast<&S::mFXTonemapFarFilmicShoulderIntensity, kFloorZero>},
    {"FX Tonemap Far Filmic Toe Intensity", &TypeOf<float>, &SettingAtLeast<&S::mFXTonemapFarFilmicToeIntensity, kFloorZero>},
    {"FX Tonemap Filmic Sign", &TypeOf<float>, &SignSetting<&S::mbFXTonemapFilmicSign>},
    {"FX Tonemap Far Filmic Sign", &TypeOf<float>, &SignSetting<&S::mbFXTonemapFarFilmicSign>},
    {"FX Tonemap RGB Signs", &TypeOf<Vector3>, &SignsSetting<&S::mFXTonemapRGBSigns>},
    {"FX Tonemap RGB Far Signs", &TypeOf<Vector3>, &SignsSetting<&S::mFXTonemapRGBFarSigns>},
    {"FX Tonemap RGB Black Points", &TypeOf<Vector3>, &VectorSettingAtLeastZero<&S::mFXTonemapRGBBlackPoints>},
    {"FX Tonemap RGB White Points", &TypeOf<Vector3>, &VectorSettingAtLeastZero<&S::mFXTonemapRGBWhitePoints>},
    {"FX Tonemap RGB Pivots", &TypeOf<Vector3>, &VectorSettingAtLeastZero<&S::mFXTonemapRGBPivots>},
    {"FX Tonemap RGB Shoulder Intensities", &TypeOf<Vector3>,
      &VectorSettingAtLeastZero<&S::mFXTonemapRGBShoulderIntensities>},
    {"FX Tonemap RGB Toe Intensities", &TypeOf<Vector3>, &VectorSettingAtLeastZero<&S::mFXTonemapRGBToeIntensities>},
    {"FX Tonemap RGB Far Black Points", &TypeOf<Vector3>, &VectorSettingAtLeastZero<&S::mFXTonemapRGBFarBlackPoints>},
    {"FX Tonemap RGB Far White Points", &TypeOf<Vector3>, &VectorSettingAtLeastZero<&S::mFXTonemapRGBFarWhitePoints>},
    {"FX Tonemap RGB Far Pivots", &TypeOf<Vector3>, &VectorSettingAtLeastZero<&S::mFXTonemapRGBFarPivots>},
    {"FX Tonemap RGB Far Shoulder Intensities", &TypeOf<Vector3>,
      &VectorSettingAtLeastZero<&S::mFXTonemapRGBFarShoulderIntensities>},
    {"FX Tonemap RGB Far Toe Intensities", &TypeOf<Vector3>,
      &VectorSettingAtLeastZero<&S::mFXTonemapRGBFarToeIntensities>},
    {"After Effects Enabled", &TypeOf<bool>, &Setting<bool, &S::mbAfterEffectsEnabled>},
    {"FX anti-aliasing", &TypeOf<bool>, &Setting<bool, &S::mbFXAntiAliasing>},
    {"FX Sharp Shadows Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXSharpShadowsEnabled>},
    {"FX Levels Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXLevelsEnabled>},
    {"FX Tonemap Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXTonemapEnabled>},
    {"FX Tonemap Type", &TypeOf<EnumTonemapType>, &Setting<EnumTonemapType, &S::mFXTonemapType>},
    {"FX Tonemap DOF Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXTonemapDOFEnabled>},
    {"FX Tonemap RGB Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXTonemapRGBEnabled>},
    {"FX Tonemap RGB DOF Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXTonemapRGBDOFEnabled>},
    {"FX DOF FOV Adjust Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXDOFFOVAdjustEnabled>},
    {"FX DOF Auto Focus Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXDOFAutoFocusEnabled>},
    {"FX Vignette Tint Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXVignetteTintEnabled>},
    {"FX Vignette DOF Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFXVignetteDOFEnabled>},
    {"Fog Enabled", &TypeOf<bool>, &Setting<bool, &S::mbFogEnabled>},
    {"FX Brush Outline Filter Enable", &TypeOf<bool>, &Setting<bool, &S::mbFXBrushOutlineFilterEnable>},
    {"Frame Buffer Scale Override", &TypeOf<bool>, &Setting<bool, &S::mbFrameBufferScaleOverride>},
    {"FX Color Opacity", &TypeOf<float>, &Setting<float, &S::mFXColorOpacity>},
    {"FX Levels Black Point", &TypeOf<float>, &Setting<float, &S::mFXLevelsBlackPoint>},
    {"FX Levels White Point", &TypeOf<float>, &Setting<float, &S::mFXLevelsWhitePoint>},
    {"FX Levels Intensity", &TypeOf<float>, &Setting<float, &S::mFXLevelsIntensity>},
    {"FX Bloom Threshold", &TypeOf<float>, &Setting<float, &S::mFXBloomThreshold>},
    {"FX Bloom Intensity", &TypeOf<float>, &Setting<float, &S::mFXBloomIntensity>},
    {"FX Ambient Occlusion Intensity", &TypeOf<float>, &Setting<float, &S::mFXAmbientOcclusionIntensity>},
    {"FX Ambient Occlusion Falloff", &TypeOf<float>, &Setting<float, &S::mFXAmbientOcclusionFalloff>},
    {"FX Ambient Occlusion Radius", &TypeOf<float>, &Setting<float, &S::mFXAmbientOcclusionRadius>},
    {"FX Ambient Occlusion Lightmap", &TypeOf<float>, &Setting<float, &S::mFXAmbientOcclusionLightmap>},
    {"FX DOF Near", &TypeOf<float>, &Setting<float, &S::mFXDOFNear>},
    {"FX DOF Far", &TypeOf<float>, &Setting<float, &S::mFXDOFFar>},
    {"FX DOF Near Falloff", &TypeOf<float>, &Setting<float, &S::mFXDOFNearFalloff>},
    {"FX DOF Far Falloff", &TypeOf<float>, &Setting<float, &S::mFXDOFFarFalloff>},
    {"FX DOF Near Max", &TypeOf<float>, &Setting<float, &S::mFXDOFNearMax>},
    {"FX DOF Far Max", &TypeOf<float>, &Setting<float, &S::mFXDOFFarMax>},
    {"FX DOF Vignette Max", &TypeOf<float>, &Setting<float, &S::mFXDOFVignetteMax>},
    {"FX DOF Debug", &TypeOf<float>, &Setting<float, &S::mFXDOFDebug>},
    {"FX DOF Coverage Boost", &TypeOf<float>, &Setting<float, &S::mFXDOFCoverageBoost>},
    {"FX Vignette Falloff", &TypeOf<float>, &Setting<float, &S::mFXVignetteFalloff>},
    {"FX Vignette Center", &TypeOf<float>, &Setting<float, &S::mFXVignetteCenter>},
    {"FX Vignette Corners", &TypeOf<float>, &Setting<float, &S::mFXVignetteCorners>},
    {"Fog Near Plane", &TypeOf<float>, &Setting<float, &S::mFogNearPlane>},
    {"Fog Far Plane", &TypeOf<float>, &Setting<float, &S::mFogFarPlane>},
    {"LightEnv Probe Resolution XZ", &TypeOf<float>, &Setting<float, &S::mLightEnvProbeResolutionXZ>},
    {"LightEnv Probe Resolution Y", &TypeOf<float>, &Setting<float, &S::mLightEnvProbeResolutionY>},
    {"FX Brush Outline Size", &TypeOf<float>, &Setting<float, &S::mFXBrushOutlineSize>},
    {"FX Brush Outline Threshold", &TypeOf<float>, &Setting<float, &S::mFXBrushOutlineThreshold>},
    {"FX Brush Outline Color Threshold", &TypeOf<float>, &Setting<float, &S::mFXBrushOutlineColorThreshold>},
    {"FX Brush Outline Falloff", &TypeOf<float>, &Setting<float, &S::mFXBrushOutlineFalloff>},
    {"FX Brush Near Outline Scale", &TypeOf<float>, &Setting<float, &S::mFXBrushNearOutlineScale>},
    {"FX Brush Near Scale", &TypeOf<float>, &Setting<float, &S::mFXBrushNearScale>},
    {"FX Brush Near Detail", &TypeOf<float>, &Setting<float, &S::mFXBrushNearDetail>},
    {"FX Brush Far Scale", &TypeOf<float>, &Setting<float, &S::mFXBrushFarScale>},
    {"FX Brush Far Detail", &TypeOf<float>, &Setting<float, &S::mFXBrushFarDetail>},
    {"FX Brush Far Scale Boost", &TypeOf<float>, &Setting<float, &S::mFXBrushFarScaleBoost>},
    {"FX Brush Far Plane", &TypeOf<float>, &Setting<float, &S::mFXBrushFarPlane>},
    {"FX Brush Far Plane Falloff", &TypeOf<float>, &Setting<float, &S::mFXBrushFarPlaneFalloff>},
    {"FX Brush Far Plane Max Scale", &TypeOf<float>, &Setting<float, &S::mFXBrushFarPlaneMaxScale>},
    {"Frame Buffer Scale Factor", &TypeOf<float>, &Setting<float, &S::mFrameBufferScaleFactor>},
    {"Specular Exponent Multiplier", &TypeOf<float>, &Setting<float, &S::mSpecularExponentMultiplier>},
    {"Glow Clear Color", &TypeOf<Color>, &Setting<Color, &S::mGlowClearColor>},
    {"FX Color Tint", &TypeOf<Color>, &Setting<Color, &S::mFXColorTint>},
    {"FX Vignette Tint", &TypeOf<Color>, &Setting<Color, &S::mFXVignetteTint>},
    {"Fog Color", &TypeOf<Color>, &Setting<Color, &S::mFogColor>},
    {"LightEnv Background Color", &TypeOf<Color>, &Setting<Color, &S::mLightEnvBackgroundColor>},
    {"FX Brush Near Texture", &TypeOf<Handle<K3Texture>>, &Setting<Handle<K3Texture>, &S::mhFXBrushNearTexture>},
    {"FX Brush Far Texture", &TypeOf<Handle<K3Texture>>, &Setting<Handle<K3Texture>, &S::mhFXBrushFarTexture>},
};

// A scene key's callback: delivers a value of the key's type to the scene
// while the scene lives.
class SceneKeyFunction final : public FunctionBase {
public:
    // The scene is stored twice on purpose: as a plain address for identity and as a weak pointer
    // for use. The row is kept by reference, which is sound because the table has static lifetime.
    SceneKeyFunction(Scene* scene, const SceneKeyRow& row) : mpTarget(scene), mpScene(scene), mRow(row) {}

    // Two callbacks are equal when they serve the same scene and the same table row. Rows are
    // compared by address, which suffices because each exists once in the static table. The
    // dynamic_cast gives null for a null pointer or another kind of callback, and the result is
    // then false.
    bool Equals(const FunctionBase* other) const override {
        const auto* const same = dynamic_cast<const SceneKeyFunction*>(other);
        return same && same->mpTarget == mpTarget && &same->mRow == &mRow;
    }
    // Returns the bare address even after the scene is gone, so that callbacks can still be
    // matched to their owner. It must not be used to reach the scene.
    void* GetTarget() const override { return mpTarget; }
    // Reports the type the row expects, which is the same one that Call tests against.
    MetaClassDescription* GetArgType1() const override { return mRow.mpType(); }

    using FunctionBase::Call;
    // The last gate before a row's untyped function. Nothing is stored and no error is raised if
    // the scene is gone, the value is null or the type differs.
    void Call(void* value, MetaClassDescription* type) override {
        Scene* const scene = mpScene.Get();
        // The type must match exactly, with no conversion: an int32_t delivered to a float key is
        // ignored and the scene keeps its former setting.
        if (scene && value && type == mRow.mpType())
            mRow.mpApply(*scene, value);
    }

private:
    // For comparison only. It can outlast the scene, so it is never dereferenced here.
    Scene* mpTarget;
    // Becomes null when the scene dies, which turns a late delivery into a no-op.
    WeakPtr<Scene> mpScene;
    // Refers to an element of kSceneKeys and owns nothing.
    const SceneKeyRow& mRow;
};

} // namespace

// Undoes the registration made in AttachToAgent. Without this, the property set would go on
// holding callbacks for a module that no longer exists.
SceneModule::~SceneModule() {
    // The set is reached through the handle, not through the agent. If the set is not loaded there
    // is nothing to take callbacks from. A module that never got as far as storing a handle relies
    // on this test too.
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(mpCallbackOwner, Symbol());
}

// Ties one agent's properties to its scene, but only when that agent is the scene's own scene
// agent. All conditions are tested before the module object is created, so an agent that does not
// qualify is left unchanged.
void SceneModule::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    // Scene agents of referenced scenes never drive a scene.
    if (!agent || agent->IsReferenced() || !AgentModules::HasModule(*agent, module))
        return;
    Scene* const scene = agent->GetScene();
    // Any agent could list this module in its properties. Comparing with the agent chosen when the
    // scene opened ensures that a single agent drives the scene. The scene must therefore have set
    // its scene agent before modules are attached.
    if (!scene || SceneKeyAccess::SceneAgent(*scene) != agent.Get())
        return;
    PropertySet* const properties = agent->GetAgentProperties();
    // The agent side creates the object from the description. Null means no module was made, and
    // then no callbacks are registered, because no destructor would later remove them.
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<SceneModule>());
    if (!object)
        return;
    // The cast from void is valid because the object was created from SceneModule's own
    // description just above.
    SceneModule& binding = *static_cast<SceneModule*>(object);
    // The owner and the handle are set before the first callback is added, so the destructor has
    // what it needs to remove them all.
    binding.mpCallbackOwner = scene;
    binding.mhAgentProperties = properties->GetHandle();
    // Each row is registered whether or not the agent has that property now, so a key that gains a
    // value later also reaches the scene. The callback is given the scene, not the module, as its
    // target, and that is the owner the destructor passes for removal.
    for (const SceneKeyRow& row : kSceneKeys)
        properties->AddKeyCallback(Symbol(row.mpName), new SceneKeyFunction(scene, row));
    // Runs after the loop so that the whole table is in place first. Registering alone stores
    // nothing in the scene; this call is what hands it the values the properties already have.
    properties->CallAllCallbacks(scene);
}

// Derived from the table's size, so adding a row needs no change here.
int32_t SceneModule::GetKeyCount() { return int32_t(std::size(kSceneKeys)); }

// Valid indices run from 0 to GetKeyCount() - 1. Others, such as -1 or the count itself, give
// null, so a caller can also walk the names until null. The text belongs to the static table and
// must not be freed.
const char* SceneModule::GetKeyName(int32_t index) {
    return index >= 0 && index < GetKeyCount() ? kSceneKeys[index].mpName : nullptr;
}
