// The walk-animator helpers from Lua, on agents of an open scene.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkAnimator.h"

namespace {

class WalkAnimatorScripts : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "walker.prop"));
        SceneTest::SceneLayout yard;
        yard.mName = "yard.scene";
        yard.mAgents = {{"walker", {"walker.prop"}, {}, {}, {}}, {"stander", {"walker.prop"}, {}, {}, {}}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), yard));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(Lua("SceneOpen('yard', nil)"));
        RunFrames(2);
        mpAnimator = WalkAnimator::AttachToAgent(Agent::FindAgent(Symbol("walker")).Get());
        ASSERT_NE(mpAnimator, nullptr);
    }
    void TearDown() override {
        WalkAnimator::ResetGlobals();
        EngineFixture::TearDown();
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "walk_animator_test.lua"); }

    WalkAnimator* mpAnimator = nullptr;
};

TEST_F(WalkAnimatorScripts, ReachesTheAgentsWalkAnimator) {
    mpAnimator->SetForwardAnimVelocity(Vector3(3.0f, 0.0f, 4.0f));
    EXPECT_TRUE(ScriptTest::RunLuaFile("walk_animator.lua"));
    EXPECT_EQ(mpAnimator->GetPrevPos(), Vector3(1.0f, 2.0f, 3.0f)) << "a bad position changes nothing";
    EXPECT_EQ(WalkAnimator::Find(Agent::FindAgent(Symbol("stander")).Get()), nullptr);
}

TEST_F(WalkAnimatorScripts, PrioritySchemes) {
    EXPECT_TRUE(Lua("WalkAnimatorUseCurrentPriorities()"));
    EXPECT_EQ(WalkAnimator::GetGlobalFlags(), 3u);
    EXPECT_EQ(WalkAnimator::GetIdlePriority(), -599);
    EXPECT_EQ(WalkAnimator::GetForwardPriority(), -598);
    EXPECT_TRUE(Lua("WalkAnimatorUsePrioritiesVer2()"));
    EXPECT_EQ(WalkAnimator::GetGlobalFlags(), 3u);
    EXPECT_EQ(WalkAnimator::GetIdlePriority(), -549);
    EXPECT_EQ(WalkAnimator::GetForwardPriority(), -548);
}

}  // namespace
