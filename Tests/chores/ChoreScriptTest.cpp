// The Chore script functions from Lua (lua/chore.lua), as a game calls them:
// chores that do not load, agents keyed from 0, attachments, a resource
// index outside the chore, remap pairs and priorities; and a script thread
// that plays a chore and waits for it while the frames run.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/SceneScriptLibrary.h"
#include "GameEngine/scene/SceneServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Value = AnimationValueInterfaceBase;

class ChoreScripts : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterSceneScriptFunctions();
        RegisterChoresScriptFunctions();
        ScriptFixture::SetUp();
        InstallSceneServices();
        InstallChoresServices();
        // Mixers are made through their value types' operation 7; poses
        // are computed in the thread's scratch heap.
        InstallAnimationMixerOperations();
        InstallAnimationMixerCreation<SkeletonPose>();
        mbOwnHeap = !ThreadTempHeap::HasBlock();
        if (mbOwnHeap)
            ThreadTempHeap::Create(1 << 16);

        // "dancer" wears a two-joint skeleton; "dance.chore" turns its arm
        // a quarter turn over one second and pauses at its end.
        mAgents.push_back(Agent::Create(String("dancer"), nullptr));
        auto* const rig = static_cast<Skeleton*>(GetMetaClassDescription<Skeleton>()->New());
        rig->mBones = {{Symbol("root"), -1, Transform()}, {Symbol("arm"), 0, Transform(Quaternion(), {0.4f, 1.3f, 0})}};
        Handle<Skeleton> hRig;
        HandleObjectInfoRegistry::Get()->SetObject(hRig, ResourceAddress(eResourceAddress_QbCache, Symbol("rig.skl")),
                                                   rig, GetMetaClassDescription<Skeleton>());
        hRig.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        mpSkeleton = SkeletonInstance::GetOrCreate(*mAgents.back());
        mpSkeleton->SetSkeleton(hRig);
        auto arm = std::make_unique<KeyframedValue<Transform>>(Symbol("arm"));
        arm->SetKind(Value::eKindSkeletonBone);
        arm->SetFlagBits(Value::kFlagNoCollectName);
        const Vector3 place(0.4f, 1.3f, 0.0f);
        arm->AddSample(0.0f, Transform(Quaternion(), place), eTangentKnot);
        arm->AddSample(1.0f, Transform(Quaternion(0.0f, 0.0f, std::sin(float(M_PI) / 4), std::cos(float(M_PI) / 4)),
                                       place),
                       eTangentKnot);
        mTurn.mLength = 1.0f;
        mTurn.AddAnimatedValue(std::move(arm));
        const HandleBase turn = Hold("turn.anm", &mTurn);

        mDance.mName = "dance";
        mDance.mLength = 1.0f;
        mDance.mFlags.mFlags |= Chore::eFlag_EndPause;
        mDance.AddAgent(String("dancer"));
        const int32_t resource = mDance.AddResource(Symbol("turn.anm"), nullptr, 0);
        mDance.GetResource(resource)->GetControlAnimation().ClearValues();
        mDance.GetResource(resource)->mhObject = turn;
        mDance.GetResource(resource)->mResLength = 1.0f;
        mDance.GetAgent(0)->AddResource(resource);
        mHeld.Hold("dance.chore", &mDance);

        mPair.mLength = 3.0f;
        mPair.mFlags.mFlags = Chore::eFlag_EndPause;
        mPair.AddAgent(String("A"));
        mPair.AddAgent(String("B"));
        ChoreResource* const step = mPair.GetResource(mPair.AddResource(Symbol("step.anm"), nullptr, 0));
        step->GetControlAnimation().ClearValues();
        step->AddControlValue(Symbol("time"), 1);
        mHeld.Hold("pair.chore", &mPair);
    }

    void TearDown() override {
        Chore::SetDefaultAgentRemap(Map<String, String>());
        ScriptManager::Shutdown();
        PlaybackController::KillAll();
        for (Ptr<Agent>& agent : mAgents)
            Agent::DestroyAgent(agent);
        mAgents.clear();
        RemoveChoresServices();
        RemoveSceneServices();
        PlaybackController::DestroyUnreferenced();
        mHeld.Release();
        if (mbOwnHeap)
            ThreadTempHeap::Destroy();
        ScriptFixture::TearDown();
    }

    // Held by the registry under the name, loaded.
    template <class T>
    HandleBase Hold(const char* name, T* object) {
        HandleBase handle = mHeld.Hold(name, object);
        handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return handle;
    }

    // One frame of the chores' part of the loop.
    static void Frame(float seconds) {
        PlaybackController::UpdateAll(seconds, seconds);
        ChoreInst::UpdateAll();
        ScriptTest::StepFrames(1, seconds);
    }

    float ArmTurn() {
        AnimationManager* const manager = AnimationManager::Find(mAgents.front().Get());
        if (!manager)
            return 0.0f;
        manager->Update(AnimationManager::kPartSkeleton);
        const Quaternion& rotation = mpSkeleton->GetNodeData(1).mCurrentTransform.mRot;
        return 2.0f * std::atan2(rotation.z, rotation.w);
    }

    std::vector<Ptr<Agent>> mAgents;
    SkeletonInstance* mpSkeleton = nullptr;
    Animation mTurn;
    Chore mDance;
    Chore mPair;
    ScriptTest::HeldObjects mHeld;
    bool mbOwnHeap = false;
};

TEST_F(ChoreScripts, OneTableOfCalls) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("chore.lua"));
    ASSERT_EQ(mPair.GetNumAgents(), 2);
    const ChoreAgent::Attachment& a = mPair.GetAgent(0)->mAttachment;
    EXPECT_FALSE(a.mbDoAttach);
    EXPECT_EQ(a.mAttachPos, Vector3(1, 2, 3));
    EXPECT_NEAR(a.mAttachQuat.z, 1.0f, 1e-6f) << "normalised";
    EXPECT_FALSE(a.mbAttachPreserveWorldPos);
    EXPECT_TRUE(a.mbLeaveAttachedWhenComplete);
    const Quaternion& quarter = mPair.GetAgent(1)->mAttachment.mAttachQuat;
    EXPECT_NEAR(quarter.x, std::sin(float(M_PI) / 4), 1e-5f) << "a quarter turn about x";
    EXPECT_NEAR(quarter.w, std::cos(float(M_PI) / 4), 1e-5f);
    EXPECT_NE(mPair.GetResource(0)->GetControlAnimation().FindAnimatedValue(Symbol("time"), nullptr), nullptr);

    const AnimationManager* const manager = AnimationManager::Find(mAgents.front().Get());
    ASSERT_NE(manager, nullptr) << "the three-argument play bound the chore's own agent";
    EXPECT_EQ(manager->GetControllerCount(), 2u) << "the remapped play skipped the dancer";

    EXPECT_TRUE(ScriptTest::RunLua("ChoreResourceRemoveAnimatedValue('pair.chore', 0, 'time') "
                                   "expect_eq(ChoreRemoveAgent('pair.chore', 'A'), true) "
                                   "expect_eq(ChoreRemoveAgent('pair.chore', 'A'), false)"));
    EXPECT_EQ(mPair.GetResource(0)->GetControlAnimation().FindAnimatedValue(Symbol("time"), nullptr), nullptr);
    EXPECT_EQ(mPair.GetNumAgents(), 1);
    EXPECT_EQ(mPair.GetNumResources(), 1) << "the agent's resources stay";

    // The default remap: pairs replace it; an odd count empties it.
    ASSERT_TRUE(ScriptTest::RunLua("ChoreSetAgentRemap('lead', 'dancer', 'second', 'dancer')"));
    EXPECT_EQ(Chore::GetDefaultAgentRemap().size(), 2u);
    ASSERT_TRUE(ScriptTest::RunLua("ChoreSetAgentRemap('lead', 'dancer', 'odd')"));
    EXPECT_TRUE(Chore::GetDefaultAgentRemap().empty());
}

// The waiting thread sleeps while the chore poses the agent and resumes
// once the chore has reached its end.
TEST_F(ChoreScripts, PlayAndWaitPosesTheAgentAndReturnsAfterTheEnd) {
    EXPECT_FALSE(ScriptTest::RunLuaThread("ChorePlayAndWait('dance.chore') done = true"));
    const float frames[] = {0.25f, 0.25f, 0.25f};
    for (const float seconds : frames) {
        Frame(seconds);
        EXPECT_TRUE(ScriptTest::RunLua("expect_eq(done, nil)"));
    }
    // Half-way (the first step after the start is skipped): half the turn.
    EXPECT_NEAR(ArmTurn(), float(M_PI) / 4, 1e-4f);
    // The step that reaches the end pauses it there; the next pass ends it.
    for (int frame = 0; frame < 4; ++frame)
        Frame(0.25f);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(done, true)"));
    // A missing chore returns at once.
    EXPECT_TRUE(ScriptTest::RunLuaThread("ChorePlayAndWait('missing.chore') gone = true"));
}

// The chore's pose at a time for one frame, then its end.
TEST_F(ChoreScripts, GoToPauseAndKillPosesForOneFrame) {
    const uint32_t controllers = PlaybackController::GetCount();
    ASSERT_TRUE(ScriptTest::RunLua("ChoreGoToPauseAndKill('dance.chore', 0.5)"));
    EXPECT_NEAR(ArmTurn(), float(M_PI) / 4, 1e-4f);
    // The frame's pass takes the step Play skips; the next one ends it.
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_NEAR(ArmTurn(), float(M_PI) / 4, 1e-4f) << "still posed in its frame";
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), controllers) << "ended, and gone with its resources' controllers";
}

} // namespace
