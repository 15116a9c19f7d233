// The walk-animator helpers from Lua, on agents of an open scene.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/script/ScriptObject.h"

namespace {

// Drives the walk-animator script functions against a scene built from files that SetUp writes
// into the game folder. The scene's two agents use a set without the animator's module, so SetUp
// attaches an animator to one of them by hand and the other stays without. The tests then
// alternate between Lua calls and the C++ object to compare positions, reference counts and
// priorities. The priorities and flags are static, so TearDown resets them before they can carry
// over into the next test.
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
    // No C++ line of this test sets the previous position; the script file does.
    EXPECT_EQ(mpAnimator->GetPrevPos(), Vector3(1.0f, 2.0f, 3.0f)) << "a bad position changes nothing";
    EXPECT_EQ(WalkAnimator::Find(Agent::FindAgent(Symbol("stander")).Get()), nullptr);
}

// The animator and a script object bound to a controller each hold one
// reference to it.
TEST_F(WalkAnimatorScripts, ControllersAreHeldAndReachScripts) {
    const Ptr<PlaybackController> idle = PlaybackController::Create();
    const Ptr<PlaybackController> forward = PlaybackController::Create();
    ASSERT_TRUE(idle && forward);
    mpAnimator->SetIdleController(idle.Get());
    mpAnimator->SetForwardController(forward.Get());
    // One reference is the local Ptr, the other the animator's idle slot.
    EXPECT_EQ(idle->GetRefCount(), 2);
    // held is a Lua global, so the object stays reachable after the chunk ends and its reference
    // still counts below.
    EXPECT_TRUE(Lua(R"lua(
        held = AgentGetWalkAnimatorIdleController("walker")
        expect_eq(type(held), "table")
        assert(not rawequal(held, AgentGetWalkAnimatorForwardController("walker")), "one object per controller")
        assert(rawequal(held, AgentGetWalkAnimatorIdleController("walker")), "the same object twice")
    )lua"));
    EXPECT_EQ(idle->GetRefCount(), 3) << "the script's object holds it too";
    // Unbinding drops the script object's reference. The comparison in the script bound the
    // forward controller too, so both need it.
    ScriptObject::Unbind(idle.Get());
    ScriptObject::Unbind(forward.Get());
    EXPECT_EQ(idle->GetRefCount(), 2);

    mpAnimator->SetIdleController(forward.Get());
    EXPECT_EQ(idle->GetRefCount(), 1) << "a replaced controller is let go";
    // The local Ptr, the forward slot and now the idle slot: one controller in two slots is
    // counted twice.
    EXPECT_EQ(forward->GetRefCount(), 3);
    mpAnimator->SetIdleController(nullptr);
    mpAnimator->SetForwardController(nullptr);
    EXPECT_EQ(forward->GetRefCount(), 1);
}

TEST_F(WalkAnimatorScripts, PrioritySchemes) {
    EXPECT_TRUE(Lua("WalkAnimatorUseCurrentPriorities()"));
    EXPECT_EQ(WalkAnimator::GetGlobalFlags(), 3u);
    EXPECT_EQ(WalkAnimator::GetWalkPriority(), -599);
    EXPECT_EQ(WalkAnimator::GetEyesPriority(), -598);
    EXPECT_TRUE(Lua("WalkAnimatorUsePrioritiesVer2()"));
    // Both script calls leave the same flags, so the schemes differ here only in the two
    // priorities, each 50 higher in the second.
    EXPECT_EQ(WalkAnimator::GetGlobalFlags(), 3u);
    EXPECT_EQ(WalkAnimator::GetWalkPriority(), -549);
    EXPECT_EQ(WalkAnimator::GetEyesPriority(), -548);
}

}  // namespace
