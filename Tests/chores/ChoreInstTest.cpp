// Chore instances: an agent instance mixes what the resources started on it
// hand over, one mixer per value name and type, under each resource's
// controller; applied to its agent, the mix reaches the agent's joints. The
// instance lives as object data of its chore's controller.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/playback/PlaybackController.h"

#include "ChoresAgentFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Value = AnimationValueInterfaceBase;

Quaternion TurnAboutZ(float radians) { return Quaternion(0.0f, 0.0f, std::sin(radians / 2), std::cos(radians / 2)); }

// A bone track of the arm holding one rotation.
std::unique_ptr<KeyframedValue<Transform>> ArmTrack(const Quaternion& rotation) {
    auto track = std::make_unique<KeyframedValue<Transform>>(Symbol("arm"));
    track->SetKind(Value::eKindSkeletonBone);
    track->SetFlagBits(Value::kFlagNoCollectName);
    track->AddSample(0.0f, Transform(rotation, Vector3(0.4f, 1.3f, 0.0f)), eTangentKnot);
    return track;
}

class ChoreInstances : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        // Mixers are made through their value types' operation 7.
        InstallAnimationMixerOperations();
        InstallAnimationMixerCreation<SkeletonPose>();
        mbOwnHeap = !ThreadTempHeap::HasBlock();
        if (mbOwnHeap)
            ThreadTempHeap::Create(1 << 16);
    }
    void TearDown() override {
        // The chore's controller goes, and its instance with it, before the agents.
        if (mpChoreController)
            mpChoreController->Kill();
        mpChoreController = nullptr;
        PlaybackController::DestroyUnreferenced();
        if (mbOwnHeap)
            ThreadTempHeap::Destroy();
        ChoresAgentFixture::TearDown();
    }

    // An agent with a two-joint skeleton: root, then the arm.
    Agent& MakeArmedAgent(const char* name) {
        Agent& agent = MakeAgent(name);
        mpSkeletonInstance = SkeletonInstance::GetOrCreate(agent);
        EXPECT_NE(mpSkeletonInstance, nullptr);
        if (mpSkeletonInstance)
            mpSkeletonInstance->SetSkeleton(HoldSkeleton((std::string(name) + ".skl").c_str(),
                                                         {{Symbol("root"), -1, Transform()},
                                                          {Symbol("arm"), 0, Transform(Quaternion(), {0.4f, 1.3f, 0})}}));
        return agent;
    }

    // A chore of the named agents, the first one's animation given, played
    // on a new controller that holds a new instance of it.
    ChoreInst* PlayChore(const char* name, std::initializer_list<const char*> agents,
                         std::shared_ptr<Animation> firstAnimation = nullptr) {
        const Handle<Chore> handle = HoldChore(name, agents, 1.0f, std::move(firstAnimation));
        mpChoreController = MakeController(5);
        return ChoreInst::CreateOnController(handle, *mpChoreController);
    }

    float ArmTurn() const {
        const Quaternion& rotation = mpSkeletonInstance->GetNodeData(1).mCurrentTransform.mRot;
        return 2.0f * std::atan2(rotation.z, rotation.w);
    }

    Ptr<PlaybackController> mpChoreController;
    SkeletonInstance* mpSkeletonInstance = nullptr;
    bool mbOwnHeap = false;
};

// Applied before or after the resource starts, the resource's bone track
// turns the arm once the manager updates; the resource's stop takes it out
// of the mix (the arm keeps where it was).
TEST_F(ChoreInstances, AResourceStartedOnAnAgentInstanceReachesTheAgentsMix) {
    for (const bool bApplyFirst : {true, false}) {
        SCOPED_TRACE(bApplyFirst ? "applied before the start" : "applied after the start");
        Agent& agent = MakeArmedAgent(bApplyFirst ? "waver" : "pointer");
        ChoreInst* const inst = PlayChore(bApplyFirst ? "wave.chore" : "point.chore", {agent.GetName().c_str()});
        ChoreAgentInst* const agentInst = inst->CreateAgentInst(&agent, 0, nullptr);
        ASSERT_NE(agentInst, nullptr);
        EXPECT_EQ(agentInst->GetChoreInst(), inst);
        EXPECT_EQ(agentInst->GetAgent(), &agent);
        EXPECT_EQ(agentInst->GetController(), mpChoreController.Get());
        EXPECT_EQ(AnimationManager::Find(&agent), nullptr) << "not applied by its making";

        Animation raise;
        raise.AddAnimatedValue(ArmTrack(TurnAboutZ(float(M_PI) / 2)));
        ChoreResource resource;
        Ptr<PlaybackController> resourceController = MakeController(5);
        if (bApplyFirst)
            agentInst->ApplyToAgent();
        agentInst->StartResource(resource, raise.GetObjectPointer(), raise.GetMetaClassDescription(),
                                 resourceController.Get());
        if (!bApplyFirst)
            agentInst->ApplyToAgent();
        Value* const mixer = agentInst->GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
        ASSERT_NE(mixer, nullptr) << "the bone track came as a pose compound";
        EXPECT_EQ(mixer->GetKind(), uint32_t(Value::eKindSkeletonPose));

        AnimationManager* const manager = AnimationManager::Find(&agent);
        ASSERT_NE(manager, nullptr);
        manager->Update(AnimationManager::kUpdateSkeletonPose);
        EXPECT_NEAR(ArmTurn(), float(M_PI) / 2, 1e-4f);

        resourceController->StopAndFinish();
        EXPECT_EQ(mixer->GetMixer()->GetValueCount(), 0u) << "a stopped resource leaves the mixer";
        FrameTimer::AdvanceFrameCounter();
        manager->Update(AnimationManager::kUpdateSkeletonPose);
        EXPECT_NEAR(ArmTurn(), float(M_PI) / 2, 1e-4f) << "the arm keeps its last pose";
        mpChoreController->Kill();
        manager->Update(AnimationManager::kUpdateSkeletonPose);
    }
}

// Values of one name and type from two resources share one mixer; a bone
// value handed on directly gets a transform mixer of its own name and kind;
// control values and values of kind 7 are refused.
TEST_F(ChoreInstances, ValuesOfOneNameAndTypeShareAMixer) {
    Agent& agent = MakeArmedAgent("keeper");
    ChoreInst* const inst = PlayChore("keep.chore", {"keeper"});
    ChoreAgentInst* const agentInst = inst->CreateAgentInst(&agent, 0, nullptr);
    ASSERT_NE(agentInst, nullptr);

    Animation still, raised;
    still.AddAnimatedValue(ArmTrack(Quaternion()));
    raised.AddAnimatedValue(ArmTrack(TurnAboutZ(float(M_PI) / 2)));
    ChoreResource first, second;
    Ptr<PlaybackController> firstController = MakeController(5), secondController = MakeController(5);
    agentInst->StartResource(first, still.GetObjectPointer(), still.GetMetaClassDescription(), firstController.Get());
    agentInst->StartResource(second, raised.GetObjectPointer(), raised.GetMetaClassDescription(),
                             secondController.Get());
    Animation& animation = agentInst->GetAnimation();
    ASSERT_EQ(animation.GetValueCount(), 1u);
    EXPECT_EQ(animation.GetValue(0)->GetMixer()->GetValueCount(), 2u);
    agentInst->ApplyToAgent();
    AnimationManager::Find(&agent)->Update(AnimationManager::kUpdateSkeletonPose);
    EXPECT_NEAR(ArmTurn(), float(M_PI) / 4, 1e-4f) << "halfway between the two";

    AnimationInstancing record;
    record.mpTarget = agentInst;
    record.mpResource = &first;
    record.mpController = firstController.Get();
    const struct Case {
        const char* name;
        uint32_t kind;
        bool bTaken;
    } cases[] = {
        {"private_node", Value::eKindSkeletonBone, true},
        {"time", Value::eKindNone, false},
        {"contribution", Value::eKindNone, false},
        {"additive", Value::eKindNone, false},
        {"kind seven", 7, false},
    };
    std::vector<std::unique_ptr<KeyframedValue<Transform>>> values;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        values.push_back(std::make_unique<KeyframedValue<Transform>>(Symbol(c.name)));
        values.back()->SetKind(c.kind);
        EXPECT_EQ(agentInst->AddAnimatedValue(record, *values.back()), c.bTaken);
    }
    ASSERT_EQ(animation.GetValueCount(), 2u);
    Value* const privateMixer = animation.FindAnimatedValue(Symbol("private_node"), GetMetaClassDescription<Transform>());
    ASSERT_NE(privateMixer, nullptr);
    EXPECT_EQ(privateMixer->GetKind(), uint32_t(Value::eKindSkeletonBone));
    EXPECT_NE(privateMixer->GetMixer(), nullptr);
    // The mixers let the values go before the values do.
    firstController->Kill();
    secondController->Kill();
}

// The chore agent's own animation starts on the instance it makes, under
// the chore's controller; agent names map through the instance.
TEST_F(ChoreInstances, MakingAnAgentInstanceStartsTheChoreAgentsAnimation) {
    Agent& agent = MakeArmedAgent("guard");
    auto raise = std::make_shared<Animation>();
    raise->AddAnimatedValue(ArmTrack(TurnAboutZ(float(M_PI) / 2)));
    ChoreInst* const inst = PlayChore("axis.chore", {"default", "other"}, raise);
    EXPECT_EQ(inst->CreateAgentInst(&agent, 2, nullptr), nullptr) << "no chore agent there";
    Map<String, String> remap;
    remap[String("thief")] = String("other");
    ChoreAgentInst* const agentInst = inst->CreateAgentInst(&agent, 0, &remap);
    ASSERT_NE(agentInst, nullptr);
    EXPECT_EQ(inst->GetAgentInstCount(), 1u);
    Value* const mixer = agentInst->GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->GetMixer()->GetValueCount(), 1u);
    EXPECT_EQ(AnimationManager::Find(&agent), nullptr);

    const struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"default", "guard"},
        {"other", "thief"},
        {"nobody", "nobody"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inst->MapAgentName(String(c.name), true), String(c.expected)) << c.name;

    agentInst->SetTime(0.25f, 0);
    EXPECT_FLOAT_EQ(mpChoreController->GetTime(), 0.25f);
}

// The instance holds its controller until it stops; then the controller,
// unreferenced, goes with the instance and its mixers (ASan: nothing left).
TEST_F(ChoreInstances, TheInstanceGoesWithItsStoppedController) {
    Agent& agent = MakeArmedAgent("sleeper");
    auto raise = std::make_shared<Animation>();
    raise->AddAnimatedValue(ArmTrack(TurnAboutZ(1.0f)));
    ChoreInst* const inst = PlayChore("sleep.chore", {"sleeper"}, raise);
    ChoreAgentInst* const agentInst = inst->CreateAgentInst(&agent, 0, nullptr);
    ASSERT_NE(agentInst, nullptr);
    agentInst->ApplyToAgent();
    PlaybackController* const controller = mpChoreController.Get();
    EXPECT_EQ(controller->FindChoreInst(), inst);
    const uint32_t before = PlaybackController::GetCount();
    const uint32_t playing = ChoreInst::GetPlaying().GetCount();
    EXPECT_EQ(ChoreInst::GetPlaying().GetTail(), inst);
    mpChoreController = nullptr;
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), before) << "the playing instance holds it";

    controller->Stop();
    EXPECT_EQ(inst->GetController(), controller) << "a stop that is not for good keeps it";
    controller->StopAndFinish();
    EXPECT_EQ(ChoreInst::GetPlaying().GetCount(), playing - 1) << "off the playing list";
    EXPECT_EQ(inst->GetController(), nullptr);
    EXPECT_EQ(agentInst->GetController(), nullptr);
    AnimationManager::Find(&agent)->Update(AnimationManager::kUpdateSkeletonPose);
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), before - 1);
    EXPECT_EQ(ChoreInst::GetPlaying().GetCount(), playing - 1) << "left once, not again when deleted";
}

// A chore instanced on a controller: the controller takes the priority and
// the chore's length and holds the instance; the chore agents whose agents
// exist play on them at once. Without a chore or a controller nothing is
// made.
// Keeps the string values the event log is given.
class EventRecorder : public EventLogBackend {
public:
    void BeginEvent(const char*, int) override { ++mEvents; }
    void EndEvent() override {}
    void AddStringValue(Symbol key, Symbol value, int, int) override { mValues.emplace_back(key, value); }
    void AddDoubleValue(Symbol, double, int, int) override {}
    void AddIntValue(Symbol, uint64_t, int, int) override {}

    int mEvents = 0;
    std::vector<std::pair<Symbol, Symbol>> mValues;
};

TEST_F(ChoreInstances, CreateInstancePlaysTheChoreOnItsAgentsUnderTheController) {
    Agent& agent = MakeArmedAgent("dancer");
    auto raise = std::make_shared<Animation>();
    raise->AddAnimatedValue(ArmTrack(TurnAboutZ(float(M_PI) / 2)));
    const Handle<Chore> dance = HoldChore("dance.chore", {"dancer", "absent"}, 2.5f, raise);
    dance->mName = "dance";
    dance->mFlags.mFlags |= Chore::eFlag_EndPause;
    EventRecorder events;
    const ScopedService<EventLogBackend> logging(events);
    const struct Case {
        const char* name;
        bool bChore;
        bool bController;
    } cases[] = {
        {"no chore", false, true},
        {"no controller", true, false},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ptr<PlaybackController> controller = MakeController(1);
        Chore::InstanceParams params;
        params.mpChoreInst = reinterpret_cast<ChoreInst*>(&params);   // overwritten
        params.mPriority = 7;
        params.mpController = c.bController ? controller.Get() : nullptr;
        const bool bMade = Chore::CreateInstance(c.bChore ? dance : Handle<Chore>(), params);
        EXPECT_EQ(bMade, c.bChore && c.bController);
        EXPECT_EQ(controller->FindChoreInst(), params.mpChoreInst);
        const std::vector<std::pair<Symbol, Symbol>> logged = {{Symbol("Create Chore"), Symbol("dance")}};
        EXPECT_EQ(events.mValues, bMade ? logged : decltype(logged)());
        EXPECT_EQ(events.mEvents, bMade ? 1 : 0);
        events = EventRecorder();
        if (!bMade) {
            EXPECT_EQ(params.mpChoreInst, nullptr);
            EXPECT_EQ(controller->GetPriority(), 1);
            EXPECT_EQ(AnimationManager::Find(&agent), nullptr);
            controller->Kill();
            continue;
        }
        ChoreInst* const inst = params.mpChoreInst;
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->GetController(), controller.Get());
        EXPECT_EQ(inst->GetChore(), dance.Get());
        EXPECT_EQ(controller->GetPriority(), 7);
        EXPECT_FLOAT_EQ(controller->GetLength(), 2.5f);
        EXPECT_EQ(controller->GetName(), String("dance"));
        EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagEndPause, 0u);
        ASSERT_EQ(inst->GetAgentInstCount(), 1u) << "the absent agent gets none";
        EXPECT_EQ(inst->GetAgentInst(0)->GetAgent(), &agent);
        AnimationManager* const manager = AnimationManager::Find(&agent);
        ASSERT_NE(manager, nullptr) << "applied to the agent";
        manager->Update(AnimationManager::kUpdateSkeletonPose);
        EXPECT_NEAR(ArmTurn(), float(M_PI) / 2, 1e-4f);
        controller->Kill();
    }
}

// Chore agents reach scene agents through the given remap, or the default
// one when the given remap is missing or empty.
TEST_F(ChoreInstances, CreateInstanceFindsAgentsThroughTheRemap) {
    Agent& agent = MakeArmedAgent("dancer");
    const Handle<Chore> dance = HoldChore("lead.chore", {"lead"}, 1.0f, nullptr);
    Map<String, String> toDancer, toGhost, none;
    toDancer[String("lead")] = String("dancer");
    toGhost[String("lead")] = String("ghost");
    const struct {
        const Map<String, String>* given;
        const Map<String, String>* fallback;
        bool played;
    } cases[] = {
        {nullptr, &none, false}, {nullptr, &toDancer, true}, {&none, &toDancer, true},
        {&toGhost, &toDancer, false}, {&toDancer, &none, true},
    };
    for (const auto& c : cases) {
        Chore::SetDefaultAgentRemap(*c.fallback);
        Chore::SetDefaultAgentRemap(Chore::GetDefaultAgentRemap());   // itself: unchanged
        EXPECT_EQ(Chore::GetDefaultAgentRemap().size(), c.fallback->size());
        const Ptr<PlaybackController> controller = MakeController(1);
        Chore::InstanceParams params;
        params.mpController = controller.Get();
        params.mpAgentRemap = c.given;
        ASSERT_TRUE(Chore::CreateInstance(dance, params));
        ASSERT_EQ(params.mpChoreInst->GetAgentInstCount(), c.played ? 1u : 0u);
        if (c.played)
            EXPECT_EQ(params.mpChoreInst->GetAgentInst(0)->GetAgent(), &agent);
        controller->Kill();
    }
    Chore::SetDefaultAgentRemap(Map<String, String>());
}

} // namespace
