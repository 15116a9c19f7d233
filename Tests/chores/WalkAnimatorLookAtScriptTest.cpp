// The walk animator's script functions from Lua
// (lua/walk_animator_look_at.lua) on agents whose chores' halves exist:
// "keeper" at (1, 0, 2) wears a skeleton and names its look-at node
// "LookHere"; "plain" wears one with an extra node "LookHere" but names
// none; "ghost" names one and wears no skeleton. The keeper walks with
// "walk.anm", whose "relativeNode" goes (3, 0, 4) a second. Keys are set
// before the walk animator attaches, or their callbacks are run, as the
// frame would.

#include "ChoresScriptFixture.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/SceneScriptLibrary.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/scene/WalkAnimator.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const Symbol kLookAtNameKey("Look-at Target Node Name");

class WalkAnimatorLookAtScripts : public ChoresScriptFixture {
protected:
    void SetUp() override {
        ChoresScriptFixture::SetUp();

        mRig.mBones = {{Symbol("root"), -1, Transform()}};
        mHeld.Hold("rig.skl", &mRig);
        mWalk.mLength = 1.0f;
        mWalk.AddAnimatedValue(std::make_unique<SingleValue<Transform>>(
            Symbol("relativeNode"), Transform(Quaternion(), Vector3(3.0f, 0.0f, 4.0f))));
        mHeld.Hold("walk.anm", &mWalk);

        Agent& keeper = MakeAgent("keeper", Vector3(1.0f, 0.0f, 2.0f));
        Skeleton::CreateInstance(&keeper, *keeper.GetNode(), Handle<Skeleton>(Symbol("rig.skl")));
        keeper.GetAgentProperties()->SetKeyValue(kLookAtNameKey, String("LookHere"));
        keeper.GetAgentProperties()->SetKeyValue(Symbol("Look-at Target Node Position"), Vector3(0.0f, 1.5f, 0.0f));
        AnimOrChore walk;
        walk.mhAnim = Handle<Animation>(Symbol("walk.anm"));
        keeper.GetAgentProperties()->SetKeyValue(Symbol("Walk Animation - Forward"), walk);
        ASSERT_NE(WalkAnimator::AttachToAgent(&keeper), nullptr);

        Agent& plain = MakeAgent("plain", Vector3());
        SkeletonInstance* const plainRig =
            Skeleton::CreateInstance(&plain, *plain.GetNode(), Handle<Skeleton>(Symbol("rig.skl")));
        ASSERT_NE(plainRig, nullptr);
        plainRig->FindOrAddExtraNode(Symbol("LookHere"), true);

        Agent& ghost = MakeAgent("ghost", Vector3());
        ghost.GetAgentProperties()->SetKeyValue(kLookAtNameKey, String("LookHere"));
    }

    void TearDown() override {
        ChoresScriptFixture::TearDown();
        WalkAnimator::ResetGlobals();
    }

    Skeleton mRig;
    Animation mWalk;
};

TEST_F(WalkAnimatorLookAtScripts, LookAtNodeAndForwardVelocityFromLua) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("walk_animator_look_at.lua"));
    PropertySet* const keeper = Agent::FindAgent(Symbol("keeper"))->GetAgentProperties();
    keeper->SetKeyValue(Symbol("Walk Speed Scale"), 2.0f);
    keeper->CallModifiedKeyCallbacks(true);
    ASSERT_TRUE(ScriptTest::RunLua("expect_near(AgentGetForwardAnimVelocity('keeper'), 10, 1e-5)"));
}

} // namespace
