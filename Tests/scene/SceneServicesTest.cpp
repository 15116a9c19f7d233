#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/scene/WalkAnimator.h"

#include <gtest/gtest.h>

namespace {

TEST(SaveLoadManager, LivesFromInitializeToShutdownAndStartsAfreshOnARestart) {
    ASSERT_EQ(SaveLoadManager::Get(), nullptr);
    ASSERT_TRUE(SaveLoadManager::Initialize());
    SaveLoadManager* const first = SaveLoadManager::Get();
    ASSERT_NE(first, nullptr);
    first->Update();
    first->Update();
    EXPECT_TRUE(SaveLoadManager::Initialize());
    EXPECT_EQ(SaveLoadManager::Get(), first) << "a second Initialize keeps the manager";
    EXPECT_FALSE(first->HasPendingRequest());

    SaveLoadManager::Shutdown();
    EXPECT_EQ(SaveLoadManager::Get(), nullptr);
    SaveLoadManager::Shutdown();

    ASSERT_TRUE(SaveLoadManager::Initialize());
    EXPECT_FALSE(SaveLoadManager::Get()->HasPendingRequest()) << "the next run starts with nothing queued";
    SaveLoadManager::Shutdown();
}

// The frame's passes over cameras, triggers and walk animators (their place
// in the frame is the frame's test) find nothing to move with no scene open,
// and neither open a scene nor make an agent of their own.
TEST(ScenePasses, EachFramePassLeavesNothingOpenWithNothingOpen) {
    const struct Pass {
        const char* name;
        void (*run)();
    } passes[] = {
        {"navigation cameras", &NavCam::UpdateAll},
        {"triggers", &Trigger::UpdateAll},
        {"walk animators", [] { WalkAnimator::UpdateAll(0.25f); }},
        {"walk animators in a frame without time", [] { WalkAnimator::UpdateAll(0.0f); }},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        pass.run();
        pass.run();
        EXPECT_EQ(Scene::GetOpenCount(), 0u);
        EXPECT_EQ(Scene::GetTopScene().Get(), nullptr);
        EXPECT_EQ(Agent::GetPendingCount(), 0u);
        EXPECT_EQ(Agent::GetLiveCount(), 0u);
    }
}

} // namespace
