// Eyes that follow the camera: the rotation toward the top scene's camera
// agent within the yaw and pitch limits, measured in the eye joint's
// neutral frame; the values' weights; and the eyes played on an agent
// through its animation manager, turning its head joint.

#include "../../app/EngineTestSupport.h"
#include "../../scene/SceneTestSupport.h"
#include "../../support/MathExpect.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/animation/procedural/ProceduralEyes.h"
#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <string>

namespace {

constexpr float kYawLimit = 0.69813174f;
constexpr float kUpLimit = 0.61086524f;
constexpr float kDownLimit = 0.34906587f;

// The keeper stands at (1, 0, 2) turned a quarter about +Y (its forward, +Z,
// along world +X); its head joint is 1.5 above its root and tipped 30
// degrees forward at rest, which the neutral frame leaves out.
const Vector3 kKeeperAt(1.0f, 0.0f, 2.0f);
const Quaternion kKeeperTurn(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
const Vector3 kHeadRest(0.0f, 1.5f, 0.0f);
const Quaternion kHeadTip(std::sin(0.2617994f), 0.0f, 0.0f, std::cos(0.2617994f));

// Where the eye's forward axis points after the rotation: yaw about +Y
// after pitch up about -X.
Vector3 LookDirection(float yaw, float pitch) {
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// lookout.scene: a pushed camera "cam" and the keeper, whose skeleton
// (root, head) is held under a cache name; and lookout.eyes.
class Eyes : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), Camera::kModuleSetName, [](PropertySet& set) {
            Camera::BuildModuleProperties(set);
            set.SetKeyValue(Symbol("Camera Push"), true);
        }));
        SceneTest::SceneLayout lookout;
        lookout.mName = "lookout.scene";
        lookout.mAgents = {{"cam", {Camera::kModuleSetName}, {}, {}, {}}, {"keeper", {}, {}, {}, {}}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), lookout));
        // Eyes for scripts to play: an "eyes" file is an empty meta stream.
        ASSERT_TRUE(SceneTest::WriteFileBytes(GameFolder() + "lookout.eyes", MetaStreamTest::MakeVersion5({})));
        Scene* const scene = OpenScene("lookout", 2);
        ASSERT_NE(scene, nullptr);
        mpCamera = Agent::FindAgent(Symbol("cam"));
        mpKeeper = Agent::FindAgent(Symbol("keeper"));
        ASSERT_TRUE(mpCamera && mpKeeper);
        ASSERT_NE(scene->GetCamera(), nullptr);
        ASSERT_EQ(scene->GetCamera()->GetAgent(), mpCamera);

        mpKeeper->GetNode()->SetWorldPosition(kKeeperAt);
        mpKeeper->GetNode()->SetWorldRotation(kKeeperTurn);
        auto* const skeleton = static_cast<Skeleton*>(GetMetaClassDescription<Skeleton>()->New());
        ASSERT_NE(skeleton, nullptr);
        skeleton->mBones = {{Symbol("root"), -1, Transform()}, {Symbol("head"), 0, Transform(kHeadTip, kHeadRest)}};
        HandleObjectInfoRegistry::Get()->SetObject(mhSkeleton,
                                                   ResourceAddress(eResourceAddress_QbCache, Symbol("eyes.skl")),
                                                   skeleton, GetMetaClassDescription<Skeleton>());
        mhSkeleton.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        mpSkeleton = Skeleton::CreateInstance(mpKeeper.Get(), *mpKeeper->GetNode(), mhSkeleton);
        ASSERT_NE(mpSkeleton, nullptr);
        ASSERT_NE(mpSkeleton->FindNodeEntry(Symbol("head")), nullptr);
        GetPreferences()->SetKeyValue(Symbol(ProceduralEyes::kHostNodeKey), String("head"));
        // The mix computes poses in the engine's scratch heap.
        ASSERT_TRUE(ThreadTempHeap::HasBlock());
    }

    void TearDown() override {
        mpCamera = nullptr;
        mpKeeper = nullptr;
        mhSkeleton = Handle<Skeleton>();
        PlaybackController::DestroyUnreferenced();
        EngineFixture::TearDown();
    }

    // Puts the camera at a distance from the head along a direction of the
    // head's neutral frame.
    void PlaceCamera(const Vector3& direction, float distance = 4.0f) {
        const Vector3 head = kKeeperAt + kKeeperTurn.Rotate(kHeadRest);
        mpCamera->GetNode()->SetWorldPosition(head + kKeeperTurn.Rotate(direction * distance));
    }

    static Ptr<PlaybackController> Playing() {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->Play();
        return controller;
    }

    Ptr<Agent> mpCamera;
    Ptr<Agent> mpKeeper;
    Handle<Skeleton> mhSkeleton;
    SkeletonInstance* mpSkeleton = nullptr;
};

TEST_F(Eyes, TurnTowardTheCameraWithinTheLimits) {
    ProceduralEyes eyes;
    AnimationManager* const manager = AnimationManager::GetOrCreate(*mpKeeper);
    ASSERT_NE(manager, nullptr);
    manager->ApplyAnimation(Playing(), &eyes, AnimationManager::kPartsAll);
    ASSERT_EQ(eyes.mAgent.Get(), mpKeeper.Get());

    const float sin60 = std::sqrt(3.0f) / 2;
    const struct {
        const char* what;
        Vector3 direction;
        float yaw;
        float pitch;
    } cases[] = {
        {"ahead", {0, 0, 1}, 0.0f, 0.0f},
        {"a little to the side", {std::sin(0.3f), 0, std::cos(0.3f)}, 0.3f, 0.0f},
        {"a little up", {0, std::sin(0.2f), std::cos(0.2f)}, 0.0f, 0.2f},
        {"to the side", {1, 0, 0}, kYawLimit, 0.0f},
        {"to the other side", {-1, 0, 0}, -kYawLimit, 0.0f},
        {"behind: the yaw stays positive", {0, 0, -1}, kYawLimit, 0.0f},
        {"straight above", {0, 1, 0}, kYawLimit, kUpLimit},
        {"60 degrees up", {0, sin60, 0.5f}, 0.0f, kUpLimit},
        {"60 degrees down", {0, -sin60, 0.5f}, 0.0f, -kDownLimit},
        {"at the eye", {0, 0, 0}, kYawLimit, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceCamera(c.direction);
        const Quaternion rotation = eyes.ComputeEyeRotation();
        MathExpect::ExpectNear(rotation.Rotate(Vector3(0, 0, 1)), LookDirection(c.yaw, c.pitch), 1e-5f);
        // No roll: the eye's side axis stays level.
        EXPECT_NEAR(rotation.Rotate(Vector3(1, 0, 0)).y, 0.0f, 1e-6f);
        if (c.yaw == 0.0f && c.pitch == 0.0f) {
            EXPECT_NEAR(std::abs(rotation.w), 1.0f, 1e-6f) << "the identity";
        }
        // The joint keeps its own rotation.
        EXPECT_NEAR(std::abs(mpSkeleton->FindNodeEntry(Symbol("head"))->mNode.GetLocalTransform().mRot.Dot(kHeadTip)),
                    1.0f, 1e-6f);
    }
    manager->RemoveAnimation(&eyes);
}

// Without an agent, a joint of the second value's name or a camera there is
// nothing to turn toward: the identity, or the world's origin.
TEST_F(Eyes, WithoutAnAgentOrJointTheyLookAhead) {
    PlaceCamera({1, 0, 0});
    const struct {
        const char* what;
        bool bStarted;
        const char* joint;
        bool bCleared;
    } cases[] = {
        {"never started", false, "head", false},
        {"no joint of that name", true, "brow", false},
        {"unnamed", true, "", false},
        // Clearing the animation's values destroys the three values.
        {"values cleared", true, "head", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProceduralEyes eyes;
        if (c.bStarted)
            eyes.mAgent = mpKeeper.Get();
        eyes.mpSecondValue->SetName(Symbol(c.joint));
        if (c.bCleared)
            eyes.ClearValues();
        EXPECT_NEAR(std::abs(eyes.ComputeEyeRotation().w), 1.0f, 1e-6f);
    }
    // Cleared eyes start without values to hand out.
    {
        ProceduralEyes eyes;
        eyes.ClearValues();
        AnimationManager* const manager = AnimationManager::GetOrCreate(*mpKeeper);
        ASSERT_NE(manager, nullptr);
        manager->ApplyAnimation(Playing(), &eyes, AnimationManager::kPartsAll);
        manager->Update(AnimationManager::kPartSkeleton);
        manager->RemoveAnimation(&eyes);
    }
    ProceduralEyes eyes;
    eyes.mAgent = mpKeeper.Get();
    eyes.mpSecondValue->SetName(Symbol("head"));
    EXPECT_LT(std::abs(eyes.ComputeEyeRotation().w), 0.99f) << "the camera to the side";

    // An agent of its own, wearing the same skeleton, then destroyed.
    Ptr<Agent> visitor = Agent::Create(String("visitor"), nullptr);
    ASSERT_NE(visitor, nullptr);
    ASSERT_NE(Skeleton::CreateInstance(visitor.Get(), *visitor->GetNode(), mhSkeleton), nullptr);
    eyes.mAgent = visitor.Get();
    EXPECT_LT(std::abs(eyes.ComputeEyeRotation().w), 0.99f);
    Agent::DestroyAgent(visitor);
    EXPECT_EQ(eyes.mAgent.Get(), nullptr);
    EXPECT_NEAR(std::abs(eyes.ComputeEyeRotation().w), 1.0f, 1e-6f) << "the agent went";
}

// The first two values ramp in with the contribution, the third weighs the
// fixed share the start gives it; none moves the joint.
TEST_F(Eyes, ValueWeights) {
    ProceduralEyes eyes;
    AnimationManager* const manager = AnimationManager::GetOrCreate(*mpKeeper);
    ASSERT_NE(manager, nullptr);
    manager->ApplyAnimation(Playing(), &eyes, AnimationManager::kPartsAll);
    PlaceCamera({1, 0, 0});
    const struct {
        float contribution;
        float first, second, third;
    } cases[] = {
        {0.05f, 0.025f, 0.025f, 0.005f},
        {0.5f, 0.5f, 0.5f, 0.05f},
        {1.0f, 1.0f, 1.0f, 0.1f},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contribution);
        const float expected[] = {c.first, c.second, c.third};
        Procedural_Eyes_Value* const values[] = {eyes.mpFirstValue, eyes.mpSecondValue, eyes.mpThirdValue};
        for (int i = 0; i < 3; ++i) {
            ComputedValue<Transform> out;
            out.mPosContribution = 0.7f;
            out.mPassThrough = 0.25f;
            values[i]->ComputeValue(&out, nullptr, 0.0f, &c.contribution);
            EXPECT_NEAR(out.mRotContribution, expected[i], 1e-7f) << i;
            EXPECT_EQ(out.mPosContribution, 0.0f);
            EXPECT_EQ(out.mPassThrough, 0.25f);
            EXPECT_NEAR(std::abs(out.mValue.mRot.Dot(eyes.ComputeEyeRotation())), 1.0f, 1e-6f);
            MathExpect::ExpectNear(out.mValue.mTrans, kHeadRest);
        }
    }
    manager->RemoveAnimation(&eyes);
}

// The value is described as itself: casts, copies and deletes through its
// description reach an eyes value, never a look-at value.
TEST_F(Eyes, ValueHasItsOwnDescription) {
    ProceduralEyes eyes;
    MetaClassDescription* const own = GetMetaClassDescription<Procedural_Eyes_Value>();
    EXPECT_NE(own, GetMetaClassDescription<Procedural_LookAt_Value>());
    EXPECT_EQ(eyes.mpFirstValue->GetMetaClassDescription(), own);
    EXPECT_EQ(eyes.mpFirstValue->GetValueType(), GetMetaClassDescription<Transform>());
    void* object = static_cast<AnimationValueInterfaceBase*>(eyes.mpThirdValue);
    MetaClassDescription* concrete = nullptr;
    own->mpObjectOperations->mpCastToConcreteObject(&object, &concrete);
    EXPECT_EQ(concrete, own);
    EXPECT_EQ(object, eyes.mpThirdValue);

    void* const block = own->New();
    ASSERT_NE(block, nullptr);
    own->Destroy(block);
    own->mpObjectOperations->mpCopyConstruct(block, eyes.mpThirdValue);
    auto* const copy = static_cast<Procedural_Eyes_Value*>(block);
    EXPECT_FALSE(copy->mbRamped);
    EXPECT_EQ(copy->mpOwner, &eyes);
    own->Delete(block);
}

// Played through the keeper's animation manager, the values name the head
// joint from the preference and turn it toward the camera in the mix;
// without the preference they drive no joint.
TEST_F(Eyes, PlayedOnTheKeeperTheHeadTurnsTowardTheCamera) {
    const struct {
        const char* what;
        bool bPreference;
        float yaw;
        float pitch;
    } cases[] = {
        {"named by the preference", true, 0.4f, 0.1f},
        {"no preference", false, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.bPreference)
            GetPreferences()->RemoveKey(Symbol(ProceduralEyes::kHostNodeKey));
        PlaceCamera(LookDirection(0.4f, 0.1f));
        ProceduralEyes eyes;
        AnimationManager* const manager = AnimationManager::GetOrCreate(*mpKeeper);
        ASSERT_NE(manager, nullptr);
        const Transform& head = mpSkeleton->FindNodeEntry(Symbol("head"))->mCurrentTransform;
        const Quaternion before = head.mRot;
        manager->ApplyAnimation(Playing(), &eyes, AnimationManager::kPartsAll);
        FrameTimer::AdvanceFrameCounter();
        manager->Update(AnimationManager::kPartSkeleton);
        if (c.bPreference) {
            MathExpect::ExpectNear(head.mRot.Rotate(Vector3(0, 0, 1)), LookDirection(c.yaw, c.pitch), 1e-4f);
        } else {
            EXPECT_NEAR(std::abs(head.mRot.Dot(before)), 1.0f, 1e-5f) << "the head keeps its placement";
        }
        MathExpect::ExpectNear(head.mTrans, kHeadRest);
        manager->RemoveAnimation(&eyes);
    }
}

// A script plays an eyes resource through the animation functions, as any
// animation; a resource that is no animation is refused.
TEST_F(Eyes, ScriptsPlayThemAsAnimations) {
    PlaceCamera({1, 0, 0});
    const struct {
        const char* what;
        const char* resource;
        bool bPlays;
    } cases[] = {
        {"eyes", "lookout.eyes", true},
        {"a property set", Camera::kModuleSetName, false},
    };
    lua_State* const L = ScriptManager::GetLuaState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string code =
            std::string("played = PlayAnimation('keeper', Load('") + c.resource + "'), 10, true) ~= nil";
        ScriptManager::ExecuteText(String(code.c_str()));
        lua_getglobal(L, "played");
        EXPECT_EQ(lua_toboolean(L, -1) != 0, c.bPlays);
        lua_pop(L, 1);
    }
    AnimationManager* const manager = AnimationManager::GetOrCreate(*mpKeeper);
    ASSERT_NE(manager, nullptr);
    manager->Update(AnimationManager::kPartSkeleton);
    const Transform& head = mpSkeleton->FindNodeEntry(Symbol("head"))->mCurrentTransform;
    MathExpect::ExpectNear(head.mRot.Rotate(Vector3(0, 0, 1)), LookDirection(kYawLimit, 0.0f), 1e-4f);
}

} // namespace
