// The demo's scenes as write_demo_content writes them, opened in a whole
// engine: each is seen through a camera of its own and drawn with its views
// and passes, an agent lands on the screen where the camera's conventions put
// it, and a pick there finds it.

#include "DemoContent.h"
#include "EngineTestSupport.h"
#include "../support/DeviceEventTrace.h"
#include "../support/MathExpect.h"

#include "GameEngine/audio/AudioFactors.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/MoviePlayer.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/SoundModules.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class DemoScenes : public EngineTest::EngineFixture {
protected:
    void CopyDemoContent() { EngineTest::CopyDemoPlaces(GameFolder()); }
};

TEST_F(DemoScenes, EachPlaceIsSeenThroughItsOwnCamera) {
    CopyDemoContent();
    ASSERT_TRUE(StartEngine());
    const struct {
        const char* mOpen;
        const char* mScene;
        const char* mCamera;
    } cases[] = {
        {"harbour", "harbour.scene", "harbour_camera"},
        // The lighthouse replaces the harbour and brings the shore folk along.
        {"lighthouse", "lighthouse.scene", "lighthouse_camera"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mScene);
        OpenScene(row.mOpen, 2);
        const Ptr<Scene> scene = Scene::FindOpenScene(Symbol(row.mScene));
        ASSERT_TRUE(scene);
        Camera* const camera = scene->GetCamera();
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->GetAgent());
        EXPECT_EQ(camera->GetAgent()->GetName(), row.mCamera);
    }
}

// Each place stands on its floor of unit squares, loaded with the scene.
TEST_F(DemoScenes, EachPlaceHasItsWalkBoxes) {
    CopyDemoContent();
    ASSERT_TRUE(StartEngine());
    const struct {
        const char* mOpen;
        const char* mScene;
        int32_t mTriangles;
        Vector3 mOnFloor;
        Vector3 mOffFloor;
    } cases[] = {
        {"harbour", "harbour.scene", 2 * 8 * 8, Vector3(2.0f, 1.0f, 1.0f), Vector3(5.0f, 1.0f, 1.0f)},
        {"lighthouse", "lighthouse.scene", 2 * 12 * 12, Vector3(1.0f, 1.0f, 1.0f), Vector3(7.0f, 1.0f, 0.0f)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mScene);
        OpenScene(row.mOpen, 2);
        const Ptr<Scene> scene = Scene::FindOpenScene(Symbol(row.mScene));
        ASSERT_TRUE(scene);
        const WalkBoxes* const floor = scene->GetWalkBoxes().Get();
        ASSERT_NE(floor, nullptr);
        EXPECT_EQ(floor->GetNumTris(), row.mTriangles);
        EXPECT_GE(floor->FindTriangle(row.mOnFloor), 0);
        EXPECT_EQ(floor->FindTriangle(row.mOffFloor), -1);
    }
}

// A demo frame, read from the device's call log: each place is drawn with
// the five plain main passes (its effects are off), the first clearing the
// back buffer, the lighthouse's corner viewport next, then the window's two
// views over it.
TEST_F(DemoScenes, EachPlaceIsDrawnWithItsViewsAndPasses) {
    CopyDemoContent();
    ASSERT_TRUE(StartEngine());
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    ASSERT_NE(device, nullptr);
    const std::string mainPasses = "Main_NoShadows Main_Alpha Main_AfterPostEffects Main_AfterAntialiasing";
    for (const char* place : {"harbour", "lighthouse"}) {
        SCOPED_TRACE(place);
        OpenScene(place, 2);
        // Frames executed as they are ended, so the log holds exactly one.
        RenderThread::SetMultithreaded(false);
        device->ClearCalls();
        const uint32_t presented = device->PresentCount();
        RunFrames(1);
        RenderThread::SetMultithreaded(true);
        std::vector<std::string> views{std::string(place) + ".scene| Main_Shadows:cds " + mainPasses};
        // The lighthouse's corner viewport clears only depth and stencil.
        if (std::string(place) == "lighthouse")
            views.push_back("Viewport| Main_Shadows:ds " + mainPasses);
        views.push_back("Window| Main_Shadows " + mainPasses);
        views.push_back("Window Full| Main_Shadows " + mainPasses);
        EXPECT_EQ(DeviceTrace::ReadViews(*device), views);
        EXPECT_EQ(device->PresentCount(), presented + 1);
    }
}

// The boat's class inherits the renderable module: it gets a mesh render
// object in the harbour, with the module's key values; the crate gets none.
TEST_F(DemoScenes, TheBoatHasAMeshRenderObject) {
    CopyDemoContent();
    ASSERT_TRUE(StartEngine());
    OpenScene("harbour", 2);
    const Ptr<Agent> boat = Agent::FindAgent(Symbol("boat"));
    const Ptr<Agent> crate = Agent::FindAgent(Symbol("crate"));
    ASSERT_TRUE(boat && crate);
    MetaClassDescription* const type = GetMetaClassDescription<RenderObject_Mesh>();
    const auto* const mesh = static_cast<const RenderObject_Mesh*>(AgentModules::FindModuleObject(boat.Get(), type));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(AgentModules::FindModuleObject(crate.Get(), type), nullptr);
    EXPECT_EQ(mesh->GetScene(), boat->GetScene());
    EXPECT_EQ(mesh->GetFogFarPlane(), 20.0f);
    EXPECT_EQ(mesh->GetLightEnvNodeName(), Symbol("Head"));
    EXPECT_TRUE(mesh->IsVisible());
}

// The lighthouse takes its sound reverb and listener from the two agents
// our tool gave the sound modules, and the screen in the lamp room keeps
// its movie settings with nothing playing.
TEST_F(DemoScenes, TheLighthouseNamesItsSoundAgentsAndKeepsItsMovieSettings) {
    CopyDemoContent();
    ASSERT_TRUE(StartEngine());
    Scene* const lighthouse = OpenScene("lighthouse", 2);
    ASSERT_NE(lighthouse, nullptr);
    EXPECT_EQ(Symbol("lighthouse_echo"), lighthouse->GetSoundReverbAgentName());
    EXPECT_EQ(Symbol("keeper_ears"), lighthouse->GetSoundListenerAgentName());

    const Ptr<Agent> echo = Agent::FindAgent(Symbol("lighthouse_echo"));
    const Ptr<Agent> ears = Agent::FindAgent(Symbol("keeper_ears"));
    const Ptr<Agent> screen = Agent::FindAgent(Symbol("storm_screen"));
    ASSERT_TRUE(echo && ears && screen);
    const SoundReverbInterface* const reverb = SoundReverbInterface::FindForAgent(*echo);
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(0.6f, reverb->GetIntensity());
    EXPECT_EQ(Symbol("lighthouse_stone"), reverb->GetSnapshot().mEventGuid);
    const SoundListenerInterface* const listener = SoundListenerInterface::FindForAgent(*ears);
    ASSERT_NE(listener, nullptr);
    EXPECT_STREQ("keeper", listener->GetListenerAgent().c_str());
    EXPECT_EQ(2.5f, listener->GetMaxMoveDistanceBeforeLerp());
    const MoviePlayer* const movie = screen->GetNode()->GetObjData<MoviePlayer>();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->IsLooping());
    EXPECT_EQ(1.5f, movie->GetVolumeScale());
    EXPECT_EQ(nullptr, movie->GetController());
    EXPECT_EQ(nullptr, SoundReverbInterface::FindForAgent(*screen));
}

// The harbour's scene agent names a reverb preset ("City"), which the
// scene's key hands to the audio factors when the harbour opens.
TEST_F(DemoScenes, TheHarbourChoosesItsReverbByPreset) {
    CopyDemoContent();
    ASSERT_TRUE(StartEngine());
    AudioFactors::Reset();
    Scene* const harbour = OpenScene("harbour", 2);
    ASSERT_NE(harbour, nullptr);
    const Ptr<Agent> sceneAgent = harbour->GetSceneAgent();
    ASSERT_TRUE(sceneAgent);
    SoundReverbPreset preset;
    ASSERT_TRUE(sceneAgent->GetAgentProperties()->GetKeyValue(Symbol("Scene Audio Reverb"), preset));
    EXPECT_EQ(preset.mPreset, 17);
    EXPECT_EQ(AudioFactors::GetReverbPreset(), 17);
}

// The boat names its mesh with "D3D Mesh": drawing the harbour loads the
// d3dmesh our tool wrote (two levels, the boat's texture and its paint) and
// gives the boat's object one mesh instance with the mesh's bounds, which
// the object's own bounds follow.
TEST_F(DemoScenes, TheBoatDrawsTheMeshOurToolWrote) {
    CopyDemoContent();
    ASSERT_TRUE(StartEngine());
    OpenScene("harbour", 2);
    const Ptr<Agent> boat = Agent::FindAgent(Symbol("boat"));
    ASSERT_TRUE(boat);
    auto* const object = static_cast<RenderObject_Mesh*>(
        AgentModules::FindModuleObject(boat.Get(), GetMetaClassDescription<RenderObject_Mesh>()));
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->GetMeshInstances().GetSize(), 1);
    const RenderObject_Mesh::MeshInstance& instance = object->GetMeshInstances()[0];
    const D3DMesh* const mesh = instance.mhD3DMesh.Get();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(instance.mhD3DMesh, object->GetMesh());
    EXPECT_EQ(mesh->mVersion, D3DMesh::kVersion);
    const K3MeshData& data = mesh->mMeshData;
    EXPECT_EQ(data.mLODs.GetSize(), 2);
    ASSERT_EQ(data.mTextures.GetSize(), 1);
    EXPECT_EQ(data.mTextures[0].mhTexture, Handle<K3Texture>(Symbol("boat.d3dtx")));
    ASSERT_EQ(data.mMaterials.GetSize(), 1);
    EXPECT_EQ(data.mMaterials[0].mhMaterial, Handle<PropertySet>(Symbol("boat_paint.prop")));
    EXPECT_EQ(instance.mLODs.GetSize(), 2);
    EXPECT_EQ(instance.mVertexStates.GetSize(), 1);
    EXPECT_TRUE(instance.mbSetUp);

    const BoundingBox expected{Vector3(-2.0f, 0.0f, -1.0f), Vector3(2.0f, 1.5f, 1.0f)};
    for (const BoundingBox* box : {&data.mBoundingBox, &instance.mBoundingBox, &object->GetBoundingBox()}) {
        MathExpect::ExpectNear(box->mMin, expected.mMin, 0.0f);
        MathExpect::ExpectNear(box->mMax, expected.mMax, 0.0f);
    }
    EXPECT_TRUE(object->HasBoundingBox());
}

TEST_F(DemoScenes, AnAgentIsPickedWhereTheHarbourCameraShowsIt) {
    CopyDemoContent();
    ASSERT_TRUE(StartEngine());
    OpenScene("harbour", 2);
    const Ptr<Scene> harbour = Scene::FindOpenScene(Symbol("harbour.scene"));
    ASSERT_TRUE(harbour);
    Camera* const camera = harbour->GetCamera();
    ASSERT_NE(camera, nullptr);
    const Ptr<Agent> boat = Agent::FindAgent(Symbol("boat"));
    ASSERT_TRUE(boat);

    // The camera stands at (0, 1, -6) looking along +Z with a "Field of
    // View" of 50: a vertical angle of 50 x 3/4 = 37.5 degrees, so the focal
    // length is F = (H/2) / tan(18.75 deg) = 1.47297 H. The boat at (0, 0, 5)
    // is 11 ahead and 1 below: x = 0.5, y = 0.5 + 1.47297 / 11 = 0.63391.
    const Vector3 screen = camera->WorldToLogicalScreen(boat->GetWorldPosition());
    EXPECT_NEAR(screen.x, 0.5f, 1e-4f);
    EXPECT_NEAR(screen.y, 0.63391f, 1e-4f);
    EXPECT_NEAR(screen.z, 11.0f, 1e-4f);

    // The crate at (2, 0, 1) is 7 ahead, 2 to the side and 1 below; screen x
    // shrinks as world x grows: x = 0.5 - 2 x 1.47297 (H/W) / 7.
    const Ptr<Agent> crate = Agent::FindAgent(Symbol("crate"));
    ASSERT_TRUE(crate);
    const ViewportExtent viewport = GetViewportSize();
    ASSERT_GT(viewport.mX, 0);
    const float heightOverWidth = float(viewport.mY) / float(viewport.mX);
    const Vector3 crateScreen = camera->WorldToLogicalScreen(crate->GetWorldPosition());
    EXPECT_NEAR(crateScreen.x, 0.5f - 2.0f * 1.47297f * heightOverWidth / 7.0f, 1e-4f);
    EXPECT_NEAR(crateScreen.y, 0.5f + 1.47297f / 7.0f, 1e-4f);

    // Picks where each shows find it; the empty sky above finds nothing.
    for (const Ptr<Agent>& agent : {boat, crate}) {
        const Vector3 at = camera->WorldToLogicalScreen(agent->GetWorldPosition());
        Selectable* const picked = Selectable::PickAtLogical(at.x, at.y, true, harbour.Get());
        ASSERT_NE(picked, nullptr) << agent->GetName();
        EXPECT_EQ(picked->GetAgent().Get(), agent.Get());
    }
    EXPECT_EQ(Selectable::PickAtLogical(0.5f, 0.05f, true, harbour.Get()), nullptr);
}

} // namespace
