// The demo's scenes as write_demo_content writes them, opened in a whole
// engine: each is seen through a camera of its own, an agent lands on the
// screen where the camera's conventions put it, and a pick there finds it.

#include "EngineTestSupport.h"

#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

class DemoScenes : public EngineTest::EngineFixture {
protected:
    // The written scenes and property sets, without the demo's scripts.
    void CopyDemoContent() {
        for (const auto& entry : std::filesystem::directory_iterator(DEMO_GAME_FOLDER)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".prop" || extension == ".scene")
                std::filesystem::copy_file(entry.path(), GameFolder() + entry.path().filename().string());
        }
    }

    void OpenScene(const char* name) {
        ScriptManager::ExecuteText(String("SceneOpen(\"") + name + "\")");
        RunFrames(2);
    }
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
        OpenScene(row.mOpen);
        const Ptr<Scene> scene = Scene::FindOpenScene(Symbol(row.mScene));
        ASSERT_TRUE(scene);
        Camera* const camera = scene->GetCamera();
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->GetAgent());
        EXPECT_EQ(camera->GetAgent()->GetName(), row.mCamera);
    }
}

TEST_F(DemoScenes, AnAgentIsPickedWhereTheHarbourCameraShowsIt) {
    CopyDemoContent();
    ASSERT_TRUE(StartEngine());
    OpenScene("harbour");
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
