// The agent module registry in a whole engine: its rows and their files, the
// order of the attach steps and the handle each is given, every step filled
// once the engine runs, the animation module's set made at start-up and its
// handle released at shutdown, and modules found through parents at any
// depth.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/TempFolder.h"

#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptManager.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

Handle<PropertySet> ModuleProp(const char* name) { return Handle<PropertySet>(Symbol(name)); }

// The registry's module files, row 1 first.
const char* const kModuleFiles[] = {
    "module_scene.prop",
    "module_light.prop",
    "module_camera.prop",
    "module_selectable.prop",
    "module_skeleton.prop",
    "module_renderable.prop",
    "module_path_to.prop",
    "module_vfx_group.prop",
    "module_nav_cam.prop",
    "module_text.prop",
    "module_text2.prop",
    "module_rollover.prop",
    "module_trigger.prop",
    "module_dialog.prop",
    "module_footsteps.prop",
    "module_footsteps2.prop",
    "module_walk_animator.prop",
    "module_style.prop",
    "module_cursor.prop",
    "module_lipsync.prop",
    "module_movieplayer.prop",
    "module_sound_3d_params.prop",
    "module_particleemitter.prop",
    "module_particleaffector.prop",
    "module_voicespeaker.prop",
    "module_soundsnapshot.prop",
    "module_soundevent_emitter.prop",
    "module_sound_ambience_interface.prop",
    "module_sound_listener_interface.prop",
    "module_sound_sfx_interface.prop",
    "module_sound_event_preload_interface.prop",
    "module_sound_music_interface.prop",
    "module_sound_reverb_interface.prop",
    "module_lightprobe.prop",
    "module_after_effect.prop",
    "module_viewport.prop",
    "module_animation.prop",
};

// The rows (numbered from 1) whose handles the attach steps get, in step
// order: the cursor's row 19 and the animation's row 37 have no step, the
// lip-sync row two.
const int kStepRows[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                         20, 20, 21, 22, 23, 24, 26, 27, 28, 29, 32, 33, 30, 31, 25, 36, 35, 34};

// What each step was called with: the agent, its handle's file and whether
// the agent has that module.
std::vector<std::string> gCalls;

// The module file a handle names, or "?".
std::string FileOf(const Handle<PropertySet>& module) {
    for (const char* file : kModuleFiles)
        if (module.GetObjectName() == Symbol(file))
            return file;
    return "?";
}

template <int kStep>
void RecordAttach(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    const bool bHas = AgentModules::HasModule(*agent, module);
    gCalls.push_back(std::string(agent->GetName().c_str()) + ":" + FileOf(module) + (bHas ? "+" : "-"));
}

class AgentModuleRegistry : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        for (const char* file : kModuleFiles)
            ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), file));
    }

    void TearDown() override {
        for (const auto& [step, previous] : mSaved)
            AgentModules::SetAttachOperation(step, previous);
        gCalls.clear();
        EngineFixture::TearDown();
    }

    template <int... kSteps>
    void RecordEveryStep(std::integer_sequence<int, kSteps...>) {
        (Install(AgentModules::Step(kSteps), &RecordAttach<kSteps>), ...);
    }

    void Install(AgentModules::Step step, AgentModules::AttachOperation operation) {
        mSaved.emplace_back(step, AgentModules::SetAttachOperation(step, operation));
    }

    // Writes the quay with the agents and opens it.
    void OpenQuay(const std::vector<SceneTest::AgentLayout>& agents) {
        SceneTest::SceneLayout quay;
        quay.mName = "quay.scene";
        quay.mbSceneAgent = false;
        quay.mAgents = agents;
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), quay));
        ASSERT_TRUE(ScriptTest::RunLua("function quay() end SceneOpen('quay')", "modules_test.lua"));
        RunFrames(2);
    }

    std::vector<std::pair<AgentModules::Step, AgentModules::AttachOperation>> mSaved;
};

TEST_F(AgentModuleRegistry, EveryRowHasItsFileAndItsOwnHandle) {
    ASSERT_EQ(int32_t(std::size(kModuleFiles)), AgentModules::kHandleCount);
    std::set<Symbol> names;
    for (int32_t row = 0; row < AgentModules::eRowCount; ++row) {
        SCOPED_TRACE(row + 1);
        EXPECT_EQ(std::string(AgentModules::GetFileName(AgentModules::Row(row))), kModuleFiles[row]);
        const Handle<PropertySet>& handle = AgentModules::GetHandle(AgentModules::Row(row));
        EXPECT_EQ(handle.GetObjectName(), Symbol(kModuleFiles[row]));
        names.insert(handle.GetObjectName());
    }
    EXPECT_EQ(int32_t(names.size()), AgentModules::kHandleCount);
    EXPECT_EQ(AgentModules::GetFileName(AgentModules::eRowCount), nullptr);
    EXPECT_EQ(AgentModules::GetStepName(AgentModules::eStepCount), nullptr);
    EXPECT_EQ(AgentModules::GetStepRow(AgentModules::Step(-1)), AgentModules::eRowCount);
}

TEST_F(AgentModuleRegistry, StepsRunInOrderWithTheirRowsHandles) {
    RecordEveryStep(std::make_integer_sequence<int, AgentModules::eStepCount>());
    // The chain holds every module file; the drifter holds none.
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "everything.prop", [](PropertySet& set) {
        for (const char* file : kModuleFiles)
            set.AddParent(ModuleProp(file));
    }));
    OpenQuay({{"chain", {"everything.prop"}, {}, {}, {}}, {"drifter", {}, {}, {}, {}}});

    std::vector<std::string> expected;
    for (const char* agent : {"chain", "drifter"}) {
        for (const int row : kStepRows)
            expected.push_back(std::string(agent) + ":" + kModuleFiles[row - 1] + (agent[0] == 'c' ? "+" : "-"));
    }
    EXPECT_EQ(gCalls, expected);
}

// Each subsystem's services fill its steps: none is left doing nothing
// once the engine runs.
TEST_F(AgentModuleRegistry, EveryStepHasItsOperationOnceTheEngineRuns) {
    for (int32_t step = 0; step < AgentModules::eStepCount; ++step) {
        SCOPED_TRACE(AgentModules::GetStepName(AgentModules::Step(step)));
        Install(AgentModules::Step(step), nullptr);
        EXPECT_NE(mSaved.back().second, nullptr);
    }
}

// The project's settings folder gets the animation module's set at
// start-up: empty when it had none, a stored one keeping its keys. The
// registry's handle names it until shutdown empties it.
TEST_F(AgentModuleRegistry, AnimationModuleSetIsMadeAtStartAndItsHandleGoesAtShutdown) {
    const char* const file = "module_animation.prop";
    const Symbol name(file);
    const Symbol note("Animation - Note");
    const struct {
        const char* mpCase;
        bool mbStored;
    } cases[] = {
        {"none stored", false},
        {"one stored with a key", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        StopEngine();
        TempFolder folder;
        ASSERT_FALSE(folder.Create("project_settings").empty());
        if (c.mbStored)
            ASSERT_TRUE(SceneTest::WritePropFile(folder.Path(), file,
                                                 [&](PropertySet& set) { set.SetKeyValue(note, int32_t(7)); }));
        Ptr<ResourceConcreteLocation> settings;
        ResourceConcreteLocation_Directory::Create(settings, Symbol("<Project>/Properties/"),
                                                   String(folder.Path().c_str()), false);
        ASSERT_TRUE(settings);
        ASSERT_TRUE(StartEngine());

        ASSERT_TRUE(settings->HasResource(name));
        ResourceAddress address;
        settings->GetResourceAddress(address, name);
        {
            const Handle<PropertySet> stored(address);
            PropertySet* const set = stored.Get();
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->GetNumKeys(false), c.mbStored ? 1 : 0);
            int32_t value = 0;
            EXPECT_EQ(set->GetKeyValue<int32_t>(note, value), c.mbStored);
        }
        const Handle<PropertySet>& handle = AgentModules::GetHandle(AgentModules::eAnimation);
        EXPECT_EQ(handle.GetObjectName(), name);
        // Shutdown destroys the locations.
        settings = nullptr;
        StopEngine();
        EXPECT_TRUE(handle.IsEmpty());
    }
    ASSERT_TRUE(StartEngine());
}

TEST_F(AgentModuleRegistry, ModulesAreFoundThroughParentsAtAnyDepth) {
    // The lantern inherits the selectable module two levels up and the camera
    // one level up; the sign inherits only the cursor settings, which no
    // step attaches.
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "lit_kind.prop", [](PropertySet& set) {
        set.AddParent(ModuleProp("module_selectable.prop"));
    }));
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "lantern_kind.prop", [](PropertySet& set) {
        set.AddParent(ModuleProp("lit_kind.prop"));
        set.AddParent(ModuleProp("module_camera.prop"));
    }));
    OpenQuay({{"lantern", {"lantern_kind.prop"}, {}, {}, {}}, {"sign", {"module_cursor.prop"}, {}, {}, {}}});

    const Ptr<Agent> lantern = Agent::FindAgent(Symbol("lantern"));
    const Ptr<Agent> sign = Agent::FindAgent(Symbol("sign"));
    ASSERT_NE(lantern, nullptr);
    ASSERT_NE(sign, nullptr);
    EXPECT_NE(Selectable::FindForAgent(lantern), nullptr);
    EXPECT_NE(Camera::FindForAgent(lantern), nullptr);
    EXPECT_EQ(lantern->GetNode()->GetObjDataCount(), 2u);
    EXPECT_EQ(sign->GetNode()->GetObjDataCount(), 0u) << "the cursor settings attach nothing";
}

// The renderable module two levels up gives the skiff a mesh render object
// in the skiff's scene, following the skiff's keys from the start; the
// drifter gets none. The object leaves the scene's lists with the agent.
TEST_F(AgentModuleRegistry, RenderableModuleGivesAMeshObjectInTheAgentsScene) {
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), RenderObject_Mesh::kModuleSetName,
                                         &RenderObject_Mesh::BuildModuleProperties));
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "hull_kind.prop", [](PropertySet& set) {
        set.AddParent(ModuleProp(RenderObject_Mesh::kModuleSetName));
    }));
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "skiff_kind.prop", [](PropertySet& set) {
        set.AddParent(ModuleProp("hull_kind.prop"));
        set.SetKeyValue(Symbol("Render Constant Alpha"), 0.5f);
        set.SetKeyBool(Symbol("Render Auto Focus Enable"), true);
    }));
    OpenQuay({{"skiff", {"skiff_kind.prop"}, {}, {}, {}}, {"drifter", {}, {}, {}, {}}});

    const Ptr<Agent> skiff = Agent::FindAgent(Symbol("skiff"));
    const Ptr<Agent> drifter = Agent::FindAgent(Symbol("drifter"));
    ASSERT_NE(skiff, nullptr);
    ASSERT_NE(drifter, nullptr);
    MetaClassDescription* const type = GetMetaClassDescription<RenderObject_Mesh>();
    auto* const mesh = static_cast<RenderObject_Mesh*>(AgentModules::FindModuleObject(skiff.Get(), type));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(AgentModules::FindModuleObject(drifter.Get(), type), nullptr);
    Scene* const quay = skiff->GetScene();
    ASSERT_NE(quay, nullptr);
    EXPECT_EQ(mesh->GetScene(), quay);
    EXPECT_EQ(mesh->GetAgent(), skiff.Get());
    EXPECT_EQ(mesh->GetAgentName(), Symbol("skiff"));
    EXPECT_EQ(mesh->GetFogFarPlane(), 20.0f);
    EXPECT_EQ(mesh->GetConstantAlpha(), 0.5f);
    EXPECT_TRUE(mesh->IsAlphaOverrideActive());
    int32_t listed = 0;
    for (RenderObjectInterface* const object : quay->GetRenderObjects())
        listed += object == mesh ? 1 : 0;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(quay->GetAutoFocusObjects().size(), 1u);
    EXPECT_EQ(quay->GetAutoFocusObjects().count(mesh), 1u);

    ASSERT_TRUE(ScriptTest::RunLua("AgentDestroy('skiff')", "modules_test.lua"));
    RunFrames(1);
    EXPECT_TRUE(quay->GetAutoFocusObjects().empty());
    for (RenderObjectInterface* const object : quay->GetRenderObjects())
        EXPECT_NE(object->GetAgentName(), Symbol("skiff"));
}

// A light agent's light follows its keys, stands in its scene's light list
// and in the groups its keys name, and leaves them with its agent.
TEST_F(AgentModuleRegistry, LightModuleGivesALightInItsScenesGroups) {
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), LightInstance::kModuleSetName,
                                         &LightInstance::BuildModuleProperties));
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "lamp_kind.prop", [](PropertySet& set) {
        set.AddParent(ModuleProp(LightInstance::kModuleSetName));
        Set<Symbol> groups;
        groups.insert(Symbol("stairs"));
        set.SetKeyValue(Symbol("Light Groups"), groups);
        set.SetKeyValue(Symbol("Light Intensity"), 3.0f);
    }));
    OpenQuay({{"lamp", {"lamp_kind.prop"}, {}, {}, {}}, {"drifter", {}, {}, {}, {}}});

    const Ptr<Agent> lamp = Agent::FindAgent(Symbol("lamp"));
    const Ptr<Agent> drifter = Agent::FindAgent(Symbol("drifter"));
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(drifter, nullptr);
    MetaClassDescription* const type = GetMetaClassDescription<LightInstance>();
    auto* const light = static_cast<LightInstance*>(AgentModules::FindModuleObject(lamp.Get(), type));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(AgentModules::FindModuleObject(drifter.Get(), type), nullptr);
    EXPECT_EQ(light->GetName(), Symbol("lamp"));
    EXPECT_EQ(light->GetLightType(), eLightType_Point);
    EXPECT_EQ(light->GetIntensity(), 3.0f);
    EXPECT_EQ(light->GetShadowBias(), 0.2f);
    Scene* const quay = lamp->GetScene();
    ASSERT_NE(quay, nullptr);
    EXPECT_EQ(light->GetScene(), quay);
    EXPECT_EQ(quay->GetLights().GetHead(), light);
    LightGroup* const stairs = quay->GetLightGroup(Symbol("stairs"), false);
    ASSERT_NE(stairs, nullptr);
    EXPECT_TRUE(stairs->ContainsLight(light));

    ASSERT_TRUE(ScriptTest::RunLua("AgentDestroy('lamp')", "modules_test.lua"));
    RunFrames(1);
    EXPECT_TRUE(quay->GetLights().IsEmpty());
    EXPECT_TRUE(stairs->GetLights().empty());
}

// A mesh named by the skiff's "D3D Mesh" gets its instance at the next
// preparation, and the mesh's property set becomes a parent of the set of
// the scene's record of the skiff, so the skiff sees the mesh's visibility
// default through its own set.
TEST_F(AgentModuleRegistry, MeshPropertiesJoinTheAgentsSceneProperties) {
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), RenderObject_Mesh::kModuleSetName,
                                         &RenderObject_Mesh::BuildModuleProperties));
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "skiff_kind.prop", [](PropertySet& set) {
        set.AddParent(ModuleProp(RenderObject_Mesh::kModuleSetName));
    }));
    OpenQuay({{"skiff", {"skiff_kind.prop"}, {}, {}, {}}});
    const Ptr<Agent> skiff = Agent::FindAgent(Symbol("skiff"));
    ASSERT_NE(skiff, nullptr);
    auto* const object = static_cast<RenderObject_Mesh*>(
        AgentModules::FindModuleObject(skiff.Get(), GetMetaClassDescription<RenderObject_Mesh>()));
    ASSERT_NE(object, nullptr);

    auto* const mesh = static_cast<D3DMesh*>(GetMetaClassDescription<D3DMesh>()->New());
    mesh->mName = "oar.d3dmesh";
    mesh->mMeshData.mPropertyKeyBase = Symbol("oar");
    mesh->CreateMeshProperties();
    Handle<D3DMesh> handle;
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol("oar.d3dmesh")),
                                               mesh, GetMetaClassDescription<D3DMesh>());
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    const Symbol visible("oar - Visible");
    PropertySet* const props = skiff->GetAgentProperties();
    ASSERT_NE(props, nullptr);
    EXPECT_FALSE(props->ExistKey(visible, true));

    props->SetKeyValue(RenderObject_Mesh::MeshKey(), handle);
    PropertySet::ProcessPendingCallbacks();
    object->PrepareToDraw(RenderObjectFrameContext());
    ASSERT_EQ(object->GetMeshInstances().GetSize(), 1);
    const Handle<PropertySet> base = skiff->GetBaseProperties();
    ASSERT_TRUE(base.IsLoaded());
    EXPECT_TRUE(base.Get()->IsMyParent(mesh->mhMeshProperties, false));
    bool bVisible = false;
    EXPECT_TRUE(props->GetKeyValue<bool>(visible, bVisible, 1));
    EXPECT_TRUE(bVisible);

    // Without the mesh the agent no longer inherits its keys.
    props->SetKeyValue(RenderObject_Mesh::MeshKey(), Handle<D3DMesh>());
    PropertySet::ProcessPendingCallbacks();
    object->PrepareToDraw(RenderObjectFrameContext());
    EXPECT_EQ(object->GetMeshInstances().GetSize(), 0);
    EXPECT_FALSE(props->ExistKey(visible, true));
}

} // namespace
