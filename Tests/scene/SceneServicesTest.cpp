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
    EXPECT_EQ(first->GetUpdateCount(), 2u);
    EXPECT_FALSE(first->HasPendingRequest());

    SaveLoadManager::Shutdown();
    EXPECT_EQ(SaveLoadManager::Get(), nullptr);
    SaveLoadManager::Shutdown();

    ASSERT_TRUE(SaveLoadManager::Initialize());
    EXPECT_EQ(SaveLoadManager::Get()->GetUpdateCount(), 0u) << "the next run's manager is a new one";
    SaveLoadManager::Shutdown();
}

TEST(ScenePasses, EachFramePassRunsOnceWithNothingOpen) {
    const struct Pass {
        const char* name;
        void (*run)();
        uint32_t (*count)();
    } passes[] = {
        {"navigation cameras", &NavCam::UpdateAll, &NavCam::GetUpdateCount},
        {"triggers", &Trigger::UpdateAll, &Trigger::GetUpdateCount},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        const uint32_t before = pass.count();
        pass.run();
        EXPECT_EQ(pass.count(), before + 1);
        EXPECT_EQ(Scene::GetOpenCount(), 0u);
        EXPECT_EQ(Scene::GetTopScene().Get(), nullptr);
        EXPECT_EQ(Agent::GetPendingCount(), 0u);
    }

    const uint32_t walkPasses = WalkAnimator::GetUpdateCount();
    const double walked = WalkAnimator::GetElapsedTime();
    WalkAnimator::UpdateAll(0.25f);
    WalkAnimator::UpdateAll(0.0f);
    WalkAnimator::UpdateAll(0.5f);
    EXPECT_EQ(WalkAnimator::GetUpdateCount(), walkPasses + 3);
    EXPECT_DOUBLE_EQ(WalkAnimator::GetElapsedTime() - walked, 0.75);
}

} // namespace
