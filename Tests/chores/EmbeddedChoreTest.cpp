// Chores played as resources of other chores, and what a chore agent
// instance does around its resources: the record each resource starts
// with, the preload pass over a bound agent's modules, the walk animator's
// reset when a chore places the agent's node, and resources added later.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreBlockingFactory.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/ClipResourceFilter.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/services/EnginePreferences.h"

#include "../scene/PreloadProbe.h"
#include "../support/ConsoleCapture.h"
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

// Records the values offered for blocking; blocks nothing, so the value is
// mixed as it is.
class BlockingRecorder final : public ChoreBlockingFactory {
public:
    std::unique_ptr<Value> CreateBlockingValue(const String&, Value& value, Value&, Value* agentNames,
                                               PlaybackController&) override {
        mOffered.push_back(&value);
        mpAgentNames = agentNames;
        return nullptr;
    }
    // Offers of a mixer: an embedded chore's mixed values.
    int MixerOffers() const {
        int count = 0;
        for (Value* value : mOffered)
            count += value->GetMixer() ? 1 : 0;
        return count;
    }

    std::vector<Value*> mOffered;
    Value* mpAgentNames = nullptr;
};

class EmbeddedChores : public ChoresPoseFixture {
protected:
    void SetUp() override {
        ChoresPoseFixture::SetUp();
        mControllers = PlaybackController::GetCount();
        mPlaying = ChoreInst::GetPlaying().GetCount();
        Agent& dancer = MakeAgent("dancer");
        mpSkeletonInstance = Skeleton::CreateInstance(
            &dancer, *dancer.GetNode(),
            HoldSkeleton("dancer.skl", {{Symbol("root"), -1, Transform()}, {Symbol("arm"), 0, Transform()}}));
        ASSERT_NE(mpSkeletonInstance, nullptr);
    }
    void TearDown() override {
        StopChore();
        ChoresPoseFixture::TearDown();
    }

    void StopChore() {
        if (mpChoreController)
            mpChoreController->Kill();
        mpChoreController = nullptr;
        PlaybackController::DestroyUnreferenced();
    }

    // An animation held under the name turning the arm by `radians`, with a
    // node placement too when asked.
    static HandleBase HoldAnimation(const std::string& name, float radians, bool bPlacesNode = false) {
        auto* const animation = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
        animation->mLength = 4.0f;
        auto arm = std::make_unique<KeyframedValue<Transform>>(Symbol("arm"));
        arm->SetKind(Value::eKindSkeletonBone);
        arm->SetFlagBits(Value::kFlagNoCollectName);
        arm->AddSample(0.0f, Transform(TurnAboutZ(radians), Vector3()), eTangentKnot);
        animation->AddAnimatedValue(std::move(arm));
        if (bPlacesNode) {
            auto node = std::make_unique<KeyframedValue<Transform>>(Symbol("absoluteNode"));
            node->SetKind(Value::eKindNodeTransform);
            node->AddSample(0.0f, Transform(), eTangentKnot);
            animation->AddAnimatedValue(std::move(node));
        }
        Handle<Animation> handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(name.c_str())),
                                                   animation, GetMetaClassDescription<Animation>());
        handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return handle;
    }

    // A resource of the chore agent playing the object, 4 seconds long,
    // without control values.
    static ChoreResource& AddResource(Chore& chore, int32_t agent, const HandleBase& object, const char* name) {
        const int32_t index = chore.AddResource(Symbol(name), nullptr, 0);
        ChoreResource& resource = *chore.GetResource(index);
        resource.GetControlAnimation().ClearValues();
        resource.mhObject = object;
        resource.mResLength = 4.0f;
        chore.GetAgent(agent)->AddResource(index);
        return resource;
    }

    // An inner chore whose first agent plays the arm's turn.
    static Handle<Chore> HoldInner(const std::string& name, std::initializer_list<const char*> agents,
                                   float radians = float(M_PI) / 2, bool bPlacesNode = false) {
        const Handle<Chore> inner = HoldChore(name.c_str(), agents, 4.0f);
        inner->mName = name;
        AddResource(*inner, 0, HoldAnimation(name + ".anm", radians, bPlacesNode), (name + ".anm").c_str());
        return inner;
    }


    float ArmTurn() const {
        const Quaternion& rotation = mpSkeletonInstance->GetNodeData(1).mCurrentTransform.mRot;
        return 2.0f * std::atan2(rotation.z, rotation.w);
    }

    // The only child controller of `parent`; null when it has none or more.
    static PlaybackController* OnlyChild(const PlaybackController& parent) {
        PlaybackController* const child = parent.GetFirstChild();
        return child && !child->GetNextSibling() ? child : nullptr;
    }
    static int CountChildren(const PlaybackController& parent) {
        int count = 0;
        for (PlaybackController* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
            ++count;
        return count;
    }

    SkeletonInstance* mpSkeletonInstance = nullptr;
    uint32_t mControllers = 0;
    uint32_t mPlaying = 0;
};

// The outer chore's resource is the inner chore: the inner chore plays on
// an instance of its own below the outer one, on the resource's controller,
// and its mixed pose joins the outer agent instance's mix under that
// controller, turning the dancer's arm. Stopped and released, every
// controller and instance goes (ASan: nothing freed twice or kept).
TEST_F(EmbeddedChores, AnEmbeddedChorePosesTheReceivingAgent) {
    const Handle<Chore> inner = HoldInner("inner.chore", {"dancer"});
    const Handle<Chore> outer = HoldChore("outer.chore", {"dancer"}, 4.0f);
    AddResource(*outer, 0, inner, "inner.chore");
    ChoreInst* const inst = Play(outer);
    ASSERT_EQ(inst->GetAgentInstCount(), 1u);

    PlaybackController* const resourceController = OnlyChild(*mpChoreController);
    ASSERT_NE(resourceController, nullptr);
    ChoreInst* const child = resourceController->FindChoreInst();
    ASSERT_NE(child, nullptr) << "the inner chore's instance lives on the resource's controller";
    EXPECT_EQ(child->GetParent(), inst);
    EXPECT_EQ(child->GetChore(), inner.Get());
    EXPECT_EQ(child->GetController(), resourceController);
    EXPECT_EQ(child->GetClipResourceFilter(), nullptr);
    ASSERT_EQ(child->GetAgentInstCount(), 1u);
    EXPECT_EQ(child->GetAgentInst(0)->GetAgent(), inst->GetAgentInst(0)->GetAgent());

    Value* const pose = inst->GetAgentInst(0)->GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
    ASSERT_NE(pose, nullptr);
    Value* const innerPose = child->GetAgentInst(0)->GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
    ASSERT_NE(innerPose, nullptr);
    const AnimationMixerValueInfo* const entry = pose->GetMixer()->FindContribution(resourceController, false);
    ASSERT_NE(entry, nullptr) << "the inner mix plays under the resource's controller";
    EXPECT_EQ(entry->mpValue, innerPose);

    PlaybackController::UpdateAll(0.5f, 0.5f);
    PlaybackController::UpdateAll(0.5f, 0.5f);
    ChoreInst::UpdateAll();
    AnimationManager* const manager = AnimationManager::Find(Agent::FindAgent(Symbol("dancer")).Get());
    ASSERT_NE(manager, nullptr);
    manager->Update(AnimationManager::kPartSkeleton);
    EXPECT_NEAR(ArmTurn(), float(M_PI) / 2, 1e-4f);

    // Stopped, then let go: both instances leave the playing list once and
    // every controller goes.
    EXPECT_EQ(ChoreInst::GetPlaying().GetCount(), mPlaying + 2);
    mpChoreController->Stop();
    mpChoreController->Kill();
    EXPECT_EQ(pose->GetMixer()->GetValueCount(), 0u) << "the inner mix left with its controller";
    FrameTimer::AdvanceFrameCounter();
    manager->Update(AnimationManager::kPartSkeleton);
    StopChore();
    EXPECT_EQ(ChoreInst::GetPlaying().GetCount(), mPlaying);
    EXPECT_EQ(PlaybackController::GetCount(), mControllers);
}

// Which inner chore agent plays the receiving one: the same name, the name
// through the resource's "Chore- Agent Name Remap", else the "default"
// agent; none, or one whose enabled rule fails, adds nothing (the resource
// plays on, empty). The resource's names reach the inner instance as the
// outer instance plays them.
TEST_F(EmbeddedChores, TheInnerAgentIsFoundByNameRemapOrDefault) {
    const struct Case {
        const char* label;
        std::vector<const char*> innerAgents;
        std::vector<std::pair<const char*, const char*>> names;   // "Chore- Agent Name Remap"
        bool bFailingRule;
        int played;   // index of the inner agent that plays; -1 none
    } cases[] = {
        {"same name", {"lead"}, {}, false, 0},
        {"through the resource's names", {"other", "hero"}, {{"lead", "hero"}}, false, 1},
        {"the default agent", {"other", "default"}, {}, false, 1},
        {"the default agent in capitals", {"other", "DEFAULT"}, {}, false, 1},
        {"a named agent before the default", {"default", "lead"}, {}, false, 1},
        {"no agent to play", {"other"}, {}, false, -1},
        {"the agent's rule fails", {"lead"}, {}, true, -1},
    };
    Map<String, String> toDancer;
    toDancer[String("lead")] = String("dancer");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Handle<Chore> inner = HoldChore((std::string(c.label) + ".chore").c_str(), {}, 4.0f);
        for (const char* agent : c.innerAgents)
            inner->AddAgent(String(agent));
        for (int32_t i = 0; i < inner->GetNumAgents(); ++i)
            AddResource(*inner, i, HoldAnimation(std::string(c.label) + std::to_string(i) + ".anm", 0.5f * float(i + 1)),
                        (std::string(c.label) + std::to_string(i) + ".anm").c_str());
        if (c.bFailingRule) {
            Rule& rule = inner->GetAgent(0)->mAgentEnabledRule;
            rule.mActions.FindOrAddItem(String(), true)->SetKeyValue<int32_t>(Symbol("anything"), 1);
            rule.AttachToGameLogic(Handle<PropertySet>());
        }
        const Handle<Chore> outer = HoldChore((std::string(c.label) + " outer.chore").c_str(), {"lead"}, 4.0f);
        ChoreResource& resource = AddResource(*outer, 0, inner, "inner");
        Map<String, String> names;
        for (const auto& [from, to] : c.names)
            names[String(from)] = String(to);
        names[String("extra")] = String("sidekick");
        resource.mResourceProperties.SetKeyValue(Symbol("Chore- Agent Name Remap"), names);

        ChoreInst* const inst = Play(outer, &toDancer);
        ASSERT_EQ(inst->GetAgentInstCount(), 1u);
        PlaybackController* const resourceController = OnlyChild(*mpChoreController);
        ASSERT_NE(resourceController, nullptr);
        ChoreInst* const child = resourceController->FindChoreInst();
        ASSERT_NE(child, nullptr);
        Value* const pose = inst->GetAgentInst(0)->GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
        if (c.played < 0) {
            EXPECT_EQ(child->GetAgentInstCount(), 0u);
            EXPECT_EQ(pose, nullptr);
            StopChore();
            continue;
        }
        ASSERT_EQ(child->GetAgentInstCount(), 1u);
        EXPECT_EQ(child->GetAgentInst(0)->GetChoreAgentIndex(), c.played);
        ASSERT_NE(pose, nullptr);
        EXPECT_EQ(pose->GetMixer()->GetValueCount(), 1u);
        const String innerName = inner->GetAgent(c.played)->mAgentName;
        EXPECT_EQ(child->RemapAgentName(innerName, false), String("dancer")) << "bound to the receiving agent";
        EXPECT_EQ(child->RemapAgentName(String("sidekick"), false), String("extra"));
        EXPECT_EQ(child->RemapAgentName(String("sidekick"), true), String("extra"));
        StopChore();
    }
}

// With flag 0x2000 the inner instance takes the resource's clip filter, so
// only the resources it accepts play; without it every resource plays.
TEST_F(EmbeddedChores, TheClipFilterRestrictsTheInnerResources) {
    const Handle<Chore> inner = HoldInner("clipped.chore", {"dancer"});
    AddResource(*inner, 0, HoldAnimation("nod.anm", 0.25f), "nod.anm");
    for (const bool bFlag : {true, false}) {
        SCOPED_TRACE(bFlag ? "flag 0x2000" : "no flag");
        const Handle<Chore> outer = HoldChore(bFlag ? "filtered.chore" : "unfiltered.chore", {"dancer"}, 4.0f);
        ChoreResource& resource = AddResource(*outer, 0, inner, "clipped.chore");
        Map<String, Set<Symbol>> kept;
        kept[String("dancer")].insert(Symbol("nod.anm"));
        PerAgentClipResourceFilter filter;
        filter.SetFrom(kept);
        ASSERT_TRUE(resource.mResourceProperties.SetKeyValue(SoundKeys::kChoreClipResourceFilter, filter));
        if (bFlag)
            resource.mFlags.mFlags |= ChoreResource::eFlag_ClipFilter;

        Play(outer);
        PlaybackController* const resourceController = OnlyChild(*mpChoreController);
        ASSERT_NE(resourceController, nullptr);
        ChoreInst* const child = resourceController->FindChoreInst();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetClipResourceFilter() != nullptr, bFlag);
        EXPECT_EQ(CountChildren(*resourceController), bFlag ? 1 : 2) << "the inner resources' controllers";
        ASSERT_EQ(child->GetAgentInstCount(), 1u);
        const Value* const pose =
            child->GetAgentInst(0)->GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
        ASSERT_NE(pose, nullptr);
        EXPECT_EQ(const_cast<Value*>(pose)->GetMixer()->GetValueCount(), bFlag ? 1u : 2u);
        StopChore();
    }
}

// A chore that reaches itself through its resources, directly or through
// another chore, is refused with a message where it would play again; the
// rest plays and goes cleanly.
TEST_F(EmbeddedChores, AChoreEmbeddingItselfIsRefused) {
    for (const bool bDirect : {true, false}) {
        SCOPED_TRACE(bDirect ? "directly" : "through another chore");
        const std::string prefix = bDirect ? "direct " : "cycle ";
        const Handle<Chore> first = HoldInner(prefix + "first.chore", {"dancer"});
        const Handle<Chore> second = bDirect ? first : HoldInner(prefix + "second.chore", {"dancer"});
        AddResource(*first, 0, second, "next");
        if (!bDirect)
            AddResource(*second, 0, first, "back");
        ConsoleCapture console;
        ChoreInst* const inst = Play(first);
        EXPECT_NE(console.Text().find("\"" + prefix + "first.chore\" embeds itself"), std::string::npos)
            << console.Text();
        ASSERT_EQ(inst->GetAgentInstCount(), 1u);
        Value* const pose = inst->GetAgentInst(0)->GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
        ASSERT_NE(pose, nullptr);
        // Its own animation, and (through another chore) the other's mix.
        EXPECT_EQ(pose->GetMixer()->GetValueCount(), bDirect ? 1u : 2u);
        StopChore();
        EXPECT_EQ(ChoreInst::GetPlaying().GetCount(), mPlaying);
        EXPECT_EQ(PlaybackController::GetCount(), mControllers);
    }
}

// With "Legacy- Enable Targeted Blocking on Attachments" off, a placed node
// of a chore agent that attaches to something is not blocked; the chore
// agent of an embedded chore whose values are forwarded counts too.
TEST_F(EmbeddedChores, AttachedAgentsOfTheInnerChoreAreNotBlocked) {
    CreatePreferences();
    const struct Case {
        const char* label;
        bool bTargetedOnAttachments;
        const char* outerAttachTo;   // null: no attachment
        const char* innerAttachTo;
        int offers;   // of the inner mix for blocking
    } cases[] = {
        {"no attachment", false, nullptr, nullptr, 1},
        {"the inner agent attaches", false, nullptr, "boat", 0},
        {"the outer agent attaches", false, "boat", nullptr, 0},
        {"the inner agent attaches to nothing", false, nullptr, "Nothing", 1},
        {"blocking on attachments", true, nullptr, "boat", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GetPreferences()->SetKeyValue(Symbol("Legacy- Enable Targeted Blocking on Attachments"),
                                      c.bTargetedOnAttachments);
        const Handle<Chore> inner = HoldInner(std::string(c.label) + ".chore", {"dancer"}, 0.5f, true);
        const Handle<Chore> outer = HoldChore((std::string(c.label) + " outer.chore").c_str(), {"dancer"}, 4.0f);
        ChoreResource& resource = AddResource(*outer, 0, inner, "inner");
        resource.GetControlAnimation().AddAnimatedValue(
            std::make_unique<KeyframedValue<Transform>>(Symbol("absoluteNode")));
        const auto attach = [](Chore& chore, const char* target) {
            chore.GetAgent(0)->mAttachment.mbDoAttach = target != nullptr;
            chore.GetAgent(0)->mAttachment.mAttachTo = target ? target : "";
        };
        attach(*outer, c.outerAttachTo);
        attach(*inner, c.innerAttachTo);
        BlockingRecorder blocking;
        const ScopedService<ChoreBlockingFactory> installed(blocking);
        Play(outer);
        EXPECT_EQ(blocking.MixerOffers(), c.offers);
        StopChore();
    }
    ReleasePreferences();
}

// Binding an agent gives its module objects the preload pass once, with a
// zero argument; agents that play on nothing and a second binding pass
// give none.
TEST_F(EmbeddedChores, BindingAnAgentGivesItsModulesOnePreloadPass) {
    Agent& rider = MakeAgent("rider");
    for (Agent* agent : {Agent::FindAgent(Symbol("dancer")).Get(), &rider})
        ASSERT_NE(agent->GetNode()->GetOrCreateObjData<PreloadProbe>(), nullptr);
    const Handle<Chore> chore = HoldChore("ride.chore", {"dancer", "rider", "ghost"}, 4.0f);
    PreloadProbe::sCalls = 0;
    PreloadProbe::sArgument = -1.0f;
    ChoreInst* const inst = Play(chore, nullptr, true);
    EXPECT_EQ(inst->GetAgentInstCount(), 3u);
    EXPECT_EQ(PreloadProbe::sCalls, 2) << "one per bound agent";
    EXPECT_EQ(PreloadProbe::sArgument, 0.0f);
    inst->CreateAgentInstances(nullptr, true);
    EXPECT_EQ(PreloadProbe::sCalls, 2) << "the agent instances are reused";
}

// A chore whose mix places the agent's node makes the agent's walk
// animator take its next step as standing (the forward animation rewinds
// and stops); a chore that does not, or places it relatively, leaves the
// walk going.
TEST_F(EmbeddedChores, AChorePlacingTheNodeResetsTheWalkOnActivation) {
    Agent& dancer = *Agent::FindAgent(Symbol("dancer"));
    WalkAnimator* const walker = WalkAnimator::AttachToAgent(&dancer);
    ASSERT_NE(walker, nullptr);
    const struct Case {
        const char* label;
        bool bPlacesNode;
        uint32_t resourceFlags;
        float forwardTime;   // after the walker's step
    } cases[] = {
        {"places the node", true, 0, 0.0f},
        {"places the node relatively", true, ChoreResource::eFlag_RelativeNode, 0.6f},
        {"leaves the node", false, 0, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Ptr<PlaybackController> forward = PlaybackController::Create();
        forward->SetLength(10.0f);
        forward->SetContribution(1.0f);
        forward->Play();
        forward->SetTime(0.5f);
        walker->SetForwardController(forward.Get());
        walker->SetPrevPos(dancer.GetWorldPosition() + Vector3(0.0f, 0.0f, 1.0f));

        const Handle<Chore> chore = HoldChore((std::string(c.label) + ".chore").c_str(), {"dancer"}, 4.0f);
        ChoreResource& resource =
            AddResource(*chore, 0, HoldAnimation(std::string(c.label) + ".anm", 0.0f, c.bPlacesNode), "walk");
        resource.mFlags.mFlags |= c.resourceFlags;
        Play(chore);
        walker->Update(0.1f);
        EXPECT_NEAR(forward->GetTime(), c.forwardTime, 1e-5f);
        walker->SetForwardController(nullptr);
        forward->Kill();
        StopChore();
    }
}

// Every resource starts with its "time" control value and its targeted
// blocking agent names; a names key the resource inherits becomes its own
// first, and only an animated value of names reaches the blocking.
TEST_F(EmbeddedChores, TheStartRecordCarriesTheResourcesControlValues) {
    const Handle<Chore> chore = HoldChore("timed.chore", {"dancer"}, 4.0f);
    ChoreInst* const inst = Play(chore);
    ASSERT_EQ(inst->GetAgentInstCount(), 1u);
    ChoreAgentInst& agentInst = *inst->GetAgentInst(0);
    const Symbol kNames("Chore Resource- Targeted Blocking Agent Names");
    const Handle<PropertySet> parent = GetOrCreatePropertySet(Symbol("blocking names.prop"));
    ASSERT_TRUE(parent.Get());
    parent->SetKeyValue(kNames, Symbol("boat"));

    ChoreResource resource;
    KeyframedValue<float>* const time = resource.AddControlValue(Symbol("time"), 0);
    ASSERT_NE(time, nullptr);
    resource.mResourceProperties.AddParent(parent);
    ASSERT_FALSE(resource.mResourceProperties.ExistKey(kNames, false));
    const AnimationInstancing record = agentInst.MakeStartRecord(resource, mpChoreController.Get());
    EXPECT_EQ(record.mpTarget, &agentInst);
    EXPECT_EQ(record.mpResource, &resource);
    EXPECT_EQ(record.mpController, mpChoreController.Get());
    EXPECT_EQ(record.mpTimeValue, time);
    EXPECT_EQ(record.mpBlockingTransform, nullptr);
    EXPECT_EQ(record.mpSourceAgentInst, nullptr);
    EXPECT_TRUE(resource.mResourceProperties.ExistKey(kNames, false)) << "made the resource's own";
    EXPECT_EQ(record.mpBlockingAgentNames, nullptr) << "a Symbol is no animated value";
}

// A resource added later starts once the chore reaches its start: not
// before, and only once; an entry whose object cannot be had is dropped.
TEST_F(EmbeddedChores, ADeferredResourceStartsAtItsStartOnce) {
    const Handle<Chore> chore = HoldChore("later.chore", {"dancer"}, 4.0f);
    ChoreInst* const inst = Play(chore);
    ASSERT_EQ(inst->GetAgentInstCount(), 1u);
    ChoreAgentInst& agentInst = *inst->GetAgentInst(0);
    ChoreResource resource, missing;
    resource.mhObject = HoldAnimation("later.anm", float(M_PI) / 2);
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->SetParent(mpChoreController.Get());
    ChoreAgentInst::ResourceLoadEntry entry;
    entry.mpResource = &resource;
    entry.mpController = controller;
    entry.mStartTime = 1.0f;
    agentInst.AddResourceLoad(entry);
    entry.mpResource = &missing;
    agentInst.AddResourceLoad(entry);

    const struct {
        float time;
        uint32_t values;
    } steps[] = {{0.5f, 0u}, {1.0f, 1u}, {2.0f, 1u}};
    for (const auto& step : steps) {
        agentInst.ProcessResourceLoads(step.time);
        Value* const pose = agentInst.GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
        EXPECT_EQ(pose ? pose->GetMixer()->GetValueCount() : 0u, step.values) << "at " << step.time;
    }
    Value* const pose = agentInst.GetAnimation().FindAnimatedValue(Symbol("SkeletonPose"), nullptr);
    ASSERT_NE(pose, nullptr);
    EXPECT_NE(pose->GetMixer()->FindContribution(controller.Get(), false), nullptr);
    controller->Kill();
}

} // namespace
