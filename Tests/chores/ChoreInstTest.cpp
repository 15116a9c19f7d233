// Chore instances: an agent instance mixes what the resources started on it
// hand over, one mixer per value name and type, under each resource's
// controller; applied to its agent, the mix reaches the agent's joints. The
// instance lives as object data of its chore's controller.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"

#include "ChoresAgentFixture.h"
#include "../support/RecordingEventLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

class ChoreInstances : public ChoresPoseFixture {
protected:
    void SetUp() override {
        ChoresPoseFixture::SetUp();
    }
    void TearDown() override {
        // The chore's controller goes, and its instance with it, before the agents.
        if (mpChoreController)
            mpChoreController->Kill();
        mpChoreController = nullptr;
        PlaybackController::DestroyUnreferenced();
        ChoresPoseFixture::TearDown();
    }

    // An agent with a two-joint skeleton: root, then the arm.
    Agent& MakeArmedAgent(const char* name) {
        Agent& agent = MakeAgent(name);
        mpSkeletonInstance = Skeleton::CreateInstance(
            &agent, *agent.GetNode(),
            HoldSkeleton((std::string(name) + ".skl").c_str(),
                         {{Symbol("root"), -1, Transform()},
                          {Symbol("arm"), 0, Transform(Quaternion(), {0.4f, 1.3f, 0})}}));
        EXPECT_NE(mpSkeletonInstance, nullptr);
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

    SkeletonInstance* mpSkeletonInstance = nullptr;
};

// Applied before or after the resource starts, the resource's bone track
// turns the arm once the manager updates; the resource's stop takes it out
// of the mix (the arm keeps where it was).
TEST_F(ChoreInstances, AResourceStartedOnAnAgentInstanceReachesTheAgentsMix) {
    for (const bool bApplyFirst : {true, false}) {
        SCOPED_TRACE(bApplyFirst ? "applied before the start" : "applied after the start");
        Agent& agent = MakeArmedAgent(bApplyFirst ? "waver" : "pointer");
        ChoreInst* const inst = PlayChore(bApplyFirst ? "wave.chore" : "point.chore", {agent.GetName().c_str()});
        ChoreAgentInst* const agentInst = inst->AddAgentInst(&agent, 0, nullptr);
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
        manager->Update(AnimationManager::kPartSkeleton);
        EXPECT_NEAR(ArmTurn(), float(M_PI) / 2, 1e-4f);

        resourceController->StopAndFinish();
        EXPECT_EQ(mixer->GetMixer()->GetValueCount(), 0u) << "a stopped resource leaves the mixer";
        FrameTimer::AdvanceFrameCounter();
        manager->Update(AnimationManager::kPartSkeleton);
        EXPECT_NEAR(ArmTurn(), float(M_PI) / 2, 1e-4f) << "the arm keeps its last pose";
        mpChoreController->Kill();
        manager->Update(AnimationManager::kPartSkeleton);
    }
}

// Values of one name and type from two resources share one mixer; a bone
// value handed on directly gets a transform mixer of its own name and kind;
// control values and values of kind 7 are refused.
TEST_F(ChoreInstances, ValuesOfOneNameAndTypeShareAMixer) {
    Agent& agent = MakeArmedAgent("keeper");
    ChoreInst* const inst = PlayChore("keep.chore", {"keeper"});
    ChoreAgentInst* const agentInst = inst->AddAgentInst(&agent, 0, nullptr);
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
    AnimationManager::Find(&agent)->Update(AnimationManager::kPartSkeleton);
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
    EXPECT_EQ(inst->AddAgentInst(&agent, 2, nullptr), nullptr) << "no chore agent there";
    Map<String, String> remap;
    remap[String("thief")] = String("other");
    ChoreAgentInst* const agentInst = inst->AddAgentInst(&agent, 0, &remap);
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
        EXPECT_EQ(inst->RemapAgentName(String(c.name), true), String(c.expected)) << c.name;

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
    ChoreAgentInst* const agentInst = inst->AddAgentInst(&agent, 0, nullptr);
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
    AnimationManager::Find(&agent)->Update(AnimationManager::kPartSkeleton);
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), before - 1);
    EXPECT_EQ(ChoreInst::GetPlaying().GetCount(), playing - 1) << "left once, not again when deleted";
}

// A chore instanced on a controller: the controller takes the priority and
// the chore's length and holds the instance; the chore agents whose agents
// exist play on them at once. Without a chore or a controller nothing is
// made.
// The text values of the events the log was handed.
std::vector<std::pair<Symbol, Symbol>> TextValues(const EventLogTest::RecordingEventLog& log) {
    std::vector<std::pair<Symbol, Symbol>> values;
    for (const EventLogTest::Event& event : log.Events()) {
        for (const EventLogTest::Value& value : event.mValues) {
            if (value.mValue.mType == EventValue::eType_Symbol)
                values.emplace_back(value.mKey, value.mValue.GetSymbol());
        }
    }
    return values;
}

TEST_F(ChoreInstances, CreateInstancePlaysTheChoreOnItsAgentsUnderTheController) {
    Agent& agent = MakeArmedAgent("dancer");
    auto raise = std::make_shared<Animation>();
    raise->AddAnimatedValue(ArmTrack(TurnAboutZ(float(M_PI) / 2)));
    const Handle<Chore> dance = HoldChore("dance.chore", {"dancer", "absent"}, 2.5f, raise);
    dance->mName = "dance";
    dance->mFlags.mFlags |= Chore::eFlag_EndPause;
    EventLogTest::RecordingEventLog events;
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
        EXPECT_EQ(TextValues(events), bMade ? logged : decltype(logged)());
        EXPECT_EQ(events.Events().size(), bMade ? 1u : 0u);
        events.Clear();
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
        EXPECT_EQ(controller->GetName(), Symbol("dance"));
        EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagEndPause, 0u);
        ASSERT_EQ(inst->GetAgentInstCount(), 1u) << "the absent agent gets none";
        EXPECT_EQ(inst->GetAgentInst(0)->GetAgent(), &agent);
        AnimationManager* const manager = AnimationManager::Find(&agent);
        ASSERT_NE(manager, nullptr) << "applied to the agent";
        manager->Update(AnimationManager::kPartSkeleton);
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

// ---- Binding, resources and control keys ---------------------------------------------

// A chore played on a scene: "dancer", the audio interfaces of the scene and
// its own agent live; resources are animations held under their names.
class ChorePlaying : public ChoreInstances {
protected:
    void SetUp() override {
        ChoreInstances::SetUp();
        SceneTest::SceneLayout layout;
        layout.mName = "harbour.scene";
        layout.mAgents = {{"audio_music_interface_harbour", {}, {}, {}, {}}, {"rider", {}, {}, {}, {}}};
        mScene = MakeScene(layout);
        ASSERT_NE(mScene.Get(), nullptr);
        mScene->Open();
        Agent::ProcessPendingAgents();
        PropertySet::ProcessPendingCallbacks();
        MakeArmedAgent("dancer");
    }
    void TearDown() override {
        if (mpChoreController)
            mpChoreController->Kill();
        mpChoreController = nullptr;
        PlaybackController::DestroyUnreferenced();
        Scene::CloseAll();
        PropertySet::ProcessPendingCallbacks();
        mScene.Clear();
        ChoreInstances::TearDown();
    }

    // An animation held under the name, turning the arm by `radians`.
    static HandleBase HoldAnimation(const char* name, float radians) {
        auto* const animation = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
        animation->mLength = 4.0f;
        animation->AddAnimatedValue(ArmTrack(TurnAboutZ(radians)));
        Handle<Animation> handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(name)),
                                                   animation, GetMetaClassDescription<Animation>());
        handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return handle;
    }

    // A resource of the chore agent playing the animation, 4 seconds long,
    // with only the control keys given (name, then (time, value) keys).
    struct ControlKeys {
        const char* name;
        std::vector<std::pair<float, float>> keys;
    };
    static ChoreResource& AddResource(Chore& chore, int32_t agent, const char* animation,
                                      const std::vector<ControlKeys>& controls = {}) {
        const int32_t index = chore.AddResource(Symbol(animation), nullptr, 0);
        ChoreResource& resource = *chore.GetResource(index);
        resource.GetControlAnimation().ClearValues();
        resource.mhObject = HoldAnimation(animation, float(M_PI) / 2);
        resource.mResLength = 4.0f;
        for (const ControlKeys& control : controls) {
            KeyframedValue<float>* const value = resource.AddControlValue(Symbol(control.name), 0);
            for (const auto& [time, key] : control.keys)
                value->AddSample(time, key, eTangentKnot);
        }
        chore.GetAgent(agent)->AddResource(index);
        return resource;
    }


    // The resource controllers under the chore's controller, oldest first.
    std::vector<PlaybackController*> ResourceControllers() const {
        std::vector<PlaybackController*> out;
        for (PlaybackController* c = mpChoreController->GetFirstChild(); c; c = c->GetNextSibling())
            out.insert(out.begin(), c);
        return out;
    }

    Handle<Scene> mScene;
};

// Which agent each chore agent binds to, by its name and the remap.
TEST_F(ChorePlaying, ChoreAgentsBindByNameRemapAndScene) {
    const struct Case {
        const char* label;
        const char* choreAgent;
        std::vector<std::pair<const char*, const char*>> remap;
        bool bBindMissing;
        const char* bound;   // null: no instance; "": an instance without agent
    } cases[] = {
        {"by name", "dancer", {}, false, "dancer"},
        {"remapped", "lead", {{"lead", "dancer"}}, false, "dancer"},
        {"skipped even when binding the missing", "dancer", {{"dancer", "__skip"}}, true, nullptr},
        {"missing", "ghost", {}, false, nullptr},
        {"missing, bound anyway", "ghost", {}, true, ""},
        {"the scene's own agent", "stage.scene", {}, false, "harbour.scene"},
        {"the scene's music interface", "audio_music_interface_", {}, false, "audio_music_interface_harbour"},
        {"another audio interface is absent", "audio_sfx_interface_x", {}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Handle<Chore> chore = HoldChore((std::string(c.label) + ".chore").c_str(), {c.choreAgent});
        AddResource(*chore, 0, (std::string(c.label) + ".anm").c_str());
        Map<String, String> remap;
        for (const auto& [from, to] : c.remap)
            remap[String(from)] = String(to);
        ChoreInst* const inst = Play(chore, &remap, c.bBindMissing);
        ASSERT_NE(inst, nullptr);
        if (!c.bound) {
            EXPECT_EQ(inst->GetAgentInstCount(), 0u);
            mpChoreController->Kill();
            continue;
        }
        ASSERT_EQ(inst->GetAgentInstCount(), 1u);
        const Agent* const agent = inst->GetAgentInst(0)->GetAgent();
        EXPECT_EQ(agent ? agent->GetName() : String(), String(c.bound));
        EXPECT_EQ(inst->FindAgentInstByName(Symbol(c.choreAgent)), inst->GetAgentInst(0));
        mpChoreController->Kill();
    }
}

// Of two remap entries naming one target, the one with the greater key
// stays in the instance's names; a second binding pass adds the resources
// to the agent instance it has.
TEST_F(ChorePlaying, RemapsToOneTargetAndASecondBindingPass) {
    const Handle<Chore> chore = HoldChore("pair.chore", {"lead"});
    AddResource(*chore, 0, "wave.anm");
    Map<String, String> remap;
    remap[String("lead")] = String("dancer");
    remap[String("second")] = String("dancer");
    ChoreInst* const inst = Play(chore, &remap);
    ASSERT_EQ(inst->GetAgentInstCount(), 1u);
    EXPECT_EQ(inst->RemapAgentName(String("second"), false), String("dancer"));
    EXPECT_EQ(inst->RemapAgentName(String("lead"), false), String("dancer"));
    Value* const pose = inst->GetAgentInst(0)->GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->GetMixer()->GetValueCount(), 1u);

    inst->CreateAgentInstances(&remap, false);
    EXPECT_EQ(inst->GetAgentInstCount(), 1u) << "the agent instance is reused";
    EXPECT_EQ(pose->GetMixer()->GetValueCount(), 2u) << "its resources were added again";
    EXPECT_EQ(ResourceControllers().size(), 2u);
}

// Each resource plays under a held child of the chore's controller, set
// every frame from its control keys; the resource's flags reach its
// controller and its values' names.
TEST_F(ChorePlaying, ControlKeysDriveEachResourcesController) {
    const Handle<Chore> chore = HoldChore("steps.chore", {"dancer"}, 2.0f);
    AddResource(*chore, 0, "swept.anm", {{"time", {{0.0f, 0.0f}, {2.0f, 1.0f}}}});
    AddResource(*chore, 0, "synced.anm", {{"additive", {{0.0f, 0.25f}}}, {"contribution", {{0.0f, 0.5f}}}});
    ChoreResource& moved = AddResource(*chore, 0, "moved.anm");
    moved.mFlags.mFlags |= ChoreResource::eFlag_RelativeNode | ChoreResource::eFlag_Mirrored;
    auto absolute = std::make_unique<KeyframedValue<Transform>>(Symbol("absoluteNode"));
    absolute->SetKind(Value::eKindNodeTransform);
    absolute->AddSample(0.0f, Transform(), eTangentKnot);
    static_cast<Animation*>(moved.mhObject.GetHandleObjectPointer())->AddAnimatedValue(std::move(absolute));
    ChoreResource& disabled = AddResource(*chore, 0, "disabled.anm");
    disabled.mbEnabled = false;
    chore->GetAgent(0)->mResources.PushBack(57);   // names no resource

    ChoreInst* const inst = Play(chore);
    ASSERT_EQ(inst->GetAgentInstCount(), 1u);
    const std::vector<PlaybackController*> resources = ResourceControllers();
    ASSERT_EQ(resources.size(), 3u) << "one per enabled resource; the bad index is passed over";
    for (PlaybackController* resource : resources) {
        EXPECT_NE(resource->GetFlags() & PlaybackController::kFlagHeld, 0u);
        EXPECT_FLOAT_EQ(resource->GetLength(), 4.0f);
    }
    EXPECT_EQ(resources[0]->GetFlags() & PlaybackController::kFlagTimeSynced, 0u) << "timed by its keys";
    EXPECT_NE(resources[1]->GetFlags() & PlaybackController::kFlagTimeSynced, 0u) << "in step with the chore";
    EXPECT_TRUE(resources[2]->IsMirrored());
    EXPECT_NE(resources[2]->GetFlags() & PlaybackController::kFlagAbsoluteNodeDelta, 0u);
    Animation& mixed = inst->GetAgentInst(0)->GetAnimation();
    EXPECT_NE(mixed.FindAnimatedValue(Symbol("relativeNode"), GetMetaClassDescription<Transform>()), nullptr);
    EXPECT_EQ(mixed.FindAnimatedValue(Symbol("absoluteNode"), GetMetaClassDescription<Transform>()), nullptr);

    // The frames: the chore advances, then the control pass.
    const struct {
        float step;
        float sweptTime;
    } frames[] = {{0.5f, 1.0f}, {0.5f, 2.0f}, {1.0f, 4.0f}};
    PlaybackController::UpdateAll(0.5f, 0.5f);   // the first step after Play is skipped
    for (const auto& frame : frames) {
        PlaybackController::UpdateAll(frame.step, frame.step);
        ChoreInst::UpdateAll();
        EXPECT_FLOAT_EQ(resources[0]->GetTime(), frame.sweptTime) << "chore at " << mpChoreController->GetTime();
    }
    EXPECT_FLOAT_EQ(resources[1]->GetAdditiveMix(), 0.75f);
    EXPECT_FLOAT_EQ(resources[1]->GetContribution(), 0.5f);
    EXPECT_TRUE(inst->GetAgentInst(0)->OwnsController(resources[1]));
    EXPECT_TRUE(ChoreInst::IsChorePlaying(Symbol(chore->mName)));

    // A paused chore's keys are not read.
    mpChoreController->Stop();
    resources[0]->SetTime(0.0f);
    ChoreInst::UpdateAll();
    EXPECT_FLOAT_EQ(resources[0]->GetTime(), 0.0f);
}

// Control keys of no number (a file's) take the path of 0: the time stays
// at the start, the resource adds nothing on top and weighs nothing.
TEST_F(ChorePlaying, ControlKeysOfNoNumberReadAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Handle<Chore> chore = HoldChore("blank.chore", {"dancer"}, 2.0f);
    AddResource(*chore, 0, "timed.anm", {{"time", {{0.0f, nan}}}});
    AddResource(*chore, 0, "mixed.anm", {{"additive", {{0.0f, nan}}}, {"contribution", {{0.0f, nan}}}});
    ChoreInst* const inst = Play(chore);
    ASSERT_EQ(inst->GetAgentInstCount(), 1u);
    const std::vector<PlaybackController*> resources = ResourceControllers();
    ASSERT_EQ(resources.size(), 2u);
    PlaybackController::UpdateAll(0.5f, 0.5f);
    PlaybackController::UpdateAll(0.5f, 0.5f);
    ChoreInst::UpdateAll();
    EXPECT_EQ(resources[0]->GetTime(), 0.0f);
    EXPECT_EQ(resources[1]->GetAdditiveMix(), 1.0f);
    EXPECT_EQ(resources[1]->GetContribution(), 0.0f);
}

// A resource played in step with the chore poses the agent as the chore's
// clock runs.
TEST_F(ChorePlaying, AResourcePosesTheAgentAsTheChorePlays) {
    const Handle<Chore> chore = HoldChore("pose.chore", {"dancer"}, 4.0f);
    AddResource(*chore, 0, "pose.anm");
    Play(chore);
    AnimationManager* const manager = AnimationManager::Find(Agent::FindAgent(Symbol("dancer")).Get());
    ASSERT_NE(manager, nullptr);
    PlaybackController::UpdateAll(0.5f, 0.5f);
    PlaybackController::UpdateAll(0.5f, 0.5f);
    ChoreInst::UpdateAll();
    manager->Update(AnimationManager::kPartSkeleton);
    EXPECT_NEAR(ArmTurn(), float(M_PI) / 2, 1e-4f);
}

// A resource bound as a content writer binds it gets the default "time" and
// "contribution" curves, without keys: it plays in step with the chore at
// its own full weight, not held at its start with none.
TEST_F(ChorePlaying, AResourceWithKeylessControlCurvesPlaysInStepAtFullWeight) {
    const Handle<Chore> chore = HoldChore("bound.chore", {"dancer"}, 4.0f);
    const HandleBase animation = HoldAnimation("bound.anm", float(M_PI) / 2);
    const int32_t index = chore->AddResource(Symbol("bound.anm"), GetMetaClassDescription<Animation>(), 0);
    ChoreResource& resource = *chore->GetResource(index);
    ASSERT_EQ(resource.mhObject.GetHandleObjectPointer(), animation.GetHandleObjectPointer());
    chore->GetAgent(0)->AddResource(index);
    for (const char* name : {"time", "contribution"}) {
        const AnimationValueInterfaceBase* const curve =
            resource.FindAnimatedValue(Symbol(name), GetMetaClassDescription<float>());
        ASSERT_NE(curve, nullptr) << name;
        EXPECT_TRUE(curve->IsEmpty()) << name;
    }
    Play(chore);
    const std::vector<PlaybackController*> resources = ResourceControllers();
    ASSERT_EQ(resources.size(), 1u);
    AnimationManager* const manager = AnimationManager::Find(Agent::FindAgent(Symbol("dancer")).Get());
    ASSERT_NE(manager, nullptr);
    PlaybackController::UpdateAll(0.5f, 0.5f);   // the first step after Play is skipped
    for (int frame = 0; frame < 3; ++frame) {
        PlaybackController::UpdateAll(0.5f, 0.5f);
        ChoreInst::UpdateAll();
    }
    EXPECT_FLOAT_EQ(mpChoreController->GetTime(), 1.5f);
    EXPECT_FLOAT_EQ(resources[0]->GetSynchronisedTime(), 1.5f);
    EXPECT_FLOAT_EQ(resources[0]->GetTime(), 1.5f) << "held, its time is the chore's";
    EXPECT_FLOAT_EQ(resources[0]->GetEffectiveContribution(), 1.0f);
    manager->Update(AnimationManager::kPartSkeleton);
    EXPECT_NEAR(ArmTurn(), float(M_PI) / 2, 1e-4f);
}

// A path a resource walks follows the chore's clock, not the resource's
// (here the resource runs at half the chore's pace), until the chore stops.
// A resource that blocks paths itself, a value of another name or of
// another kind keeps the time it is given.
TEST_F(ChorePlaying, APathWalkedInAChoreFollowsTheChoresClock) {
    Agent& rider = *Agent::FindAgent(Symbol("rider"));
    Mover::GetOrCreate(rider);
    const struct Case {
        const char* what;
        const char* name;
        uint32_t kind;
        uint32_t resourceFlags;
        bool bFollowsChore;
    } cases[] = {
        {"a path", "pathDistanceNode", Value::eKindNodeTransform, 0, true},
        {"a path of a path-blocking resource", "pathDistanceNode", Value::eKindNodeTransform,
         ChoreResource::eFlag_PathBlocking, false},
        {"another name", "walkNode", Value::eKindNodeTransform, 0, false},
        {"another kind", "pathDistanceNode", Value::eKindNone, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Handle<Chore> chore = HoldChore((std::string(c.what) + ".chore").c_str(), {"dancer"}, 4.0f);
        ChoreResource& resource =
            AddResource(*chore, 0, (std::string(c.what) + ".anm").c_str(), {{"time", {{0.0f, 0.0f}, {4.0f, 0.5f}}}});
        resource.mFlags.mFlags |= c.resourceFlags;
        auto path = std::make_unique<CompressedPathBlockingValue>();
        path->SetName(Symbol(c.name));
        path->SetKind(c.kind);
        path->mAgentName = Symbol("rider");
        path->AddSample(0.0f, Transform(Quaternion::Identity, {0.0f, 0.0f, 0.0f}), eTangentKnot);
        path->AddSample(10.0f, Transform(Quaternion::Identity, {10.0f, 0.0f, 0.0f}), eTangentKnot);
        CompressedPathBlockingValue& walked = *path;
        static_cast<Animation*>(resource.mhObject.GetHandleObjectPointer())->AddAnimatedValue(std::move(path));

        Play(chore);
        const std::vector<PlaybackController*> resources = ResourceControllers();
        ASSERT_EQ(resources.size(), 1u);
        PlaybackController::UpdateAll(0.5f, 0.5f);   // the first step after Play is skipped
        for (int frame = 0; frame < 2; ++frame) {
            PlaybackController::UpdateAll(1.0f, 1.0f);
            ChoreInst::UpdateAll();
        }
        ASSERT_FLOAT_EQ(mpChoreController->GetTime(), 2.0f);
        ASSERT_FLOAT_EQ(resources[0]->GetTime(), 1.0f);
        ComputedValue<Transform> out;
        const float full = 1.0f;
        walked.ComputeValue(&out, resources[0], resources[0]->GetTime(), &full);
        EXPECT_NEAR(out.mValue.mTrans.x, c.bFollowsChore ? 2.0f : 1.0f, 1e-4f);
        EXPECT_EQ(walked.GetBoundController(), c.bFollowsChore ? resources[0] : nullptr);

        mpChoreController->Kill();
        EXPECT_EQ(walked.GetBoundController(), nullptr) << "let go when the chore stops";
        walked.ComputeValue(&out, nullptr, 3.0f, &full);
        EXPECT_NEAR(out.mValue.mTrans.x, 3.0f, 1e-4f) << "the time it is given again";
    }
}

// A path's focus names a node of the focus agent: one of its skeleton's
// extra nodes first, else a bone, else the agent's own node.
TEST_F(ChorePlaying, APathsFocusFindsExtraNodesAndBones) {
    Agent& rider = *Agent::FindAgent(Symbol("rider"));
    rider.GetNode()->SetWorldPosition({0.0f, 0.0f, 10.0f});
    SkeletonInstance* const rig = Skeleton::CreateInstance(
        &rider, *rider.GetNode(),
        HoldSkeleton("rider.skl", {{Symbol("root"), -1, Transform()},
                                   {Symbol("hand"), 0, Transform(Quaternion(), {0.0f, 10.0f, 0.0f})}}));
    ASSERT_NE(rig, nullptr);
    SkeletonExtraNode* const perch = rig->FindOrAddExtraNode(Symbol("perch"), true);
    ASSERT_NE(perch, nullptr);
    perch->mNode.SetLocalPosition({-10.0f, 0.0f, 0.0f});
    Node& hand = rig->FindNodeEntry(Symbol("hand"))->mNode;
    const Vector3 handAt = hand.GetGlobalTransform().mTrans;
    ASSERT_GT((handAt - rider.GetNode()->GetGlobalTransform().mTrans).LengthSquared(), 1.0f)
        << "the bone must stand apart from the agent's node";

    const struct Case {
        const char* node;
        Vector3 target;
    } cases[] = {
        {"perch", {-10.0f, 0.0f, 0.0f}},
        {"hand", handAt},
        {"tail", {0.0f, 0.0f, 10.0f}},
        {"", {0.0f, 0.0f, 10.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        CompressedPathBlockingValue::CompressedPathInfoKey key;
        key.mFocusAgentName = Symbol("rider");
        key.mFocusAgentBoneName = c.node[0] ? Symbol(c.node) : Symbol();
        const Quaternion look = CompressedPathBlockingValue::GetKeyOrientation(key, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
        Vector3 expected = c.target;
        expected.Normalize();
        const Vector3 forward = look.Rotate({0.0f, 0.0f, 1.0f});
        EXPECT_NEAR(forward.x, expected.x, 1e-4f);
        EXPECT_NEAR(forward.y, expected.y, 1e-4f);
        EXPECT_NEAR(forward.z, expected.z, 1e-4f);
    }
}

// A mixer's one entry, active or not.
const AnimationMixerValueInfo* OnlyEntry(const AnimationMixerBase& mixer) {
    const AnimationMixerValueInfo* const active = mixer.GetActiveList().mpHead;
    return active ? active : mixer.GetInactiveList().mpHead;
}

// With resource groups, a bone mixes by its membership weight; a bone of no
// included group, or a node the skeleton lacks, is refused.
TEST_F(ChorePlaying, ResourceGroupsMaskTheBones) {
    Skeleton* const skeleton = mpSkeletonInstance->GetSkeleton().Get();
    ASSERT_NE(skeleton, nullptr);
    Skeleton::Entry root, arm;
    arm.mResourceGroupMembership[String("body")] = 0.5f;
    skeleton->mEntries.PushBack(root);
    skeleton->mEntries.PushBack(arm);
    const Handle<Chore> chore = HoldChore("groups.chore", {"dancer"});
    ChoreInst* const inst = Play(chore);
    ASSERT_EQ(inst->GetAgentInstCount(), 1u);
    ChoreAgentInst& agentInst = *inst->GetAgentInst(0);
    ChoreResource resource;
    resource.mResourceGroupInclude[String("body")] = 1.0f;
    AnimationInstancing record;
    record.mpTarget = &agentInst;
    record.mpResource = &resource;
    record.mpController = mpChoreController.Get();

    const struct Case {
        const char* bone;
        bool bTaken;
        float mask;
    } cases[] = {
        {"arm", true, 0.5f},
        {"root", false, 0.0f},
        {"tail", false, 0.0f},
    };
    std::vector<std::unique_ptr<KeyframedValue<Transform>>> values;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bone);
        values.push_back(std::make_unique<KeyframedValue<Transform>>(Symbol(c.bone)));
        values.back()->SetKind(Value::eKindSkeletonBone);
        ASSERT_EQ(agentInst.AddAnimatedValue(record, *values.back()), c.bTaken);
        if (!c.bTaken)
            continue;
        AnimationMixerBase* const mixer =
            agentInst.GetAnimation().FindAnimatedValue(Symbol(c.bone), nullptr)->GetMixer();
        const AnimationMixerValueInfo* const entry = OnlyEntry(*mixer);
        ASSERT_NE(entry, nullptr);
        EXPECT_FLOAT_EQ(entry->GetScale(), c.mask);
    }

    // A whole pose: one weight per bone, the bones of no group at 0.
    std::unique_ptr<Value> compound = agentInst.NewSkeletonPoseCompound();
    compound->SetName(Symbol("SkeletonPose"));
    compound->SetKind(Value::eKindSkeletonPose);
    compound->SetFlagBits(Value::kFlagRuntime);
    ASSERT_TRUE(agentInst.AddAnimatedValue(record, *compound));
    compound.release();   // the mixer's entry owns it now
    const AnimationMixerValueInfo* const entry =
        OnlyEntry(*agentInst.GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr)->GetMixer());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->mpContribution, nullptr);
    EXPECT_FLOAT_EQ(entry->mpContribution[0], 0.0f);
    EXPECT_FLOAT_EQ(entry->mpContribution[1], 0.5f);
    mpChoreController->Kill();
}

// A whole pose's mask from the skeleton's resource-group table is the one
// the entries' memberships give: per bone, the included groups' weights
// times the bone's, clamped to [0, 1].
TEST_F(ChorePlaying, APoseMaskFromTheGroupTableEqualsTheMembershipMask) {
    Skeleton* const skeleton = mpSkeletonInstance->GetSkeleton().Get();
    ASSERT_NE(skeleton, nullptr);
    Skeleton::Entry root, arm;
    root.mResourceGroupMembership[String("body")] = 0.25f;
    root.mResourceGroupMembership[String("head")] = 1.0f;
    root.mResourceGroupMembership[String("tail")] = 1.0f;
    arm.mResourceGroupMembership[String("body")] = 0.5f;
    arm.mResourceGroupMembership[String("head")] = 2.0f;
    skeleton->mEntries.PushBack(root);
    skeleton->mEntries.PushBack(arm);
    ChoreResource resource;
    resource.mResourceGroupInclude[String("body")] = 1.0f;
    resource.mResourceGroupInclude[String("head")] = 0.5f;

    // The mask one chore's agent instance gives a pose compound.
    const auto maskOf = [&](const char* choreName) {
        ChoreInst* const inst = Play(HoldChore(choreName, {"dancer"}));
        EXPECT_EQ(inst->GetAgentInstCount(), 1u);
        ChoreAgentInst& agentInst = *inst->GetAgentInst(0);
        AnimationInstancing record;
        record.mpTarget = &agentInst;
        record.mpResource = &resource;
        record.mpController = mpChoreController.Get();
        std::unique_ptr<Value> compound = agentInst.NewSkeletonPoseCompound();
        compound->SetName(Symbol("SkeletonPose"));
        compound->SetKind(Value::eKindSkeletonPose);
        compound->SetFlagBits(Value::kFlagRuntime);
        std::vector<float> mask;
        if (!agentInst.AddAnimatedValue(record, *compound))
            return mask;
        compound.release();   // the mixer's entry owns it now
        const AnimationMixerValueInfo* const entry =
            OnlyEntry(*agentInst.GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr)->GetMixer());
        if (entry && entry->mpContribution)
            mask.assign(entry->mpContribution, entry->mpContribution + 2);
        mpChoreController->Kill();
        return mask;
    };
    const std::vector<float> byMembership = maskOf("members.chore");
    EXPECT_EQ(byMembership, (std::vector<float>{0.75f, 1.0f}));
    skeleton->BuildResourceGroupTable();
    ASSERT_FALSE(skeleton->GetResourceGroupTable().empty());
    // The table is what is read once there is one.
    skeleton->mEntries[0].mResourceGroupMembership.clear();
    skeleton->mEntries[1].mResourceGroupMembership.clear();
    EXPECT_EQ(maskOf("table.chore"), byMembership);
}

// "nothing" as the attachment target detaches the agent where it stands
// when the chore starts, in any letter case.
TEST_F(ChorePlaying, AttachingToNothingDetaches) {
    const Ptr<Agent> rider = Agent::FindAgent(Symbol("rider"));
    ASSERT_TRUE(rider);
    PropertySet* const runtime = rider->GetRuntimeProperties();
    ASSERT_NE(runtime, nullptr);
    runtime->SetKeyValue(Symbol("Scene: Location Info"), LocationInfo(String("dancer"), Symbol(), Transform()));
    const Handle<Chore> chore = HoldChore("drop.chore", {"rider"});
    chore->GetAgent(0)->mAttachment.mbDoAttach = true;
    chore->GetAgent(0)->mAttachment.mAttachTo = "NoThing";
    Play(chore);
    LocationInfo location;
    ASSERT_TRUE(GetKeyLocationInfo(*runtime, Symbol("Scene: Location Info"), location, true));
    EXPECT_EQ(location.mAttachmentAgent, String());
}

// A chore played on its scene's own agent pushes a camera layer until it stops.
TEST_F(ChorePlaying, TheScenesOwnAgentGetsACameraLayerWhileTheChorePlays) {
    const uint32_t layers = mScene->GetCameraLayers().GetCount();
    const Handle<Chore> chore = HoldChore("pan.chore", {"harbour.scene"});
    chore->mRenderDelay = 3;
    Play(chore);
    EXPECT_EQ(mScene->GetCameraLayers().GetCount(), layers + 1);
    Renderer::ClearRenderDelay();
    mpChoreController->Kill();
    EXPECT_EQ(mScene->GetCameraLayers().GetCount(), layers);
    EXPECT_EQ(Renderer::GetRenderDelay(), 3) << "the chore's render delay";
}

// An instance destroyed inside the controller pass (its controller freed
// there) asks the running pass to scan again rather than nesting one, and
// leaves the playing list once.
TEST_F(ChorePlaying, AnInstanceDestroyedInsideTheControllerPassIsClean) {
    const Handle<Chore> chore = HoldChore("brief.chore", {"dancer"}, 0.5f);
    AddResource(*chore, 0, "wave.anm");
    const uint32_t controllers = PlaybackController::GetCount();
    const uint32_t playing = ChoreInst::GetPlaying().GetCount();
    Play(chore);
    EXPECT_EQ(ChoreInst::GetPlaying().GetCount(), playing + 1);
    mpChoreController = nullptr;   // only the instance holds it now
    for (int frame = 0; frame < 4; ++frame) {
        PlaybackController::UpdateAll(0.5f, 0.5f);
        ChoreInst::UpdateAll();
    }
    EXPECT_EQ(ChoreInst::GetPlaying().GetCount(), playing);
    EXPECT_EQ(PlaybackController::GetCount(), controllers) << "the chore's and its resources' controllers are gone";
}

} // namespace
