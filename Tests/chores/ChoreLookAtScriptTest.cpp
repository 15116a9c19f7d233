// ChoreForceLookAtConstraint from Lua (lua/chore_look_at.lua), as a game
// calls it. "host" wears a skeleton (root, head, neck) and plays
// "look.chore", named after the chore; in its share of the chore the node
// "head" mixes the look-at values of "near" (under a playing controller:
// the active list) and "far" (under a stopped one: the inactive list), and
// "neck" is a quaternion mixer with the look-at value of "side". "jaw" is a
// float mixer that holds the look-at value of "odd", and "bystander" has no
// chore. Lua reads each look-at's pinned constraint and its value's
// override through LookAtPin(name) and LookAtOverride(name).

#include "ChoresScriptFixture.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/animation/procedural/ProceduralServices.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/SkeletonInstance.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>
#include <memory>
#include <string>

namespace {

// A look-at and its rotation value, by the name the Lua file uses.
struct LookAtPair {
    std::unique_ptr<Procedural_LookAt> mpLookAt;
    std::unique_ptr<Procedural_LookAt_Value> mpValue;
};

std::map<std::string, LookAtPair>* gpLookAts = nullptr;

const LookAtPair* PairArg(lua_State* L) {
    const auto found = gpLookAts->find(luaL_checkstring(L, 1));
    if (found == gpLookAts->end())
        luaL_error(L, "no look-at named %s", luaL_checkstring(L, 1));
    return &found->second;
}

int LookAtPin(lua_State* L) {
    lua_pushnumber(L, lua_Number(PairArg(L)->mpLookAt->mPinnedConstraint));
    return 1;
}

int LookAtOverride(lua_State* L) {
    lua_pushnumber(L, lua_Number(PairArg(L)->mpValue->GetConstraintOverrideWeight()));
    return 1;
}

class ChoreLookAtScripts : public ChoresScriptFixture {
protected:
    void SetUp() override {
        ChoresScriptFixture::SetUp();
        InstallAnimationMixerOperations();
        InstallProceduralServices();
        gpLookAts = &mLookAts;
        lua_register(L, "LookAtPin", &LookAtPin);
        lua_register(L, "LookAtOverride", &LookAtOverride);

        mRig.mBones = {{Symbol("root"), -1, Transform()},
                       {Symbol("head"), 0, Transform()},
                       {Symbol("neck"), 0, Transform()}};
        mHeld.Hold("rig.skl", &mRig);
        Agent& host = MakeAgent("host", Vector3());
        ASSERT_NE(Skeleton::CreateInstance(&host, *host.GetNode(), Handle<Skeleton>(Symbol("rig.skl"))), nullptr);
        MakeAgent("bystander", Vector3());

        mChore.mName = "look.chore";
        mChore.mLength = 4.0f;
        mChore.AddAgent(String("host"));
        const Handle<Chore> chore(mHeld.Hold("look.chore", &mChore));
        mpChoreController = PlaybackController::Create();
        ASSERT_NE(mpChoreController, nullptr);
        Chore::InstanceParams params;
        params.mpController = mpChoreController.Get();
        ASSERT_TRUE(Chore::CreateInstance(chore, params));
        mpChoreController->Play();
        ChoreInst* const instance = mpChoreController->FindChoreInst<ChoreInst>();
        ASSERT_NE(instance, nullptr);
        ChoreAgentInst* const agentInst = instance->FindAgentInst(&host);
        ASSERT_NE(agentInst, nullptr);

        // The look-at values of "head" join the agent's share as a chore
        // resource's would; one controller plays, the other does not.
        mpPlaying = PlaybackController::Create();
        mpStopped = PlaybackController::Create();
        mpPlaying->Play();
        for (const auto& [name, controller] : {std::pair{"near", mpPlaying}, std::pair{"far", mpStopped}})
            ASSERT_TRUE(agentInst->TakeValue(*MakeLookAt(name, "head"), *controller));
        Animation& animation = agentInst->GetAnimation();
        AnimationMixerBase* const head = animation.FindAnimatedValue(Symbol("head"), nullptr)->GetMixer();
        ASSERT_NE(head, nullptr);
        head->SortValues();
        ASSERT_EQ(head->GetActiveCount(), 1u);
        ASSERT_EQ(head->GetValueCount(), 2u);

        AddMixer<Quaternion>(animation, "neck", "side");
        AddMixer<float>(animation, "jaw", "odd");
        ASSERT_NE(AnimationManager::Find(&host)->FindController(Symbol("look.chore")), nullptr);
    }

    void TearDown() override {
        mpChoreController = nullptr;
        mpPlaying = nullptr;
        mpStopped = nullptr;
        PlaybackController::KillAll();
        DestroyAgents();
        PlaybackController::DestroyUnreferenced();
        RemoveProceduralServices();
        ChoresScriptFixture::TearDown();
        mLookAts.clear();
        gpLookAts = nullptr;
    }

    Procedural_LookAt_Value* MakeLookAt(const char* name, const char* node) {
        LookAtPair& pair = mLookAts[name];
        pair.mpLookAt.reset(new Procedural_LookAt);
        pair.mpValue = std::make_unique<Procedural_LookAt_Value>(Symbol(node));
        pair.mpValue->SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
        pair.mpValue->mpLookAt = pair.mpLookAt.get();
        return pair.mpValue.get();
    }

    // A mixer of T named `node` in the animation, holding the look-at value
    // of `name` under the playing controller.
    template <class T>
    void AddMixer(Animation& animation, const char* node, const char* name) {
        auto mixer = std::unique_ptr<AnimationMixer<T>>(new AnimationMixer<T>);
        ASSERT_NE(mixer, nullptr);
        mixer->SetName(Symbol(node));
        mixer->AddValue(mpPlaying.Get(), MakeLookAt(name, node), nullptr, nullptr);
        animation.AddAnimatedValue(std::move(mixer));
    }

    Skeleton mRig;
    Chore mChore;
    Ptr<PlaybackController> mpChoreController;
    Ptr<PlaybackController> mpPlaying;
    Ptr<PlaybackController> mpStopped;
    std::map<std::string, LookAtPair> mLookAts;
};

TEST_F(ChoreLookAtScripts, ForcesTheConstraintOfTheNodesLookAts) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("chore_look_at.lua"));
}

} // namespace
