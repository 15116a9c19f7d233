// A scene's camera layers: pushes and pops in the legacy and the normal
// mode, the current camera they give, "Active Camera", destroyed cameras,
// the frames a pop skips, the render objects a change marks, and the scripts
// told of camera changes, which may destroy cameras or close the scene while
// they are told.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/CameraLayer.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SoundModules.h"
#include "GameEngine/services/EnginePreferences.h"
#include "../support/JoinedText.h"

#include <lua.hpp>

#include <string>

namespace {

const Symbol kActiveCamera("Active Camera");

// stage.scene: three camera agents and a prop without a camera. The scene
// agent's "Active Camera" is bound to the scene as the scene module binds it.
class CameraLayers : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, [](PropertySet& set) {
            set.SetKeyValue(Symbol("Field of View"), 60.0f);
        }));
        // Sets of agents with the sound modules.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, SoundKeys::kListenerModuleFile.c_str(),
                                             &SoundListenerInterface::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, SoundKeys::kReverbModuleFile.c_str(),
                                             &SoundReverbInterface::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "ears.prop", [](PropertySet& set) {
            set.AddParent(Handle<PropertySet>(Symbol(SoundKeys::kListenerModuleFile.c_str())));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "echo.prop", [](PropertySet& set) {
            set.AddParent(Handle<PropertySet>(Symbol(SoundKeys::kReverbModuleFile.c_str())));
        }));
        SceneTest::SceneLayout stage;
        stage.mName = "stage.scene";
        stage.mAgents = {
            {"cam_a", {Camera::kModuleSetName}, {}, {}, {}},
            {"cam_b", {Camera::kModuleSetName}, {}, {}, {}},
            {"cam_c", {Camera::kModuleSetName}, {}, {}, {}},
            {"prop", {}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, stage));
        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        lua_register(L, "Flush", [](lua_State*) {
            PropertySet::ProcessPendingCallbacks();
            return 0;
        });
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('stage', nil)"));
        RunFrames(2);
        mpScene = Scene::FindOpenScene(Symbol("stage.scene")).Get();
        ASSERT_NE(mpScene, nullptr);
        PropertySet* const keys = mpScene->GetSceneAgent()->GetAgentProperties();
        ASSERT_NE(keys, nullptr);
        keys->AddKeyCallback(kActiveCamera, CreateMethodCallback(mpScene, mpScene, &Scene::SetActiveCamera));
        // The key with its default, as the scene module's set gives it.
        keys->SetKeyValue(kActiveCamera, String());
        PropertySet::ProcessPendingCallbacks();
        // Every camera change is noted by agent name.
        ASSERT_TRUE(ScriptTest::RunLua("told = {} function Tell(name) told[#told + 1] = name end"));
        mpScene->AddCameraChangeCallback("Tell");
    }

    void TearDown() override {
        Scene::SetLegacyChoreCameraLayers(true);
        EngineFixture::TearDown();
    }

    static Camera* Cam(const char* agentName) {
        return Camera::FindForAgent(Agent::FindAgent(Symbol(agentName)).Get());
    }

    static std::string NameOf(const Camera* camera) {
        return camera && camera->GetAgent() ? camera->GetAgent()->GetName().c_str() : "-";
    }

    // "name:count" of every layer from the newest.
    std::string Layers() const {
        std::string text;
        for (CameraLayer* const layer : mpScene->GetCameraLayers())
            text += TestText::Joined(text.empty() ? "" : " ", layer->GetName().c_str(), ":",
                                     std::to_string(layer->GetCount()));
        return text;
    }

    // "name=camera" of every layer from the newest.
    std::string LayerCameras() const {
        std::string text;
        for (CameraLayer* const layer : mpScene->GetCameraLayers())
            text += TestText::Joined(text.empty() ? "" : " ", layer->GetName().c_str(), "=",
                                     NameOf(layer->GetCurrentCamera()));
        return text;
    }

    // The names the change scripts were told since the last call.
    static std::string TakeTold() {
        EXPECT_TRUE(ScriptTest::RunLua("toldText = table.concat(told, ' ') told = {}"));
        lua_State* const L = ScriptManager::GetLuaState();
        lua_getglobal(L, "toldText");
        const std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }

    Scene* mpScene = nullptr;
};

TEST_F(CameraLayers, PushesAndPopsFollowTheMode) {
    // The scene's own layer was pushed at open in the legacy mode, value 0.
    ASSERT_EQ(Layers(), "stage.scene:0");
    const struct {
        bool bLegacy;
        bool bPush;
        const char* name;
        int32_t value;
        const char* layers;
    } steps[] = {
        // Legacy: every push its own layer, popped by name and value.
        {true, true, "Chore", 3, "Chore:3 stage.scene:0"},
        {true, true, "Chore", 5, "Chore:5 Chore:3 stage.scene:0"},
        {true, false, "Chore", 4, "Chore:5 Chore:3 stage.scene:0"},
        {true, false, "Chore", 5, "Chore:3 stage.scene:0"},
        {true, false, "chore", 3, "Chore:3 stage.scene:0"},   // names compare exactly
        {true, false, "Chore", 3, "stage.scene:0"},
        // Normal: pushes of a name share a layer; the value does not count.
        {false, true, "Chore", 9, "Chore:1 stage.scene:0"},
        {false, true, "Chore", 0, "Chore:2 stage.scene:0"},
        {false, true, "Talk", 0, "Talk:1 Chore:2 stage.scene:0"},
        {false, true, "Chore", 0, "Talk:1 Chore:3 stage.scene:0"},
        {false, false, "Chore", 7, "Talk:1 Chore:2 stage.scene:0"},
        {false, false, "Chore", 0, "Talk:1 Chore:1 stage.scene:0"},
        {false, false, "Chore", 0, "Talk:1 stage.scene:0"},
        {false, false, "Chore", 0, "Talk:1 stage.scene:0"},
        {false, false, "Talk", 0, "stage.scene:0"},
    };
    for (const auto& step : steps) {
        Scene::SetLegacyChoreCameraLayers(step.bLegacy);
        if (step.bPush)
            EXPECT_NE(mpScene->PushCameraLayer(step.name, step.value), nullptr);
        else
            mpScene->PopCameraLayer(step.name, step.value);
        EXPECT_EQ(Layers(), step.layers) << (step.bPush ? "push " : "pop ") << step.name << " " << step.value;
    }
}

TEST_F(CameraLayers, CurrentCameraIsTheTopLiveCameraOfTheNewestLayer) {
    mpScene->PushCamera(Cam("cam_a"));
    mpScene->PushCamera(Cam("cam_b"));
    CameraLayer* const chore = mpScene->PushCameraLayer("Chore", 1);
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_b")) << "a layer without a camera gives none";
    chore->PushCamera(Cam("cam_c"));
    EXPECT_EQ(TakeTold(), "cam_a cam_b cam_c");
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_c"));
    EXPECT_EQ(mpScene->GetSceneCamera(), Cam("cam_b"));

    // Pushing the current camera again, or no camera, changes nothing.
    chore->PushCamera(Cam("cam_c"));
    mpScene->PushCamera(nullptr);
    EXPECT_EQ(TakeTold(), "");
    {
        // A free camera is held like any other; without an agent no script
        // is told of it, and once dead it drops out.
        Camera freeCamera;
        chore->PushCamera(&freeCamera);
        EXPECT_EQ(mpScene->GetCamera(), &freeCamera);
        EXPECT_TRUE(freeCamera.IsSceneActive());
        EXPECT_FALSE(Cam("cam_c")->IsSceneActive());
    }
    EXPECT_EQ(TakeTold(), "");
    EXPECT_EQ(LayerCameras(), "Chore=cam_c stage.scene=cam_b");

    // Destroyed cameras drop out: the next one down, then an older layer's;
    // a dying current camera tells the scene.
    const struct {
        const char* destroyed;
        const char* current;
        const char* layers;
        const char* told;
    } deaths[] = {
        {"cam_c", "cam_b", "Chore=- stage.scene=cam_b", "cam_b"},
        {"cam_b", "cam_a", "Chore=- stage.scene=cam_a", "cam_a"},
        {"cam_a", "-", "Chore=- stage.scene=-", ""},
    };
    for (const auto& death : deaths) {
        ASSERT_TRUE(ScriptTest::RunLua(std::string("SceneDeleteAgent('stage', '") + death.destroyed + "')"));
        EXPECT_EQ(TakeTold(), death.told) << death.destroyed;
        EXPECT_EQ(NameOf(mpScene->GetCamera()), death.current) << death.destroyed;
        EXPECT_EQ(LayerCameras(), death.layers) << death.destroyed;
    }
}

TEST_F(CameraLayers, RemovingAndSettingTellOnlyWhenTheCurrentCameraMayChange) {
    mpScene->PushCamera(Cam("cam_a"));
    mpScene->PushCamera(Cam("cam_b"));
    mpScene->PushCamera(Cam("cam_a"));   // moves to the top, once
    EXPECT_EQ(TakeTold(), "cam_a cam_b cam_a");
    mpScene->RemoveCamera(Cam("cam_b"));
    EXPECT_EQ(TakeTold(), "") << "cam_b was not the current camera";
    mpScene->RemoveCamera(Cam("cam_a"));
    EXPECT_EQ(TakeTold(), "") << "the layer is empty: no camera to tell of";
    EXPECT_EQ(mpScene->GetCamera(), nullptr);

    mpScene->SetSceneCamera(Cam("cam_c"));
    mpScene->SetSceneCamera(Cam("cam_c"));
    EXPECT_EQ(TakeTold(), "cam_c");
    mpScene->PushCamera(Cam("cam_a"));
    mpScene->SetSceneCamera(Cam("cam_b"));
    EXPECT_EQ(TakeTold(), "cam_a cam_b");
    EXPECT_EQ(LayerCameras(), "stage.scene=cam_b");
    mpScene->RemoveCamera(Cam("cam_b"));
    EXPECT_EQ(LayerCameras(), "stage.scene=-") << "cam_a went with SetSceneCamera";

    // A camera makes itself the only one of its scene's layer.
    mpScene->PushCamera(Cam("cam_a"));
    mpScene->PushCamera(Cam("cam_b"));
    Cam("cam_c")->MakeSoleSceneCamera();
    mpScene->RemoveCamera(Cam("cam_c"));
    EXPECT_EQ(LayerCameras(), "stage.scene=-");
}

// "Camera Push" on an agent made in the open scene puts its camera on the
// scene's layer at once; the scene takes the colour effect of the camera it
// shows, old and new camera each told; the key set false, or the camera's
// death, leaves the camera below.
TEST_F(CameraLayers, CameraPushKeyAndTheColourEffectOfTheShownCamera) {
    const Symbol kPush("Camera Push");
    const Symbol kColorOpacity("FX Color Opacity");
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "pushed_cam.prop", [&](PropertySet& set) {
        set.AddParent(Handle<PropertySet>(Symbol(Camera::kModuleSetName)));
        set.SetKeyValue(kPush, true);
        set.SetKeyValue(Symbol("FX Color Enabled"), true);
        set.SetKeyValue(Symbol("FX Color Tint"), Color(0, 1, 0, 1));
        set.SetKeyValue(kColorOpacity, 0.25f);
    }));
    mpScene->PushCamera(Cam("cam_a"));
    TakeTold();
    const Ptr<Agent> late = mpScene->CreateRuntimeAgent("late_cam", Handle<PropertySet>(Symbol("pushed_cam.prop")),
                                                        Vector3(), Quaternion(), false, false, {});
    ASSERT_TRUE(late);
    Camera* const lateCamera = Camera::FindForAgent(late.Get());
    ASSERT_NE(lateCamera, nullptr);
    EXPECT_EQ(mpScene->GetCamera(), lateCamera);
    EXPECT_EQ(TakeTold(), "late_cam");
    EXPECT_TRUE(lateCamera->IsSceneActive());
    EXPECT_FALSE(Cam("cam_a")->IsSceneActive());
    EXPECT_TRUE(mpScene->IsColorEffectEnabled());
    EXPECT_TRUE(mpScene->GetColorTint() == Color(0, 1, 0, 1));
    EXPECT_FLOAT_EQ(mpScene->GetColorOpacity(), 0.25f);

    // A change reaches the scene while the camera is shown, not after.
    PropertySet* const keys = late->GetAgentProperties();
    keys->SetKeyValue(kColorOpacity, 0.75f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FLOAT_EQ(mpScene->GetColorOpacity(), 0.75f);
    keys->SetKeyValue(kPush, false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_a"));
    EXPECT_EQ(TakeTold(), "cam_a");
    EXPECT_FALSE(lateCamera->IsSceneActive());
    EXPECT_TRUE(Cam("cam_a")->IsSceneActive());
    EXPECT_FALSE(mpScene->IsColorEffectEnabled()) << "cam_a shows no colour effect";
    keys->SetKeyValue(Symbol("FX Color Enabled"), false);
    keys->SetKeyValue(Symbol("FX Color Enabled"), true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(mpScene->IsColorEffectEnabled()) << "late_cam is not shown";

    keys->SetKeyValue(kPush, true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(mpScene->GetCamera(), lateCamera);
    ASSERT_TRUE(ScriptTest::RunLua("SceneDeleteAgent('stage', 'late_cam')"));
    EXPECT_EQ(TakeTold(), "late_cam cam_a");
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_a"));
    EXPECT_TRUE(Cam("cam_a")->IsSceneActive());
}

// A change script that deletes the camera agent its push announced: the
// push came from the camera's own attachment, which stops there, and the
// scene goes back to the camera below.
TEST_F(CameraLayers, AChangeScriptDeletingTheCameraBeingAttached) {
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "pushed_cam.prop", [](PropertySet& set) {
        set.AddParent(Handle<PropertySet>(Symbol(Camera::kModuleSetName)));
        set.SetKeyValue(Symbol("Camera Push"), true);
    }));
    ASSERT_TRUE(ScriptTest::RunLua("function Refuse(name) if name == 'late_cam' then "
                                   "SceneDeleteAgent('stage', name) end end"));
    mpScene->AddCameraChangeCallback("Refuse");
    mpScene->PushCamera(Cam("cam_a"));
    TakeTold();
    mpScene->CreateRuntimeAgent("late_cam", Handle<PropertySet>(Symbol("pushed_cam.prop")), Vector3(), Quaternion(),
                                false, false, {});
    EXPECT_EQ(TakeTold(), "late_cam cam_a");
    EXPECT_FALSE(Agent::FindAgent(Symbol("late_cam")));
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_a"));
    EXPECT_TRUE(Cam("cam_a")->IsSceneActive());
}

// The scene's sound is heard through its camera: the camera's overrides
// first, else the camera's own agent; none without a camera.
TEST_F(CameraLayers, AudioAgentsComeThroughTheCurrentCamera) {
    EXPECT_EQ(mpScene->GetAudioListenerAgent(), nullptr);
    mpScene->PushCamera(Cam("cam_a"));
    PropertySet* const keys = Cam("cam_a")->GetAgent()->GetAgentProperties();
    const struct {
        const char* listenerOverride;
        const char* originOverride;
        const char* listener;
        const char* origin;
    } rows[] = {
        {"", "", "cam_a", "-"},
        {"prop", "cam_b", "prop", "cam_b"},
        {"nobody", "", "cam_a", "-"},
    };
    const auto name = [](const Ptr<Agent>& agent) { return agent ? std::string(agent->GetName().c_str()) : "-"; };
    for (const auto& row : rows) {
        keys->SetKeyValue(Symbol("Audio Listener Override"), String(row.listenerOverride));
        keys->SetKeyValue(Symbol("Audio Player Origin Override"), String(row.originOverride));
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(name(mpScene->GetAudioListenerAgent()), row.listener) << row.listenerOverride;
        EXPECT_EQ(name(mpScene->GetAudioPlayerOriginAgent()), row.origin) << row.originOverride;
    }
}

// After the camera's overrides (and the scene's own keys) come the agents
// the scene's listener settings name, and the snapshot of its reverb agent;
// the camera's own agent is the last listener.
TEST_F(CameraLayers, SoundSettingsAgentsComeAfterTheCameraOverrides) {
    const Ptr<Agent> ears = mpScene->CreateRuntimeAgent("ears", Handle<PropertySet>(Symbol("ears.prop")), Vector3(),
                                                        Quaternion(), false, false, {});
    const Ptr<Agent> echo = mpScene->CreateRuntimeAgent("echo", Handle<PropertySet>(Symbol("echo.prop")), Vector3(),
                                                        Quaternion(), false, false, {});
    ASSERT_TRUE(ears && echo);
    ASSERT_EQ(mpScene->GetSoundListenerSettingsAgent(), ears);
    ASSERT_EQ(mpScene->GetSoundReverbAgent(), echo);
    mpScene->PushCamera(Cam("cam_a"));
    PropertySet* const camera = Cam("cam_a")->GetAgent()->GetAgentProperties();
    const struct {
        const char* mpOverride;  // the camera's listener and player-origin override
        const char* mpSnapshotOverride;
        const char* mpSettingsAgent;  // both the listener and the player origin of the settings
        const char* mpReverbSnapshot;
        const char* mpListener;
        const char* mpOrigin;
        const char* mpSnapshot;
    } rows[] = {
        {"", "", "", "", "cam_a", "-", ""},
        {"", "", "prop", "hall-guid", "prop", "prop", "hall-guid"},
        {"cam_b", "door-guid", "prop", "hall-guid", "cam_b", "cam_b", "door-guid"},
        {"", "", "nobody", "", "cam_a", "-", ""},
    };
    const auto name = [](const Ptr<Agent>& agent) { return agent ? std::string(agent->GetName().c_str()) : "-"; };
    const auto snapshot = [](const char* guid) { return SoundEventName<1>(*guid ? Symbol(guid) : Symbol()); };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mpOverride) + "/" + row.mpSettingsAgent);
        camera->SetKeyValue(Symbol("Audio Listener Override"), String(row.mpOverride));
        camera->SetKeyValue(Symbol("Audio Player Origin Override"), String(row.mpOverride));
        camera->SetKeyValue(Symbol("Audio Reverb Event Snapshot Override"), snapshot(row.mpSnapshotOverride));
        ears->GetAgentProperties()->SetKeyValue(SoundKeys::kListenerAgent, String(row.mpSettingsAgent));
        ears->GetAgentProperties()->SetKeyValue(SoundKeys::kListenerPlayerOrigin, String(row.mpSettingsAgent));
        echo->GetAgentProperties()->SetKeyValue(SoundKeys::kReverbSnapshot, snapshot(row.mpReverbSnapshot));
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(name(mpScene->GetAudioListenerAgent()), row.mpListener);
        EXPECT_EQ(name(mpScene->GetAudioPlayerOriginAgent()), row.mpOrigin);
        EXPECT_EQ(mpScene->GetAudioReverbSnapshot().mEventGuid, snapshot(row.mpSnapshot).mEventGuid);
    }
}

// A camera whose set held "Audio Reverb Override" when it was attached gives
// the scene that reverb while it loads; other cameras leave the scene's.
TEST_F(CameraLayers, ReverbOverrideOfACameraThatHeldTheKey) {
    const Symbol kReverbOverride("Audio Reverb Override");
    const std::string& folder = GameFolder();
    SoundReverbDefinition cave;
    ASSERT_TRUE(SceneTest::WriteFileBytes(folder + "cave.reverb", SceneTest::WriteObjectBytes(cave)));
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "echo_cam.prop", [&](PropertySet& set) {
        set.AddParent(Handle<PropertySet>(Symbol(Camera::kModuleSetName)));
        set.SetKeyValue(kReverbOverride, Handle<SoundReverbDefinition>(Symbol("cave.reverb")));
    }));
    const Ptr<Agent> echo = mpScene->CreateRuntimeAgent("echo_cam", Handle<PropertySet>(Symbol("echo_cam.prop")),
                                                        Vector3(), Quaternion(), false, false, {});
    ASSERT_TRUE(echo);
    // Set after cam_a was attached: not followed.
    Cam("cam_a")->GetAgent()->GetAgentProperties()->SetKeyValue(
        kReverbOverride, Handle<SoundReverbDefinition>(Symbol("cave.reverb")));
    const struct {
        const char* camera;
        const char* echoReverb;   // written to echo_cam's key first, unless null
        const char* heard;        // "" for the scene's own (none here)
    } rows[] = {
        {"cam_a", nullptr, ""},
        {"echo_cam", nullptr, "cave.reverb"},
        {"echo_cam", "missing.reverb", ""},
        {"echo_cam", "cave.reverb", "cave.reverb"},
    };
    for (const auto& row : rows) {
        if (row.echoReverb)
            echo->GetAgentProperties()->SetKeyValue(kReverbOverride,
                                                    Handle<SoundReverbDefinition>(Symbol(row.echoReverb)));
        PropertySet::ProcessPendingCallbacks();
        mpScene->SetSceneCamera(Cam(row.camera));
        const Handle<SoundReverbDefinition> heard = mpScene->GetAudioReverbDefinition();
        EXPECT_EQ(heard.GetObjectName(), row.heard[0] ? Symbol(row.heard) : Symbol()) << row.camera;
    }
}

TEST_F(CameraLayers, PoppingSkipsAFrameAndTellsOnlyWhenItsCameraWasCurrent) {
    mpScene->PushCamera(Cam("cam_a"));
    CameraLayer* const chore = mpScene->PushCameraLayer("Chore", 1);
    ASSERT_NE(chore, nullptr);
    chore->PushCamera(Cam("cam_b"));
    ASSERT_NE(mpScene->PushCameraLayer("Empty", 2), nullptr);
    TakeTold();
    const struct {
        const char* name;
        int32_t value;
        const char* told;
        int32_t skip;
    } pops[] = {
        {"Missing", 0, "", 0},
        {"Empty", 2, "", 1},
        {"Chore", 1, "cam_a", 1},
    };
    for (const auto& pop : pops) {
        RunFrames(3);
        ASSERT_EQ(GameEngine::GetRenderSkipCount(), 0);
        mpScene->PopCameraLayer(pop.name, pop.value);
        EXPECT_EQ(TakeTold(), pop.told) << pop.name;
        EXPECT_EQ(GameEngine::GetRenderSkipCount(), pop.skip) << pop.name;
    }
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_a"));
}

TEST_F(CameraLayers, ActiveCameraPicksTheNamedLayersCamera) {
    mpScene->PushCamera(Cam("cam_a"));
    ASSERT_NE(mpScene->PushCameraLayer("Chore", 1), nullptr);
    ASSERT_NE(mpScene->PushCameraLayer("Chore", 2), nullptr);
    // A record added at run time, whose agent is not made yet.
    ASSERT_NE(mpScene->AddAgentInfo("ghost"), nullptr);
    const struct {
        bool bLegacy;
        const char* value;
        const char* layers;
    } picks[] = {
        // Legacy: "layer:camera"; a bare name names a layer and a camera alike.
        {true, "stage.scene:cam_b", "Chore=- Chore=- stage.scene=cam_b"},
        {true, "Chore:cam_c", "Chore=cam_c Chore=cam_c stage.scene=cam_b"},
        {true, "Chore:nobody", "Chore=- Chore=- stage.scene=cam_b"},
        {true, "Chore:cam_a", "Chore=cam_a Chore=cam_a stage.scene=cam_b"},
        {true, "Chore:ghost", "Chore=cam_a Chore=cam_a stage.scene=cam_b"},   // no live agent yet
        {true, "Chore:prop", "Chore=- Chore=- stage.scene=cam_b"},            // an agent without a camera
        {true, "cam_c", "Chore=- Chore=- stage.scene=cam_b"},
        {true, ":cam_c", "Chore=- Chore=- stage.scene=cam_b"},
        {true, "stage.scene:", "Chore=- Chore=- stage.scene=cam_b"},           // the own layer is skipped
        // Normal: always the chore layers, the camera after any ":".
        {false, "cam_c", "Chore=cam_c Chore=cam_c stage.scene=cam_b"},
        {false, "stage.scene:cam_a", "Chore=cam_a Chore=cam_a stage.scene=cam_b"},
        {false, ":", "Chore=- Chore=- stage.scene=cam_b"},
    };
    for (const auto& pick : picks) {
        Scene::SetLegacyChoreCameraLayers(pick.bLegacy);
        mpScene->SetActiveCamera(pick.value);
        EXPECT_EQ(LayerCameras(), pick.layers) << pick.value;
    }
}

// The key, set as a game sets it, picks the camera; a "Chore" layer pushed
// later takes the key's camera at once.
TEST_F(CameraLayers, ChoreLayersTakeTheActiveCameraKeyWhenPushed) {
    PropertySet* const keys = mpScene->GetSceneAgent()->GetAgentProperties();
    keys->SetKeyValue(kActiveCamera, String("stage.scene:cam_a"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_a"));
    keys->SetKeyValue(kActiveCamera, String("Chore:cam_c"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_a")) << "no chore layer yet";
    ASSERT_NE(mpScene->PushCameraLayer("Chore", 4), nullptr);
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_c"));
    EXPECT_EQ(mpScene->GetSceneCamera(), Cam("cam_a"));
    EXPECT_EQ(TakeTold(), "cam_a cam_c");
}

// A change script that pops the chore layer being pushed: the push answers
// no layer rather than the one just freed.
Scene* gpPoppedScene = nullptr;

TEST_F(CameraLayers, ALayerPoppedByItsOwnChangeScriptIsNotAnswered) {
    gpPoppedScene = mpScene;
    lua_register(ScriptManager::GetLuaState(), "PopChore", [](lua_State*) {
        gpPoppedScene->PopCameraLayer("Chore", 1);
        return 0;
    });
    mpScene->PushCamera(Cam("cam_a"));
    PropertySet* const keys = mpScene->GetSceneAgent()->GetAgentProperties();
    keys->SetKeyValue(kActiveCamera, String("Chore:cam_b"));
    PropertySet::ProcessPendingCallbacks();
    mpScene->AddCameraChangeCallback("PopChore");
    TakeTold();
    EXPECT_EQ(mpScene->PushCameraLayer("Chore", 1), nullptr);
    EXPECT_EQ(TakeTold(), "cam_b cam_a") << "told of the chore camera, then of the one under it";
    EXPECT_EQ(Layers(), "stage.scene:0");
    EXPECT_EQ(mpScene->GetCamera(), Cam("cam_a"));
}

// Closing and opening again: the layers and light groups go with the close
// (the chore layer is not there after it), and the open pushes the scene's
// own layer again, in the mode the preference names, and makes the
// "default" light group.
TEST_F(CameraLayers, OpeningReadsTheModeAndMakesTheOwnLayerAndDefaultGroup) {
    mpScene->PushCamera(Cam("cam_a"));
    ASSERT_NE(mpScene->PushCameraLayer("Chore", 1), nullptr);
    GetPreferences()->SetKeyValue(Symbol("Legacy Chore Camera Layers"), false);
    ASSERT_TRUE(ScriptTest::RunLua("SceneRemove('stage.scene')"));
    RunFrames(1);
    ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('stage', nil)"));
    RunFrames(2);
    mpScene = Scene::FindOpenScene(Symbol("stage.scene")).Get();
    ASSERT_NE(mpScene, nullptr);
    EXPECT_FALSE(Scene::IsLegacyChoreCameraLayers());
    EXPECT_EQ(Layers(), "stage.scene:1");
    EXPECT_EQ(mpScene->GetCamera(), nullptr) << "cameras join through their keys or scripts";
    ASSERT_EQ(mpScene->GetLightGroups().GetCount(), 1u) << "the groups went with the close";
    EXPECT_EQ(mpScene->GetLightGroups().GetHead(), mpScene->GetLightGroup(Symbol("default"), false));
}

// A camera change marks the scene's render objects with bit 8; broadcasts
// over every open scene reach its objects and its lights with their groups.
TEST_F(CameraLayers, ChangesReachTheOpenScenesRenderObjectsAndLights) {
    RenderObjectInterface object(mpScene, 0, RenderObjectInterface::ePlacement_End);
    LightInstance light;
    light.SetGroupNames({Symbol("spot")});
    light.AttachToScene(mpScene);
    mpScene->EndRenderFrame();
    object.TakeRenderDirty();
    mpScene->PushCamera(Cam("cam_a"));
    EXPECT_EQ(object.TakeRenderDirty(), Scene::kRenderDirtyCamera);
    Scene::SetAllScenesRenderDirty(0x40);
    EXPECT_EQ(object.TakeRenderDirty(), 0x40u);
    Scene::SetAllScenesLightsDirty(2);
    EXPECT_EQ(light.TakeRenderDirty(), 2u);
    EXPECT_EQ(mpScene->GetLightGroup(Symbol("spot"), false)->TakeRenderDirty(), 2u);
    EXPECT_EQ(mpScene->GetLightGroup(Symbol("default"), false)->TakeRenderDirty(), 0u);
}

// A changed render preference reaches the open scenes' objects and lights
// through the scene layer; a value that did not change sends nothing.
TEST_F(CameraLayers, RenderPreferencesReachTheOpenScenesObjectsAndLights) {
    RenderObjectInterface object(mpScene, 0, RenderObjectInterface::ePlacement_End);
    LightInstance light;
    light.SetGroupNames({Symbol("spot")});
    light.AttachToScene(mpScene);
    mpScene->EndRenderFrame();
    object.TakeRenderDirty();
    light.TakeRenderDirty();
    // The setters the preference keys' callbacks call.
    RenderDevice::RenderPrefs& prefs = RenderDevice::GetRenderPrefs();

    const bool bSpecular = prefs.mbExtendedSpecular;
    prefs.SetExtendedSpecular(bSpecular);
    EXPECT_EQ(object.TakeRenderDirty(), 0u);
    prefs.SetExtendedSpecular(!bSpecular);
    EXPECT_NE(object.TakeRenderDirty(), 0u);
    EXPECT_EQ(light.TakeRenderDirty(), 0u);

    // The lights also tell their groups' instances to gather again.
    LightGroupInstance lit;
    lit.AttachToGroup(mpScene->GetLightGroup(Symbol("spot"), false));
    lit.MarkGathered();
    const bool bDefaultGroup = prefs.mbLegacyUseDefaultLightingGroup;
    prefs.SetLegacyUseDefaultLightingGroup(bDefaultGroup);
    EXPECT_EQ(light.TakeRenderDirty(), 0u);
    EXPECT_FALSE(lit.NeedsGather());
    prefs.SetLegacyUseDefaultLightingGroup(!bDefaultGroup);
    EXPECT_NE(light.TakeRenderDirty(), 0u);
    EXPECT_TRUE(lit.NeedsGather());
    prefs.SetExtendedSpecular(bSpecular);
    prefs.SetLegacyUseDefaultLightingGroup(bDefaultGroup);
}

TEST_F(CameraLayers, ScriptsSeeTheCamerasAndTheirChanges) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("camera_layers.lua"));
}

} // namespace
