// The scene module in a whole engine: which agent binds a scene's keys, what
// every key does to its scene (type, clamp and render dirty bits), the old
// location keys of an agent record, and the keys scripts see take effect.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/audio/AudioFactors.h"
#include "GameEngine/audio/SoundEventBank.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/LightProbeData.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SceneModule.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

using SceneTest::AgentLayout;
using SceneTest::SceneLayout;

// The handle is built from the file name alone, so the same call serves to name a parent while
// files are being written and to reach the loaded set at the end of the location test.
Handle<PropertySet> SceneProp(const char* name) { return Handle<PropertySet>(Symbol(name)); }

using KeyValue = std::variant<bool, int32_t, float, Color, Vector3, String, Handle<K3Texture>, SoundReverbPreset,
                              Handle<SoundReverbDefinition>, Handle<SoundBusSnapshot::SnapshotSuite>,
                              Handle<WalkBoxes>, Handle<LightProbeData>, EnumTonemapType>;

// Gives a test a started engine that has run one frame, the Lua helpers in its script state and
// three scene files in the game folder. No scene is opened here; the tests do that through Lua, so
// they may still add files of their own first.
class SceneModuleKeys : public EngineTest::EngineFixture {
protected:
    // The order matters: the Lua state is fetched from a running engine, and the content is
    // written last. A fatal assertion here or in WriteContent makes googletest skip the test body,
    // so a test can rely on the scene files being there.
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        WriteContent();
    }

    // The harbour's scene agent inherits the scene module two levels up and
    // so does its gull, which is not the scene agent; the shore's scene
    // agent inherits nothing.
    void WriteContent() {
        const std::string& folder = GameFolder();
        // Root of a three-file chain: place.prop has it as parent and harbour_place.prop has
        // place.prop. An agent listing either of those inherits render priority 0 from here.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "module_scene.prop", [](PropertySet& set) {
            set.SetKeyValue(SceneKeys::RenderPriority(), int32_t(0));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "place.prop", [](PropertySet& set) {
            set.AddParent(SceneProp("module_scene.prop"));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "harbour_place.prop", [](PropertySet& set) {
            set.AddParent(SceneProp("place.prop"));
            // Layer 4 is the baseline the tests compare with: it differs from the 0 an unbound
            // scene shows, so reading 4 proves the value came through the chain.
            set.SetKeyValue(Symbol("Scene Render Layer"), int32_t(4));
            // Below the lowest value the scene accepts, on purpose, so that binding alone has
            // something to clamp.
            set.SetKeyValue(Symbol("FX Tonemap White Point"), -3.0f);
        }));
        SceneLayout harbour;
        harbour.mName = "harbour.scene";
        // The record named after the scene is listed by hand below, because it needs parents.
        // Shore leaves this flag at its default and lists no such record, yet still has a scene
        // agent.
        harbour.mbSceneAgent = false;
        // The gull has exactly the parent of the scene agent, so a difference in binding between
        // the two can only come from their roles, not from their properties.
        harbour.mAgents = {
            {"harbour.scene", {"harbour_place.prop"}, {}, {}, {}},
            {"gull", {"harbour_place.prop"}, {}, {}, {}},
            {"boat", {}, {}, {}, {}},
        };
        SceneLayout shore;
        shore.mName = "shore.scene";
        shore.mAgents = {{"crab", {}, {}, {}, {}}};
        SceneLayout lighthouse;
        lighthouse.mName = "lighthouse.scene";
        lighthouse.mbSceneAgent = false;
        // Takes place.prop directly, so it inherits the priority 0 that harbour also inherits, but
        // neither harbour's layer nor its white point. Both scenes therefore start level when the
        // script test orders them.
        lighthouse.mAgents = {{"lighthouse.scene", {"place.prop"}, {}, {}, {}}};
        for (const SceneLayout* layout : {&harbour, &shore, &lighthouse})
            ASSERT_TRUE(SceneTest::WriteSceneFile(folder, *layout)) << layout->mName;
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "scene_module_test.lua"); }

    // The local Ptr ends with the return, so the caller gets a plain pointer that does not hold
    // the scene. Use it only while the scene is open; the tests check it for null before using it.
    static Scene* Open(const char* name) {
        const Ptr<Scene> scene = Scene::FindOpenScene(Symbol(name));
        return scene.Get();
    }

    // The harbour opened and its first frames run; null when it did not open.
    Scene* OpenHarbour() {
        if (!Lua("SceneOpen('harbour')"))
            return nullptr;
        RunFrames(2);
        return Open("harbour.scene");
    }

    // The binding is looked up as SceneModule object data stored on the agent's node under an
    // empty Symbol, the same name and type the tests pass to RemoveObjData. The answer is also
    // false when no agent has that name.
    static bool HasBinding(const char* agentName) {
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
        return agent && agent->GetNode()->GetObjData(Symbol(), GetMetaClassDescription<SceneModule>());
    }
};

// Works in three steps: compares three agents that differ in role or parents, then writes to the
// gull to see that harbour does not listen to it, and last takes the scene agent's binding off and
// attaches it again with and without the referenced mark.
TEST_F(SceneModuleKeys, OnlyTheSceneAgentOfAnUnreferencedSceneBinds) {
    // SceneAdd leaves harbour open next to shore, and both are needed at once for the comparison.
    ASSERT_TRUE(Lua("SceneOpen('harbour') SceneAdd('shore')"));
    RunFrames(2);
    Scene* const harbour = Open("harbour.scene");
    Scene* const shore = Open("shore.scene");
    ASSERT_NE(harbour, nullptr);
    ASSERT_NE(shore, nullptr);

    EXPECT_TRUE(HasBinding("harbour.scene"));
    EXPECT_FALSE(HasBinding("gull")) << "it has the module but is not the scene agent";
    EXPECT_FALSE(HasBinding("shore.scene")) << "the scene agent without the module";
    // The binding called every key the chain holds: the clamp applies to the
    // parent's value, and keys held nowhere keep their initial values.
    EXPECT_EQ(harbour->GetRenderLayer(), 4);
    // The -3 in harbour_place.prop arrives as 0.000001, so the lowest white point is a small
    // positive number and not zero.
    EXPECT_EQ(harbour->GetRenderSettings().mFXTonemapWhitePoint, 0.000001f);
    // No file in harbour's chain holds this key, so 1.5 is the value the settings start with.
    EXPECT_EQ(harbour->GetRenderSettings().mFXDOFCoverageBoost, 1.5f);
    EXPECT_EQ(shore->GetRenderLayer(), 0);

    // The gull's keys are its own.
    Agent::FindAgent(Symbol("gull"))->GetAgentProperties()->SetKeyValue(Symbol("Scene Render Layer"), int32_t(9));
    // Changes are delivered here. Without this call the check below would hold even if the gull
    // were wrongly connected to the scene, because nothing would have been sent yet.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(harbour->GetRenderLayer(), 4);

    // A scene agent marked referenced never binds; unmarked it does.
    const Ptr<Agent> sceneAgent = harbour->GetSceneAgent();
    Node* const node = sceneAgent->GetNode();
    // The binding made on opening has to go first, or HasBinding would keep answering true
    // whatever AttachToAgent does. The assertion also confirms there was one to remove.
    ASSERT_TRUE(node->RemoveObjData(Symbol(), GetMetaClassDescription<SceneModule>()));
    const Handle<PropertySet>& module = AgentModules::GetHandle(AgentModules::eScene);
    // The mark is set before attaching because the attach call is where it counts: the two calls
    // below have the same arguments and differ only in this mark, yet only the second one binds.
    sceneAgent->SetReferenced(true);
    SceneModule::AttachToAgent(sceneAgent, module);
    EXPECT_FALSE(HasBinding("harbour.scene"));
    sceneAgent->SetReferenced(false);
    SceneModule::AttachToAgent(sceneAgent, module);
    EXPECT_TRUE(HasBinding("harbour.scene"));
}

// Checks that the binding's end also disconnects its callbacks. The agent and its property set
// live on after the removal, so a callback left behind would still run on the next change.
TEST_F(SceneModuleKeys, ARemovedBindingLeavesTheSceneAsItWas) {
    ASSERT_TRUE(Lua("SceneOpen('harbour')"));
    RunFrames(2);
    Scene* const harbour = Open("harbour.scene");
    ASSERT_NE(harbour, nullptr);
    const Ptr<Agent> sceneAgent = harbour->GetSceneAgent();
    ASSERT_TRUE(sceneAgent->GetNode()->RemoveObjData(Symbol(), GetMetaClassDescription<SceneModule>()));
    // The agent's own 9 now stands before the inherited 4 in the set, while the scene must keep
    // the 4 it got when it was bound.
    sceneAgent->GetAgentProperties()->SetKeyValue(Symbol("Scene Render Layer"), int32_t(9));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(harbour->GetRenderLayer(), 4) << "no callback of the scene is left on the set";
}

// Every bound key: the value written into the scene agent's set, what the
// scene then holds and the render dirty bits the change announces.
struct KeyCase {
    const char* mpKey;
    KeyValue mWritten;
    // Non-const: the audio agents are resolved through the current camera.
    std::function<KeyValue(Scene&)> mRead;
    // Differs from the written value where the scene clamps or converts: a tonemap sign written as
    // -1.0f is expected as true, and a SoundReverbPreset of 9 is read back as the int32_t 9.
    KeyValue mExpected;
    // Compared with the whole mask, so 0 means the change must announce nothing, and an extra bit
    // fails the row as much as a missing one.
    uint32_t mDirtyBits;
    // Written first, so that a clamp to the initial value is seen to act.
    std::optional<KeyValue> mFirst;
};

// The variant takes its alternative from the field's own type, so a bool field gives a bool and a
// colour field a Color. A field whose type is not in KeyValue needs a reader of its own, as the
// signs below do.
#define S(field) [](const Scene& scene) -> KeyValue { return scene.GetRenderSettings().field; }
// Three bools are no alternative of KeyValue, so they are packed into a Vector3 as ones and zeros.
// Writing (-1, 1, -2) is expected to read (1, 0, 1): a negative component is true, a positive one
// false.
#define SIGNS(field)                                                                    \
    [](const Scene& scene) -> KeyValue {                                                \
        const bool(&signs)[3] = scene.GetRenderSettings().field;                        \
        return Vector3(float(signs[0]), float(signs[1]), float(signs[2]));              \
    }
// Ignores the scene because these factors are static and not part of it. That is also why the
// tests that change them end with AudioFactors::Reset.
#define FACTOR(factor) [](const Scene&) -> KeyValue { return AudioFactors::Get(AudioFactors::factor); }

// KeyValue cannot hold an agent, so agents are compared by name. A missing one becomes a text that
// matches neither name the table expects, and the row then fails with a readable value.
String AgentName(const Ptr<Agent>& agent) { return agent ? agent->GetName() : String("(none)"); }

// Runs the table on one open scene without resetting between rows, so what a row writes stays for
// the rows after it. A row therefore has to change its value from whatever the scene holds at that
// point.
TEST_F(SceneModuleKeys, EveryKeyStoresItsTypeWithItsClampAndDirtyBits) {
    ASSERT_TRUE(Lua("SceneOpen('harbour')"));
    RunFrames(2);
    Scene* const harbour = Open("harbour.scene");
    ASSERT_NE(harbour, nullptr);
    // The scene agent's own set. Writing here overrides the inherited values without changing the
    // .prop parents that the gull shares.
    PropertySet* const props = harbour->GetSceneAgent()->GetAgentProperties();

    const Color kTint(0.25f, 0.5f, 0.75f, 1.0f);
    const Handle<K3Texture> kSea(Symbol("sea.d3dtx"));
    const Handle<LightProbeData> kProbes(Symbol("harbour.probe"));
    const Handle<SoundBusSnapshot::SnapshotSuite> kCalm(Symbol("calm.snapshotsuite"));
    const Handle<SoundReverbDefinition> kCave(Symbol("cave.reverb"));
    const Handle<WalkBoxes> kQuay(Symbol("quay.wbox"));
    const Vector3 kMixed(-1, 2, -3);
    // The clamp works per component: of (-1, 2, -3) the negatives become 0 and the 2 is kept.
    const Vector3 kClamped(0, 2, 0);
    EnumTonemapType kFilmic;
    kFilmic.mVal = EnumTonemapType::eTonemapType_Filmic;
    // Columns are key, written value, reader, expected value, dirty bits and an optional first
    // value. Masks may join bits: 0x28 is 0x20 with 0x8, and 0x88 is 0x80 with 0x8. Values are
    // picked to differ from what the scene already holds, such as 2.5f for plain floats. The
    // scalar tonemap rows write 3.0f and then -2.0f, expecting 0 for most of them but 0.000001f
    // for the two white points. A new bound key needs a row here, or the count check after the
    // loop fails.
    const KeyCase cases[] = {
        {"Ambient Color", kTint, [](const Scene& s) -> KeyValue { return s.GetAmbientColor(); }, kTint, 8, {}},
        {"Shadow Color", kTint, [](const Scene& s) -> KeyValue { return s.GetShadowColor(); }, kTint, 0, {}},
        {"Active Camera", String("deck cam"), [](const Scene& s) -> KeyValue { return s.GetActiveCameraName(); },
         String("deck cam"), 0, {}},
        {"Scene Render Priority", int32_t(7), [](const Scene& s) -> KeyValue { return s.GetRenderPriority(); },
         int32_t(7), 0, {}},
        {"Scene Render Layer", int32_t(3), [](const Scene& s) -> KeyValue { return s.GetRenderLayer(); }, int32_t(3),
         0, {}},
        {"Exclude From Save Games", true,
         [](const Scene& s) -> KeyValue { return (s.GetFlags() & Scene::kFlagExcludeFromSaveGames) != 0; }, true, 0,
         {}},
        {"Scene Time Scale", 0.5f, [](const Scene& s) -> KeyValue { return s.GetTimeScale(); }, 0.5f, 0, {}},
        {"Scene Input Enabled", false, [](const Scene& s) -> KeyValue { return s.IsInputEnabled(); }, false, 0, {}},
        {"Scene Audio: Listener", String("gull"),
         [](Scene& s) -> KeyValue { return AgentName(s.GetAudioListenerAgent()); }, String("gull"), 0, {}},
        {"Scene Audio: Player Origin", String("boat"),
         [](Scene& s) -> KeyValue { return AgentName(s.GetAudioPlayerOriginAgent()); }, String("boat"), 0, {}},
        {"Scene Audio: Master", 0.5f, FACTOR(eMaster), 0.5f, 0, {}},
        {"Scene Audio: Voice", 0.25f, FACTOR(eVoice), 0.25f, 0, {}},
        {"Scene Audio: SFX", 0.75f, FACTOR(eSfx), 0.75f, 0, {}},
        {"Scene Audio: Music", 2.0f, FACTOR(eMusic), 2.0f, 0, {}},
        {"Scene Audio: Ambient", 0.0f, FACTOR(eAmbient), 0.0f, 0, {}},
        {"Scene Audio: Snapshot Suite", kCalm,
         [](const Scene& s) -> KeyValue { return s.GetAudioSnapshotSuite(); }, kCalm, 0, {}},
        {"Scene Audio: Reverb Definition", kCave,
         [](Scene& s) -> KeyValue { return s.GetAudioReverbDefinition(); }, kCave, 0, {}},
        {"Scene Audio Reverb", SoundReverbPreset{9},
         [](const Scene&) -> KeyValue { return AudioFactors::GetReverbPreset(); }, int32_t(9), 0, {}},
        {"Scene Preloadable", false, [](const Scene& s) -> KeyValue { return s.IsPreloadable(); }, false, 0, {}},
        {"Walk Boxes", kQuay, [](const Scene& s) -> KeyValue { return Handle<WalkBoxes>(s.GetWalkBoxes()); }, kQuay,
         0, {}},
        {"Footstep Walk Boxes", kQuay,
         [](const Scene& s) -> KeyValue { return Handle<WalkBoxes>(s.GetFootstepWalkBoxes()); }, kQuay, 0, {}},
        {"FX Color Enabled", true, S(mbFXColorEnabled), true, 0x20, {}},
        {"FX DOF Enabled", true, S(mbFXDOFEnabled), true, 0x20, {}},
        {"FX Brush DOF Enable", true, S(mbFXBrushDOFEnable), true, 0x20, {}},
        {"FX Brush Outline Enable", true, S(mbFXBrushOutlineEnable), true, 0x20, {}},
        {"FX Ambient Occlusion Enabled", true, S(mbFXAmbientOcclusionEnabled), true, 0x8, {}},
        {"HDR lightmaps Enabled", true, S(mbHDRLightmapsEnabled), true, 0x8, {}},
        {"HDR lightmaps Intensity", 2.5f, S(mHDRLightmapsIntensity), 2.5f, 0x8, {}},
        {"Specular Multiplier Enabled", true, S(mbSpecularMultiplierEnabled), true, 0x8, {}},
        {"Specular Color Multiplier", 2.5f, S(mSpecularColorMultiplier), 2.5f, 0x8, {}},
        {"Specular Intensity Multiplier", 2.5f, S(mSpecularIntensityMultiplier), 2.5f, 0x8, {}},
        {"LightEnv Reflection Intensity", 2.5f, S(mLightEnvReflectionIntensity), 2.5f, 0x8, {}},
        {"LightEnv Reflection Tint", kTint, S(mLightEnvReflectionTint), kTint, 0x8, {}},
        {"LightEnv Reflection Enabled", true, S(mbLightEnvReflectionEnabled), true, 0x28, {}},
        {"LightEnv Reflection Texture", kSea, S(mhLightEnvReflectionTexture), kSea, 0x28, {}},
        {"LightEnv Enabled", true, S(mbLightEnvEnabled), true, 0x88, {}},
        {"LightEnv Probe Data", kProbes, S(mhLightEnvProbeData), kProbes, 0x88, {}},
        {"LightEnv Intensity", 2.5f, S(mLightEnvIntensity), 2.5f, 0x88, {}},
        {"LightEnv Saturation", 2.5f, S(mLightEnvSaturation), 2.5f, 0x88, {}},
        {"LightEnv Tint", kTint, S(mLightEnvTint), kTint, 0x88, {}},
        {"FX Tonemap Type", kFilmic, S(mFXTonemapType), kFilmic, 0x0, {}},
        {"FX Tonemap Intensity", -2.0f, S(mFXTonemapIntensity), 0.0f, 0x0, 3.0f},
        {"FX Tonemap White Point", -2.0f, S(mFXTonemapWhitePoint), 0.000001f, 0x0, 3.0f},
        {"FX Tonemap Far White Point", -2.0f, S(mFXTonemapFarWhitePoint), 0.000001f, 0x0, 3.0f},
        {"FX Tonemap Black Point", -2.0f, S(mFXTonemapBlackPoint), 0.0f, 0x0, 3.0f},
        {"FX Tonemap Far Black Point", -2.0f, S(mFXTonemapFarBlackPoint), 0.0f, 0x0, 3.0f},
        {"FX Tonemap Filmic Pivot", -2.0f, S(mFXTonemapFilmicPivot), 0.0f, 0x0, 3.0f},
        {"FX Tonemap Filmic Shoulder Intensity", -2.0f, S(mFXTonemapFilmicShoulderIntensity), 0.0f, 0x0, 3.0f},
        {"FX Tonemap Filmic Toe Intensity", -2.0f, S(mFXTonemapFilmicToeIntensity), 0.0f, 0x0, 3.0f},
        {"FX Tonemap Far Filmic Pivot", -2.0f, S(mFXTonemapFarFilmicPivot), 0.0f, 0x0, 3.0f},
        {"FX Tonemap Far Filmic Shoulder Intensity", -2.0f, S(mFXTonemapFarFilmicShoulderIntensity), 0.0f, 0x0, 3.0f},
        {"FX Tonemap Far Filmic Toe Intensity", -2.0f, S(mFXTonemapFarFilmicToeIntensity), 0.0f, 0x0, 3.0f},
        {"FX Tonemap Filmic Sign", -1.0f, S(mbFXTonemapFilmicSign), true, 0x0, {}},
        {"FX Tonemap Far Filmic Sign", -1.0f, S(mbFXTonemapFarFilmicSign), true, 0x0, {}},
        {"FX Tonemap RGB Signs", Vector3(-1, 1, -2), SIGNS(mFXTonemapRGBSigns), Vector3(1, 0, 1), 0x0, {}},
        {"FX Tonemap RGB Far Signs", Vector3(-1, 1, -2), SIGNS(mFXTonemapRGBFarSigns), Vector3(1, 0, 1), 0x0, {}},
        {"FX Tonemap RGB Black Points", kMixed, S(mFXTonemapRGBBlackPoints), kClamped, 0x0, {}},
        {"FX Tonemap RGB White Points", kMixed, S(mFXTonemapRGBWhitePoints), kClamped, 0x0, {}},
        {"FX Tonemap RGB Pivots", kMixed, S(mFXTonemapRGBPivots), kClamped, 0x0, {}},
        {"FX Tonemap RGB Shoulder Intensities", kMixed, S(mFXTonemapRGBShoulderIntensities), kClamped, 0x0, {}},
        {"FX Tonemap RGB Toe Intensities", kMixed, S(mFXTonemapRGBToeIntensities), kClamped, 0x0, {}},
        {"FX Tonemap RGB Far Black Points", kMixed, S(mFXTonemapRGBFarBlackPoints), kClamped, 0x0, {}},
        {"FX Tonemap RGB Far White Points", kMixed, S(mFXTonemapRGBFarWhitePoints), kClamped, 0x0, {}},
        {"FX Tonemap RGB Far Pivots", kMixed, S(mFXTonemapRGBFarPivots), kClamped, 0x0, {}},
        {"FX Tonemap RGB Far Shoulder Intensities", kMixed, S(mFXTonemapRGBFarShoulderIntensities), kClamped, 0x0, {}},
        {"FX Tonemap RGB Far Toe Intensities", kMixed, S(mFXTonemapRGBFarToeIntensities), kClamped, 0x0, {}},
        {"After Effects Enabled", true, S(mbAfterEffectsEnabled), true, 0x0, {}},
        {"FX anti-aliasing", true, S(mbFXAntiAliasing), true, 0x0, {}},
        {"FX Sharp Shadows Enabled", true, S(mbFXSharpShadowsEnabled), true, 0x0, {}},
        {"FX Levels Enabled", true, S(mbFXLevelsEnabled), true, 0x0, {}},
        {"FX Tonemap Enabled", true, S(mbFXTonemapEnabled), true, 0x0, {}},
        {"FX Tonemap DOF Enabled", true, S(mbFXTonemapDOFEnabled), true, 0x0, {}},
        {"FX Tonemap RGB Enabled", true, S(mbFXTonemapRGBEnabled), true, 0x0, {}},
        {"FX Tonemap RGB DOF Enabled", true, S(mbFXTonemapRGBDOFEnabled), true, 0x0, {}},
        {"FX DOF FOV Adjust Enabled", true, S(mbFXDOFFOVAdjustEnabled), true, 0x0, {}},
        {"FX DOF Auto Focus Enabled", true, S(mbFXDOFAutoFocusEnabled), true, 0x0, {}},
        {"FX Vignette Tint Enabled", true, S(mbFXVignetteTintEnabled), true, 0x0, {}},
        {"FX Vignette DOF Enabled", true, S(mbFXVignetteDOFEnabled), true, 0x0, {}},
        {"Fog Enabled", true, S(mbFogEnabled), true, 0x0, {}},
        {"FX Brush Outline Filter Enable", true, S(mbFXBrushOutlineFilterEnable), true, 0x0, {}},
        {"Frame Buffer Scale Override", true, S(mbFrameBufferScaleOverride), true, 0x0, {}},
        {"FX Color Opacity", 2.5f, S(mFXColorOpacity), 2.5f, 0x0, {}},
        {"FX Levels Black Point", 2.5f, S(mFXLevelsBlackPoint), 2.5f, 0x0, {}},
        {"FX Levels White Point", 2.5f, S(mFXLevelsWhitePoint), 2.5f, 0x0, {}},
        {"FX Levels Intensity", 2.5f, S(mFXLevelsIntensity), 2.5f, 0x0, {}},
        {"FX Bloom Threshold", 2.5f, S(mFXBloomThreshold), 2.5f, 0x0, {}},
        {"FX Bloom Intensity", 2.5f, S(mFXBloomIntensity), 2.5f, 0x0, {}},
        {"FX Ambient Occlusion Intensity", 2.5f, S(mFXAmbientOcclusionIntensity), 2.5f, 0x0, {}},
        {"FX Ambient Occlusion Falloff", 2.5f, S(mFXAmbientOcclusionFalloff), 2.5f, 0x0, {}},
        {"FX Ambient Occlusion Radius", 2.5f, S(mFXAmbientOcclusionRadius), 2.5f, 0x0, {}},
        {"FX Ambient Occlusion Lightmap", 2.5f, S(mFXAmbientOcclusionLightmap), 2.5f, 0x0, {}},
        {"FX DOF Near", 2.5f, S(mFXDOFNear), 2.5f, 0x0, {}},
        {"FX DOF Far", 2.5f, S(mFXDOFFar), 2.5f, 0x0, {}},
        {"FX DOF Near Falloff", 2.5f, S(mFXDOFNearFalloff), 2.5f, 0x0, {}},
        {"FX DOF Far Falloff", 2.5f, S(mFXDOFFarFalloff), 2.5f, 0x0, {}},
        {"FX DOF Near Max", 2.5f, S(mFXDOFNearMax), 2.5f, 0x0, {}},
        {"FX DOF Far Max", 2.5f, S(mFXDOFFarMax), 2.5f, 0x0, {}},
        {"FX DOF Vignette Max", 2.5f, S(mFXDOFVignetteMax), 2.5f, 0x0, {}},
        {"FX DOF Debug", 2.5f, S(mFXDOFDebug), 2.5f, 0x0, {}},
        {"FX DOF Coverage Boost", 2.5f, S(mFXDOFCoverageBoost), 2.5f, 0x0, {}},
        {"FX Vignette Falloff", 2.5f, S(mFXVignetteFalloff), 2.5f, 0x0, {}},
        {"FX Vignette Center", 2.5f, S(mFXVignetteCenter), 2.5f, 0x0, {}},
        {"FX Vignette Corners", 2.5f, S(mFXVignetteCorners), 2.5f, 0x0, {}},
        {"Fog Near Plane", 2.5f, S(mFogNearPlane), 2.5f, 0x0, {}},
        {"Fog Far Plane", 2.5f, S(mFogFarPlane), 2.5f, 0x0, {}},
        {"LightEnv Probe Resolution XZ", 2.5f, S(mLightEnvProbeResolutionXZ), 2.5f, 0x0, {}},
        {"LightEnv Probe Resolution Y", 2.5f, S(mLightEnvProbeResolutionY), 2.5f, 0x0, {}},
        {"FX Brush Outline Size", 2.5f, S(mFXBrushOutlineSize), 2.5f, 0x0, {}},
        {"FX Brush Outline Threshold", 2.5f, S(mFXBrushOutlineThreshold), 2.5f, 0x0, {}},
        {"FX Brush Outline Color Threshold", 2.5f, S(mFXBrushOutlineColorThreshold), 2.5f, 0x0, {}},
        {"FX Brush Outline Falloff", 2.5f, S(mFXBrushOutlineFalloff), 2.5f, 0x0, {}},
        {"FX Brush Near Outline Scale", 2.5f, S(mFXBrushNearOutlineScale), 2.5f, 0x0, {}},
        {"FX Brush Near Scale", 2.5f, S(mFXBrushNearScale), 2.5f, 0x0, {}},
        {"FX Brush Near Detail", 2.5f, S(mFXBrushNearDetail), 2.5f, 0x0, {}},
        {"FX Brush Far Scale", 2.5f, S(mFXBrushFarScale), 2.5f, 0x0, {}},
        {"FX Brush Far Detail", 2.5f, S(mFXBrushFarDetail), 2.5f, 0x0, {}},
        {"FX Brush Far Scale Boost", 2.5f, S(mFXBrushFarScaleBoost), 2.5f, 0x0, {}},
        {"FX Brush Far Plane", 2.5f, S(mFXBrushFarPlane), 2.5f, 0x0, {}},
        {"FX Brush Far Plane Falloff", 2.5f, S(mFXBrushFarPlaneFalloff), 2.5f, 0x0, {}},
        {"FX Brush Far Plane Max Scale", 2.5f, S(mFXBrushFarPlaneMaxScale), 2.5f, 0x0, {}},
        {"Frame Buffer Scale Factor", 2.5f, S(mFrameBufferScaleFactor), 2.5f, 0x0, {}},
        {"Specular Exponent Multiplier", 2.5f, S(mSpecularExponentMultiplier), 2.5f, 0x0, {}},
        {"Glow Clear Color", kTint, S(mGlowClearColor), kTint, 0x0, {}},
        {"FX Color Tint", kTint, S(mFXColorTint), kTint, 0x0, {}},
        {"FX Vignette Tint", kTint, S(mFXVignetteTint), kTint, 0x0, {}},
        {"Fog Color", kTint, S(mFogColor), kTint, 0x0, {}},
        {"LightEnv Background Color", kTint, S(mLightEnvBackgroundColor), kTint, 0x0, {}},
        {"FX Brush Near Texture", kSea, S(mhFXBrushNearTexture), kSea, 0x0, {}},
        {"FX Brush Far Texture", kSea, S(mhFXBrushFarTexture), kSea, 0x0, {}},
    };

    std::set<std::string> covered;
    for (const KeyCase& row : cases) {
        // Names the key in a failure message, which would otherwise point at the same few lines
        // for the whole table.
        SCOPED_TRACE(row.mpKey);
        covered.insert(row.mpKey);
        if (row.mFirst) {
            // The visit hands SetKeyValue the value with its concrete type. The type matters,
            // since a value of another type than the key's does not reach the scene.
            std::visit([&](const auto& value) { props->SetKeyValue(Symbol(row.mpKey), value); }, *row.mFirst);
            // Delivered separately, so the scene really holds the first value. The white point
            // shows why: harbour starts with it already clamped to 0.000001, so writing -2
            // straight away would change nothing and the row would prove nothing.
            PropertySet::ProcessPendingCallbacks();
        }
        // Fatal because a row that starts at its expected value cannot show that the key works at
        // all. It ends the test, so later rows do not run.
        ASSERT_NE(row.mRead(*harbour), row.mExpected) << "the case must change the value";
        // Cleared after the first value has been delivered and just before the real write, so the
        // mask read below belongs to that one change.
        harbour->ClearRenderDirtyMask();
        std::visit([&](const auto& value) { props->SetKeyValue(Symbol(row.mpKey), value); }, row.mWritten);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(row.mRead(*harbour), row.mExpected);
        EXPECT_EQ(harbour->GetRenderDirtyMask(), row.mDirtyBits);
    }
    // The table covers every bound key and no other; the bank list has a
    // test of its own.
    covered.insert("Scene Audio Event Banks");
    // A set holds a key once, so a repeated row adds nothing to the count. Equal counts together
    // with the loop below, which looks up the module's names one by one, catch both a bound key
    // without a row and a row whose key is not bound.
    EXPECT_EQ(int32_t(covered.size()), SceneModule::GetKeyCount());
    for (int32_t index = 0; index < SceneModule::GetKeyCount(); ++index)
        EXPECT_EQ(covered.count(SceneModule::GetKeyName(index)), 1u) << SceneModule::GetKeyName(index);
    // The audio rows left the shared factors at values such as 0.5 and 2.0, which would outlast
    // the scene and reach whatever runs next in this process.
    AudioFactors::Reset();
}

#undef S
#undef SIGNS
#undef FACTOR

// Covers the writes that must have no effect. Most steps first bring the scene to a known value
// and then make the refused or repeated write, so the order of the lines is part of the test.
TEST_F(SceneModuleKeys, RefusalsAndRepeatsLeaveTheSceneAsItWas) {
    ASSERT_TRUE(Lua("SceneOpen('harbour')"));
    RunFrames(2);
    Scene* const harbour = Open("harbour.scene");
    ASSERT_NE(harbour, nullptr);
    PropertySet* const props = harbour->GetSceneAgent()->GetAgentProperties();
    // The value parameter is generic so that it is stored with the type the caller passes, which
    // the type-mismatch steps depend on. Delivery follows at once, so the result can be checked on
    // the next line.
    const auto write = [props](const char* key, const auto& value) {
        props->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    };

    // A value of another type than the key's is not delivered.
    write("Scene Render Layer", String("deep"));
    EXPECT_EQ(harbour->GetRenderLayer(), 4);
    write("Ambient Color", 1.0f);
    // Opaque black is the colour the scene starts with, since no file in its chain holds an
    // ambient colour.
    EXPECT_EQ(harbour->GetAmbientColor(), Color(0, 0, 0, 1));

    // Two changes before the renderer clears the mask announce bit 8 once;
    // writing the same colour again announces nothing.
    harbour->ClearRenderDirtyMask();
    write("Ambient Color", Color(1, 0, 0, 1));
    write("Ambient Color", Color(0, 1, 0, 1));
    EXPECT_EQ(harbour->GetRenderDirtyMask(), 8u);
    // The mask keeps its bits until it is cleared, so without this the 8 from the changes above
    // would still be there and hide the result of the repeat.
    harbour->ClearRenderDirtyMask();
    write("Ambient Color", Color(0, 1, 0, 1));
    EXPECT_EQ(harbour->GetRenderDirtyMask(), 0u);

    // A sign goes back to false; negative audio factors are ignored.
    write("FX Tonemap Filmic Sign", -1.0f);
    EXPECT_TRUE(harbour->GetRenderSettings().mbFXTonemapFilmicSign);
    // Zero counts as not negative, so it takes the sign away again.
    write("FX Tonemap Filmic Sign", 0.0f);
    EXPECT_FALSE(harbour->GetRenderSettings().mbFXTonemapFilmicSign);
    write("Scene Audio: Master", 0.5f);
    // A negative factor is dropped, not clamped: the 0.5 stays, where a tonemap intensity would
    // have gone to 0. The reverb preset below follows the same rule, with -1 leaving the 3 in
    // place.
    write("Scene Audio: Master", -1.0f);
    EXPECT_EQ(AudioFactors::Get(AudioFactors::eMaster), 0.5f);
    write("Scene Audio Reverb", SoundReverbPreset{3});
    write("Scene Audio Reverb", SoundReverbPreset{-1});
    EXPECT_EQ(AudioFactors::GetReverbPreset(), 3);

    // A listener named by no record, or by a record without an agent, is none.
    write("Scene Audio: Listener", String("gull"));
    // Makes sure there is a listener to lose, so that the null after the next write is a change
    // and not the starting state.
    ASSERT_NE(harbour->GetAudioListenerAgent(), nullptr);
    // An unknown name does not keep the previous listener: the gull is gone and the result is
    // null.
    write("Scene Audio: Listener", String("kraken"));
    EXPECT_EQ(harbour->GetAudioListenerAgent(), nullptr);
    AudioFactors::Reset();
}

// The banks an owner holds once the frame has sent its requests.
std::set<Symbol> HeldBanks(SoundSystem& sound, const char* owner) {
    const SoundSystem::Implementation::OwnerBankMap& loaded = sound.GetImplementation().GetLoadedEventBanks();
    const auto found = loaded.find(Symbol(owner));
    return found == loaded.end() ? std::set<Symbol>() : found->second;
}

// With no names it returns an empty list, which is still a value to write: it makes the scene give
// up its banks.
DCArray<FileName<SoundEventBankDummy>> BankList(std::initializer_list<const char*> names) {
    DCArray<FileName<SoundEventBankDummy>> list;
    for (const char* name : names)
        list.PushBack(FileName<SoundEventBankDummy>(Symbol(name)));
    return list;
}

// The banks are held under the scene's name as owner. Rows build on one another, since replacing
// can only be seen when the previous row left something behind.
TEST_F(SceneModuleKeys, TheBankListReplacesTheScenesBanksUntilItCloses) {
    Scene* const harbour = OpenHarbour();
    ASSERT_NE(harbour, nullptr);
    SoundSystem* const sound = SoundSystem::Get();
    ASSERT_NE(sound, nullptr);
    PropertySet* const props = harbour->GetSceneAgent()->GetAgentProperties();
    // A control: shore is not open in this test and serves only as a second owner name, to show
    // that replacing and closing in harbour leave the banks of others alone.
    sound->LoadEventBank(Symbol("other.bank"), Symbol("shore.scene"));

    // The second row has the same two banks in the other order and must give the same set. The
    // third shares no bank with them, so a list that was added instead of replaced would show
    // three. The initializer_list members do not own their names, so keep the rows in this local
    // array and do not copy them out of the function.
    const struct {
        const char* mpName;
        std::initializer_list<const char*> mWritten;
        std::set<Symbol> mExpected;
    } cases[] = {
        {"two banks", {"sea.bank", "gulls.bank"}, {Symbol("sea.bank"), Symbol("gulls.bank")}},
        {"the same list again", {"gulls.bank", "sea.bank"}, {Symbol("sea.bank"), Symbol("gulls.bank")}},
        {"a new list replaces the old", {"storm.bank"}, {Symbol("storm.bank")}},
        {"an empty list leaves none", {}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mpName);
        props->SetKeyValue(Symbol("Scene Audio Event Banks"), BankList(row.mWritten));
        PropertySet::ProcessPendingCallbacks();
        // Delivering the change only makes the requests; the frame sends them, and the loaded
        // banks are up to date after it.
        RunFrames(1);
        EXPECT_EQ(HeldBanks(*sound, "harbour.scene"), row.mExpected);
    }
    props->SetKeyValue(Symbol("Scene Audio Event Banks"), BankList({"sea.bank"}));
    PropertySet::ProcessPendingCallbacks();
    RunFrames(1);
    // The last row left the scene without banks, so one is loaded again and confirmed here.
    // Otherwise the empty result after closing would prove nothing.
    ASSERT_EQ(HeldBanks(*sound, "harbour.scene").size(), 1u);
    // The pointers taken from the open scene are not used after this; the remaining checks go by
    // owner name through the sound system.
    ASSERT_TRUE(Lua("SceneRemove('harbour')"));
    RunFrames(2);
    EXPECT_TRUE(HeldBanks(*sound, "harbour.scene").empty()) << "closing the scene lets its banks go";
    EXPECT_EQ(HeldBanks(*sound, "shore.scene").size(), 1u) << "another owner's stay";
    // This bank was loaded by hand for an owner with no open scene, so no closing scene will
    // release it.
    sound->UnloadAllEventBanks(Symbol("shore.scene"));
}

// A bank map's names add no banks to the scene of that name; a map that
// loads all its banks globally loads them for every scene once the maps
// are read again.
TEST_F(SceneModuleKeys, ABankMapLoadsOnlyGloballyAndNotForTheScenesItNames) {
    SoundEventBankMap map;
    // Names stand in the map without an extension; the globally loaded banks are expected further
    // down as tide.bank and dunes.bank.
    map.mBankMap[String("harbour.scene")].PushBack(String("tide"));
    map.mBankMap[String("shore.scene")].PushBack(String("dunes"));
    ASSERT_TRUE(SceneTest::WriteFileBytes(GameFolder() + "demo.soundeventbankmap", SceneTest::WriteObjectBytes(map)));
    Scene* const harbour = OpenHarbour();
    ASSERT_NE(harbour, nullptr);
    SoundSystem* const sound = SoundSystem::Get();
    ASSERT_NE(sound, nullptr);
    // The map file was written after the engine had started, so the maps are read again explicitly
    // before anything is concluded from it.
    SoundSystem::RescanEventBankMaps();
    // Gives the scene a bank of its own, so the expected set is not empty: finding just sea.bank
    // shows both that the lookup works and that the map's tide was not added.
    harbour->GetSceneAgent()->GetAgentProperties()->SetKeyValue(Symbol("Scene Audio Event Banks"),
                                                                BankList({"sea.bank"}));
    PropertySet::ProcessPendingCallbacks();
    RunFrames(2);
    EXPECT_EQ(HeldBanks(*sound, "harbour.scene"), std::set<Symbol>{Symbol("sea.bank")});
    EXPECT_TRUE(HeldBanks(*sound, SoundSystem::Implementation::kGlobalBankOwner).empty());

    // The same two entries go out again in a second file, now with the flag set. The first file
    // stays in the folder, so the flag of the new map is what makes the difference at the next
    // reading.
    map.mbLoadAllBanksGlobally = true;
    ASSERT_TRUE(SceneTest::WriteFileBytes(GameFolder() + "global.soundeventbankmap", SceneTest::WriteObjectBytes(map)));
    SoundSystem::RescanEventBankMaps();
    RunFrames(2);
    // Both entries are loaded under the global owner, although shore is not open: with the flag
    // set, the scene names in the map do not limit what is loaded.
    EXPECT_EQ(HeldBanks(*sound, SoundSystem::Implementation::kGlobalBankOwner),
              (std::set<Symbol>{Symbol("tide.bank"), Symbol("dunes.bank")}));
    // The global load is kept apart from the scene's own banks, so harbour still holds exactly the
    // one from its list.
    EXPECT_EQ(HeldBanks(*sound, "harbour.scene"), std::set<Symbol>{Symbol("sea.bank")});
    ASSERT_TRUE(Lua("SceneRemove('harbour')"));
    RunFrames(2);
}

// ---- Old location keys -------------------------------------------------------------------

struct LegacyCase {
    const char* mpName;
    // Writes the keys into the agent's own record. It is left empty for the row that gets its keys
    // from a parent.
    std::function<void(PropertySet&)> mFill;
    bool mbInheritsOld;
    LocationInfo mExpected;
    // Looks at the record alone, not its parents. True just for the record that already had a
    // location, where the old keys are left untouched; the other records must have lost theirs.
    bool mbOldKeysRemain;
};

// Writes a scene with one agent per row, opens it, and then reads the records back from the open
// scene, so the change is seen as the result of loading and not of a call made here.
TEST_F(SceneModuleKeys, OldLocationKeysBecomeTheRecordsLocationInfo) {
    const std::string& folder = GameFolder();
    // A parent holding old keys: they stay there, the record gets its own.
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "old_place.prop", [](PropertySet& set) {
        set.SetKeyValue(SceneKeys::StartPosition(), Vector3(0, 0, 9));
        set.SetKeyValue(SceneKeys::Attached(), true);
        set.SetKeyValue(SceneKeys::AttachAgent(), String("rock"));
        set.SetKeyValue(SceneKeys::AttachNode(), Symbol("tip"));
    }));
    // Differs from the default rotation, so a start rotation that was lost on the way would be
    // noticed.
    const Quaternion kTurn(0, 1, 0, 0);
    // Builds the expected location. An empty node text gives a default Symbol, the form a record
    // without a node is compared with.
    const auto at = [](const Vector3& position, const Quaternion& rotation, const char* agent, const char* node) {
        Transform local;
        local.mTrans = position;
        local.mRot = rotation;
        return LocationInfo(String(agent), node[0] ? Symbol(node) : Symbol(), local);
    };
    // Rows may hold some of the keys: a missing position or rotation is expected at its default.
    // New rows belong at the end, because the check after the loop relies on the first one being
    // post_0 with position (5, 0, 0). One filler refers to kTurn, so the rows must not outlive
    // this function.
    const LegacyCase cases[] = {
        {"position only", [](PropertySet& p) { p.SetKeyValue(SceneKeys::StartPosition(), Vector3(5, 0, 0)); },
         false, at(Vector3(5, 0, 0), Quaternion(), "", ""), false},
        {"rotation only", [&](PropertySet& p) { p.SetKeyValue(SceneKeys::StartRotation(), kTurn); }, false,
         at(Vector3(), kTurn, "", ""), false},
        {"attached names its agent and node",
         [](PropertySet& p) {
             p.SetKeyValue(SceneKeys::Attached(), true);
             p.SetKeyValue(SceneKeys::AttachAgent(), String("rock"));
             p.SetKeyValue(SceneKeys::AttachNode(), Symbol("tip"));
         },
         false, at(Vector3(), Quaternion(), "rock", "tip"), false},
        {"not attached ignores the names",
         [](PropertySet& p) {
             // The switch decides, not the presence of a name: with false, the agent rock is
             // dropped and the location has no attachment.
             p.SetKeyValue(SceneKeys::Attached(), false);
             p.SetKeyValue(SceneKeys::AttachAgent(), String("rock"));
         },
         false, at(Vector3(), Quaternion(), "", ""), false},
        {"inherited old keys are read and stay in the parent", {}, true,
         at(Vector3(0, 0, 9), Quaternion(), "rock", "tip"), false},
        {"a record with its own location keeps its old keys",
         [](PropertySet& p) {
             p.SetKeyValue(SceneKeys::StartPosition(), Vector3(5, 0, 0));
             // The record's own location wins as a whole. The 5 from the start position is not
             // merged in, so the expected transform is still the default one.
             p.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), Transform()));
         },
         false, LocationInfo(String(), Symbol(), Transform()), true},
    };
    SceneLayout dock;
    dock.mName = "dock.scene";
    // Put in the scene so that the posts attached to rock have an agent of that name.
    dock.mAgents = {{"rock", {}, {}, {}, {}}};
    for (size_t index = 0; index < std::size(cases); ++index) {
        const LegacyCase& row = cases[index];
        // The name is built in the same way when the records are read back; change both together,
        // since the result of that lookup is used without a null check.
        AgentLayout agent{"post_" + std::to_string(index), {}, {}, {}, row.mFill};
        if (row.mbInheritsOld)
            agent.mParents = {"old_place.prop"};
        dock.mAgents.push_back(agent);
    }
    ASSERT_TRUE(SceneTest::WriteSceneFile(folder, dock));
    ASSERT_TRUE(Lua("SceneOpen('dock')"));
    RunFrames(2);
    Scene* const scene = Open("dock.scene");
    ASSERT_NE(scene, nullptr);

    for (size_t index = 0; index < std::size(cases); ++index) {
        const LegacyCase& row = cases[index];
        SCOPED_TRACE(row.mpName);
        // Reads the record kept by the scene, which is where the new location must be stored, and
        // not the properties of the running agent.
        PropertySet& record = scene->FindAgentInfo(Symbol(("post_" + std::to_string(index)).c_str()))->mAgentSceneProps;
        const LocationInfo* const location = record.FindKeyValueAs<LocationInfo>(SceneKeys::LocationInfo(), 0);
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->mAttachmentAgent, row.mExpected.mAttachmentAgent);
        EXPECT_EQ(location->mAttachmentNode, row.mExpected.mAttachmentNode);
        EXPECT_EQ(location->mInitialLocalTransform.mTrans, row.mExpected.mInitialLocalTransform.mTrans);
        EXPECT_EQ(location->mInitialLocalTransform.mRot, row.mExpected.mInitialLocalTransform.mRot);
        // The false keeps the search to the record itself. With parents included, the inheriting
        // row would find the keys in old_place.prop and could not show that its own record is free
        // of them.
        const bool bOldKeys = record.ExistKey(SceneKeys::StartPosition(), false) ||
                              record.ExistKey(SceneKeys::StartRotation(), false) ||
                              record.ExistKey(SceneKeys::Attached(), false) ||
                              record.ExistKey(SceneKeys::AttachAgent(), false) ||
                              record.ExistKey(SceneKeys::AttachNode(), false);
        EXPECT_EQ(bOldKeys, row.mbOldKeysRemain);
    }
    // The first post stands where its old key put it.
    const Ptr<Agent> post = Agent::FindAgent(Symbol("post_0"));
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->GetWorldPosition(), Vector3(5, 0, 0));
    // Reading through a parent must not alter it, since other records may inherit from the same
    // file.
    EXPECT_TRUE(SceneProp("old_place.prop").Get()->ExistKey(SceneKeys::StartPosition(), false));
}

// ---- What scripts see ---------------------------------------------------------------------

TEST_F(SceneModuleKeys, ScriptsOrderScenesThroughTheRenderPriorityKey) {
    ASSERT_TRUE(Lua("SceneOpen('harbour') SceneAdd('lighthouse')"));
    RunFrames(2);
    ASSERT_TRUE(ScriptTest::RunLuaFile("scene_keys.lua"));
    // The length is worked out in Lua and left in a global, so the C++ side has a single number to
    // fetch.
    ASSERT_TRUE(Lua("scene_key_count = #scene_key_cases"));
    lua_State* const L = ScriptManager::GetLuaState();
    lua_getglobal(L, "scene_key_count");
    const int count = int(lua_tointeger(L, -1));
    // Takes the fetched number off again and leaves the engine's shared Lua stack as it was.
    lua_pop(L, 1);
    // An empty table would skip the loop and pass without checking anything.
    ASSERT_GT(count, 0);
    // Lua arrays start at 1, so the index goes into the script text unchanged and the last row is
    // count itself.
    for (int index = 1; index <= count; ++index) {
        const std::string row = "scene_key_cases[" + std::to_string(index) + "]";
        // A failing action ends the test, since the cases after it run on the same two scenes; a
        // failing check below is only reported with its index and the loop goes on.
        ASSERT_TRUE(Lua(row + ".act()"));
        // Gives the engine a frame to deliver the changed key before the script looks at the
        // outcome.
        RunFrames(1);
        EXPECT_TRUE(Lua("check_scene_key_case(" + row + ")")) << index;
    }
}

} // namespace
