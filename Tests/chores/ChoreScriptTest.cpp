// The Chore script functions from Lua (lua/chore.lua), as a game calls them:
// chores that do not load, agents keyed from 0, attachments, a resource
// index outside the chore, remap pairs and priorities; and a script thread
// that plays a chore and waits for it while the frames run.

#include "ChoresScriptFixture.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/audio/SoundData.h"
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

class ChoreScripts : public ChoresScriptFixture {
protected:
    void SetUp() override {
        ChoresScriptFixture::SetUp();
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
        mpSkeleton = Skeleton::CreateInstance(mAgents.back().Get(), *mAgents.back()->GetNode(), hRig);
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

        // "A" has its own resource with a "bounce" property keyed twice.
        ChoreResource* const own =
            mPair.GetResource(mPair.AddResource(Symbol("A"), nullptr, Chore::eAdd_AgentResource));
        auto bounce = std::make_unique<KeyframedValue<float>>(Symbol("bounce"));
        bounce->AddSample(1.5f, 3.0f, 0);
        bounce->AddSample(0.5f, 2.0f, eTangentStepped);
        own->GetControlAnimation().AddAnimatedValue(std::move(bounce));
        // "B" is blocked at two places (one node-transform value, and a
        // float of the same kind that is no transform), and has three sounds
        // beside its step.
        ChoreResource* const blocking = mPair.GetAgent(1)->GetBlockingResource(true);
        auto spot = std::make_unique<KeyframedValue<Transform>>(Symbol("B"));
        spot->SetKind(Value::eKindNodeTransform);
        spot->AddSample(0.0f, Transform(Quaternion(), {1, 2, 3}), eTangentStepped);
        spot->AddSample(2.0f, Transform(Quaternion(0, 0, 1, 0), {4, 5, 6}), eTangentSmooth);
        blocking->GetControlAnimation().AddAnimatedValue(std::move(spot));
        auto stray = std::make_unique<KeyframedValue<float>>(Symbol("stray"));
        stray->SetKind(Value::eKindNodeTransform);
        stray->AddSample(1.0f, 9.0f, 0);
        blocking->GetControlAnimation().AddAnimatedValue(std::move(stray));
        mPair.GetAgent(1)->AddResource(0);
        const char* const sounds[] = {"hit1.wav", "hit2.wav", "hit3.wav"};
        for (int i = 0; i < 3; ++i) {
            Hold(sounds[i], &mSounds[i]);
            const int32_t index = mPair.AddResource(Symbol(sounds[i]), GetMetaClassDescription<SoundData>(), 0);
            mSoundResources.push_back(index);
            mPair.GetAgent(1)->AddResource(index);
        }
        mHeld.Hold("pair.chore", &mPair);
    }

    void TearDown() override {
        Chore::SetDefaultAgentRemap(Map<String, String>());
        ScriptManager::Shutdown();
        PlaybackController::KillAll();
        ChoresScriptFixture::TearDown();
        if (mbOwnHeap)
            ThreadTempHeap::Destroy();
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

    SkeletonInstance* mpSkeleton = nullptr;
    Animation mTurn;
    Chore mDance;
    Chore mPair;
    SoundData mSounds[3];
    std::vector<int32_t> mSoundResources;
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
    EXPECT_TRUE(mPair.GetResource(0)->mbEnabled) << "no sound: left alone";

    // The attachment keys, sorted by time; the value is made once, flagged
    // by the first call (the world position is not preserved).
    const Value* const found =
        mPair.GetResource(1)->GetControlAnimation().FindAnimatedValue(Symbol("Scene: Location Info"), nullptr);
    const auto* const location = dynamic_cast<const KeyframedValue<LocationInfo>*>(found);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->GetKind(), uint32_t(Value::eKindFieldOfView));
    EXPECT_EQ(location->GetFlags() & 0xFFFFFF, 0x480000u);
    ASSERT_EQ(location->mSamples.GetSize(), 3);
    struct Key {
        float mTime;
        int32_t mMode;
        const char* mAgent;
        const char* mNode;
        Transform mLocal;
    };
    const Key keys[] = {
        {0.5f, eTangentKnot, "", "", Transform(Quaternion(0, 0, 1, 0), {4, 5, 6})},
        {1.0f, eTangentStepped, "ghost", "arm", Transform()},
        {2.0f, eTangentStepped, "dancer", "", Transform(Quaternion(), {-9, 2, 3})},
    };
    for (int i = 0; i < 3; ++i) {
        const auto& sample = location->mSamples[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(sample.mTime, keys[i].mTime);
        EXPECT_EQ(sample.mTangentMode, keys[i].mMode);
        EXPECT_EQ(sample.mValue.mAttachmentAgent, String(keys[i].mAgent));
        EXPECT_EQ(sample.mValue.mAttachmentNode, Symbol(keys[i].mNode));
        EXPECT_EQ(sample.mValue.mInitialLocalTransform.mTrans, keys[i].mLocal.mTrans);
        EXPECT_NEAR(sample.mValue.mInitialLocalTransform.mRot.z, keys[i].mLocal.mRot.z, 1e-6f);
        EXPECT_NEAR(sample.mValue.mInitialLocalTransform.mRot.w, keys[i].mLocal.mRot.w, 1e-6f);
    }

    const AnimationManager* const manager = AnimationManager::Find(mAgents.front().Get());
    ASSERT_NE(manager, nullptr) << "the three-argument play bound the chore's own agent";
    EXPECT_EQ(manager->GetControllerCount(), 2u) << "the remapped play skipped the dancer";

    const int32_t resources = mPair.GetNumResources();

    EXPECT_TRUE(ScriptTest::RunLua("ChoreResourceRemoveAnimatedValue('pair.chore', 0, 'time') "
                                   "expect_eq(ChoreRemoveAgent('pair.chore', 'A'), true) "
                                   "expect_eq(ChoreRemoveAgent('pair.chore', 'A'), false)"));
    EXPECT_EQ(mPair.GetResource(0)->GetControlAnimation().FindAnimatedValue(Symbol("time"), nullptr), nullptr);
    EXPECT_EQ(mPair.GetNumAgents(), 1);
    EXPECT_EQ(mPair.GetNumResources(), resources) << "the agent's resources stay";

    // The default remap: pairs replace it; an odd count empties it.
    ASSERT_TRUE(ScriptTest::RunLua("ChoreSetAgentRemap('lead', 'dancer', 'second', 'dancer')"));
    EXPECT_EQ(Chore::GetDefaultAgentRemap().size(), 2u);
    ASSERT_TRUE(ScriptTest::RunLua("ChoreSetAgentRemap('lead', 'dancer', 'odd')"));
    EXPECT_TRUE(Chore::GetDefaultAgentRemap().empty());
}

// One sound of the agent is enabled at a time, each drawn in its turn.
TEST_F(ChoreScripts, EnableRandomSFXEnablesOneSoundAtATime) {
    std::vector<int> drawn(mSoundResources.size());
    for (int call = 0; call < 60; ++call) {
        ASSERT_TRUE(ScriptTest::RunLua("ChoreAgentEnableRandomSFX('pair.chore', 'B')"));
        int enabled = 0;
        for (size_t i = 0; i < mSoundResources.size(); ++i) {
            if (mPair.GetResource(mSoundResources[i])->mbEnabled) {
                ++enabled;
                ++drawn[i];
            }
        }
        ASSERT_EQ(enabled, 1);
    }
    for (const int count : drawn)
        EXPECT_GT(count, 0) << "every sound can be drawn";
    EXPECT_TRUE(mPair.GetResource(0)->mbEnabled) << "the step is no sound";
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
