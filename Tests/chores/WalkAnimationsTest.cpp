// The animations named by a walk animator's keys: taken up on its slots'
// controllers and applied to the agent, the forward animation's
// "relativeNode" setting the walk rate, hidden agents waiting to be shown.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/services/EnginePreferences.h"

#include "../scene/SceneTestSupport.h"
#include "../support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Records the animation each call of the forward animation's callbacks
// hands on.
class ForwardAnimRecorder final : public FunctionBase {
public:
    // Keeps a reference to the test's vector, so the test sees each call in its own variable
    // without asking the recorder. The vector has to be there whenever a callback is made.
    explicit ForwardAnimRecorder(std::vector<const Animation*>& calls) : mCalls(calls) {}
    // Identity only: two recorders that write to the same vector still count as different
    // callbacks.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    using FunctionBase::Call;
    // The value is the address of an Animation pointer, hence the single dereference. The pointer
    // itself may be null: that is how a forward animation being taken away is told, and it is
    // recorded like the others.
    void Call(void* value, MetaClassDescription* type) override {
        EXPECT_EQ(type, GetSharedPtrDescription());
        mCalls.push_back(*static_cast<const Animation* const*>(value));
    }

private:
    std::vector<const Animation*>& mCalls;
};

// Looks at the finished flag alone. The tests that replace or clear a slot ask IsKilled instead.
bool Finished(const PlaybackController& controller) {
    return (controller.GetFlags() & PlaybackController::kFlagFinished) != 0;
}

// These two keys are spelled out where other tests ask WalkAnimator::GetAnimationKey, so a change
// to either property name in the animator makes the tests that use them fail.
const Symbol kForwardKey("Walk Animation - Forward");
const Symbol kIdleKey("Walk Animation - Idle");

// The tests share one path: HoldAnimation puts an animation in the handle registry, SetKey names
// it in the agent's properties and runs the change callbacks, and the test then reads the
// controller the animator holds for that slot. A controller that must be examined after its slot
// lets go of it is kept in a Ptr by the test.
class WalkAnimatorAnimations : public SceneTest::SceneFixture {
protected:
    // The agent has its property set before the animator is attached, and each pointer is asserted
    // because SetKey and the tests use them without a check.
    void SetUp() override {
        SceneTest::SceneFixture::SetUp();
        InstallChoresServices();
        mpAgent = Agent::Create(String("walker"), nullptr);
        ASSERT_NE(mpAgent, nullptr);
        mpAgent->SetPropertySets(Agent::CreateAgentProperties(String("walker")), Handle<PropertySet>());
        ASSERT_NE(mpAgent->GetAgentProperties(), nullptr);
        mpAnimator = WalkAnimator::AttachToAgent(mpAgent.Get());
        ASSERT_NE(mpAnimator, nullptr);
    }
    // Takes things down from the agent inwards: the agent goes while the chore services are still
    // installed, and only then are the controllers nobody holds swept away. The Ptrs of the test
    // body are already gone by this time, so they keep no controller past the sweep.
    void TearDown() override {
        Agent::DestroyAgent(mpAgent);
        mpAgent = nullptr;
        RemoveChoresServices();
        PlaybackController::DestroyUnreferenced();
        SceneTest::SceneFixture::TearDown();
    }

    // An animation of `length` seconds held under a cache name; with a
    // "relativeNode" moving `speed` units a second along +Z when given.
    static AnimOrChore HoldAnimation(const char* name, float length, float speed = 0.0f) {
        // The animation is made through its description and handed to the registry, which fills in
        // the value's handle. No file stands behind the name.
        auto* const animation = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
        animation->mLength = length;
        // The constant translation is read as a velocity: a speed of 2 gives (0, 0, 2), two units
        // a second. Without a speed no "relativeNode" is added at all, which is what the idles
        // use.
        if (speed > 0.0f)
            animation->AddAnimatedValue(std::make_unique<SingleValue<Transform>>(
                Symbol("relativeNode"), Transform(Quaternion(), Vector3(0.0f, 0.0f, speed))));
        AnimOrChore value;
        HandleObjectInfoRegistry::Get()->SetObject(value.mhAnim,
                                                   ResourceAddress(eResourceAddress_QbCache, Symbol(name)), animation,
                                                   GetMetaClassDescription<Animation>());
        // Marks the record as loaded, as the object was placed there directly and not read from a
        // resource.
        value.mhAnim.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return value;
    }

    void SetKey(Symbol key, const AnimOrChore& value) {
        PropertySet* const properties = mpAgent->GetAgentProperties();
        properties->SetKeyValue(key, value);
        // Setting the value and telling the listeners are separate steps. With this call the
        // animator has answered the change by the time SetKey returns, so tests can look at its
        // slots on the next line.
        properties->CallModifiedKeyCallbacks(true);
    }

    Ptr<Agent> mpAgent;
    // A plain pointer got from AttachToAgent; the fixture does not delete it and must not use it
    // once TearDown has destroyed the agent.
    WalkAnimator* mpAnimator = nullptr;
};

TEST_F(WalkAnimatorAnimations, ForwardKeyDrivesTheWalkAtItsOwnSpeed) {
    std::vector<const Animation*> calls;
    mpAnimator->GetForwardAnimCallbacks().Add(new ForwardAnimRecorder(calls));
    const AnimOrChore walk = HoldAnimation("walk.anm", 1.0f, 2.0f);
    SetKey(kForwardKey, walk);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], walk.mhAnim.Get()) << "told of the new forward animation";
    PlaybackController* const forward = mpAnimator->GetForwardController();
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->GetPriority(), WalkAnimator::kDefaultWalkPriority);
    // The forward controller starts at no weight: taking the animation up does not yet make it
    // show on the agent.
    EXPECT_FLOAT_EQ(forward->GetContribution(), 0.0f);
    EXPECT_FLOAT_EQ(forward->GetLength(), 1.0f);
    EXPECT_EQ(forward->GetName(), Symbol("walk.anm")) << "named as the animation";
    EXPECT_FALSE(forward->IsPlaying()) << "the frame's pass drives it";
    const AnimationManager* const manager = AnimationManager::Find(mpAgent.Get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetControllerCount(), 1u);
    // The velocity is read from the animation when the key is taken up; no Update has run at this
    // point.
    EXPECT_EQ(mpAnimator->GetForwardVelocity(), Vector3(0.0f, 0.0f, 2.0f)) << "known before the first step";

    // Half the animation's speed: rate 0.5.
    mpAgent->GetNode()->SetWorldPosition(Vector3(0.0f, 0.0f, 0.05f));
    mpAnimator->Update(0.05f);
    // The agent went 0.05 units in 0.05 s, 1 unit a second against the animation's 2, so the
    // controller's time moves by 0.05 * 0.5 = 0.025.
    EXPECT_NEAR(forward->GetTime(), 0.025f, 1e-6f);
    EXPECT_EQ(mpAnimator->GetForwardAnimVelocity(), Vector3(0.0f, 0.0f, 2.0f));

    // Writes an equal value and still runs the callbacks, so it is the animator that has to notice
    // that nothing changed.
    SetKey(kForwardKey, walk);
    EXPECT_EQ(mpAnimator->GetForwardController(), forward) << "the same value does not restart the walk";

    SetKey(kForwardKey, AnimOrChore());
    EXPECT_EQ(mpAnimator->GetForwardController(), nullptr);
    EXPECT_EQ(mpAnimator->GetForwardAnimVelocity(), Vector3()) << "no forward animation, no velocity";
    EXPECT_EQ(manager->GetControllerCount(), 0u) << "taken off the agent";
    // One call for the first value and one for the empty value; the repeated value in between adds
    // none.
    ASSERT_EQ(calls.size(), 2u) << "the same value again tells nobody";
    EXPECT_EQ(calls[1], nullptr);
}

// One 0.1 s frame in which the walker moves 0.1 along its +Z (1 unit a
// second): the walk's time goes on by the ratio of that speed to the
// forward animation's own z velocity, times the step; the clamp raises a
// lower ratio. Only z counts: a sideways part of the animation's velocity
// does not slow the walk.
TEST_F(WalkAnimatorAnimations, WalkRateIsForwardSpeedOverTheAnimationsZVelocity) {
    // The sideways row tells z from length: the velocity (1.5, 0, 2) is 2.5 long, so dividing by
    // its length would give a ratio of 0.4 and an advance of 0.04, not 0.05. The last row has z 0,
    // where there is no ratio to take, and the time advances by the full step of 0.1.
    const struct {
        const char* name;
        Vector3 animVelocity;
        float clamp;   // 0: none
        float advance;
    } cases[] = {
        {"z velocity 2: ratio 0.5", {0.0f, 0.0f, 2.0f}, 0.0f, 0.05f},
        {"ratio 0.5 raised to the clamp 1", {0.0f, 0.0f, 2.0f}, 1.0f, 0.1f},
        {"a sideways part does not count", {1.5f, 0.0f, 2.0f}, 0.0f, 0.05f},
        {"no z velocity: normal speed", {2.0f, 0.0f, 0.0f}, 0.0f, 0.1f},
    };
    PropertySet* const properties = mpAgent->GetAgentProperties();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* const animation = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
        animation->mLength = 1.0f;
        animation->AddAnimatedValue(
            std::make_unique<SingleValue<Transform>>(Symbol("relativeNode"), Transform(Quaternion(), c.animVelocity)));
        AnimOrChore walk;
        // Each case needs a name of its own: an equal value in the forward key leaves the running
        // controller in place, and its time would then go on from the case before instead of from
        // 0.
        const std::string name = "walk" + std::to_string(index++) + ".anm";
        HandleObjectInfoRegistry::Get()->SetObject(walk.mhAnim,
                                                   ResourceAddress(eResourceAddress_QbCache, Symbol(name.c_str())),
                                                   animation, GetMetaClassDescription<Animation>());
        walk.mhAnim.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        // Both clamp keys are written in every case, so a clamp from the row before is switched
        // off again. They are set before the forward key, whose SetKey runs the callbacks for all
        // three.
        properties->SetKeyValue(Symbol("Use Forward Scale Min Clamp"), c.clamp > 0.0f);
        properties->SetKeyValue(Symbol("Forward Scale Min Clamp"), c.clamp);
        SetKey(kForwardKey, walk);
        PlaybackController* const forward = mpAnimator->GetForwardController();
        ASSERT_NE(forward, nullptr);
        mpAgent->GetNode()->SetWorldPosition(Vector3());
        // The case before ended at z 0.1. Unless the remembered position is put back too, the move
        // to 0.1 below could be measured from there and come out as no movement.
        mpAnimator->SetPrevPos(Vector3());
        mpAgent->GetNode()->SetWorldPosition(Vector3(0.0f, 0.0f, 0.1f));
        mpAnimator->Update(0.1f);
        EXPECT_NEAR(forward->GetTime(), c.advance, 1e-6f);
    }
}

// A forward key naming a chore plays it on the forward controller, which
// keeps the slot's priority and loop: its agent "default" is the walker
// through "Idle Agent Remap". A new value kills the controller, and the
// chore's instance with it.
TEST_F(WalkAnimatorAnimations, ForwardChorePlaysOnTheWalker) {
    // This animation belongs to the chore's agent through a shared pointer and is not in the
    // handle registry; the handle here names the chore instead.
    auto walk = std::make_shared<Animation>();
    walk->mLength = 1.0f;
    walk->AddAnimatedValue(std::make_unique<SingleValue<Transform>>(
        Symbol("relativeNode"), Transform(Quaternion(), Vector3(0.0f, 0.0f, 2.0f))));
    auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
    chore->mLength = 1.0f;
    // The agent is called "default", not "walker", so the instance finds the walker only if the
    // name is remapped.
    chore->AddAgent(String("default"));
    chore->GetAgent(0)->mpAnimation = walk;
    AnimOrChore value;
    HandleObjectInfoRegistry::Get()->SetObject(value.mhChore,
                                               ResourceAddress(eResourceAddress_QbCache, Symbol("walk.chore")), chore,
                                               GetMetaClassDescription<Chore>());
    value.mhChore.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);

    SetKey(kForwardKey, value);
    // Held in a Ptr because the slot lets go of the controller below, and the test still has to
    // ask it whether it was killed.
    const Ptr<PlaybackController> forward(mpAnimator->GetForwardController());
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->GetPriority(), WalkAnimator::kDefaultWalkPriority);
    EXPECT_TRUE(forward->GetFlags() & PlaybackController::kFlagLooping);
    const ChoreInst* const instance = forward->FindChoreInst<ChoreInst>();
    ASSERT_NE(instance, nullptr);
    // Asserted, as the next line takes the first agent instance without a check of its own.
    ASSERT_EQ(instance->GetAgentInstCount(), 1u);
    EXPECT_EQ(instance->GetAgentInst(0)->GetAgent(), mpAgent.Get());
    EXPECT_FLOAT_EQ(forward->GetContribution(), 0.0f);

    SetKey(kForwardKey, AnimOrChore());
    EXPECT_EQ(mpAnimator->GetForwardController(), nullptr);
    EXPECT_TRUE(forward->IsKilled());
}

// The slot keys in their order (idle, face idle, forward, eyes, talking
// idle), found in the set or its parents; chores give their agents' names,
// animations and unloadable chores nothing; what the output held stays.
TEST_F(WalkAnimatorAnimations, CollectsTheAgentNamesOfSlotChores) {
    // Holds a chore in the registry the way HoldAnimation does for an animation, with one agent
    // for each name and nothing else in it.
    const auto holdChore = [](const char* name, std::initializer_list<const char*> agents) {
        auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
        for (const char* agent : agents)
            chore->AddAgent(String(agent));
        AnimOrChore value;
        HandleObjectInfoRegistry::Get()->SetObject(value.mhChore, ResourceAddress(eResourceAddress_QbCache, Symbol(name)),
                                                   chore, GetMetaClassDescription<Chore>());
        value.mhChore.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return value;
    };
    // Only a name: nothing was put in the registry under it, so the handle leads to no chore.
    AnimOrChore unloadable;
    unloadable.mhChore = Handle<Chore>(Symbol("nowhere.chore"));
    const Handle<PropertySet> parent = Agent::CreateAgentProperties(String("slot parent"));
    const Handle<PropertySet> set = Agent::CreateAgentProperties(String("slot child"));
    set->AddParent(parent);
    // The keys are set out of slot order on purpose, talking idle first, and split between the set
    // and its parent. An answer that followed the order of setting, or went through the child set
    // before its parent, would put "talker" ahead of "a".
    set->SetKeyValue(WalkAnimator::GetAnimationKey(WalkAnimator::eTalkingIdle), holdChore("talk.chore", {"talker"}));
    set->SetKeyValue(WalkAnimator::GetAnimationKey(WalkAnimator::eForward), HoldAnimation("stride.anm", 1.0f));
    set->SetKeyValue(WalkAnimator::GetAnimationKey(WalkAnimator::eEyes), unloadable);
    parent->SetKeyValue(WalkAnimator::GetAnimationKey(WalkAnimator::eIdle), holdChore("idle.chore", {"a", "b"}));
    parent->SetKeyValue(WalkAnimator::GetAnimationKey(WalkAnimator::eFaceIdle), holdChore("face.chore", {"c"}));

    std::vector<String> names{String("kept")};
    WalkAnimator::CollectSlotChoreAgentNames(set, names);
    // The idle key in the parent gives a and b and the face idle c; the forward key is an
    // animation and the eyes do not load, so neither adds a name; the talking idle comes last with
    // talker. The names go after "kept", which was there before the call.
    const std::vector<String> expected{String("kept"), String("a"), String("b"), String("c"), String("talker")};
    EXPECT_EQ(names, expected);
}

TEST_F(WalkAnimatorAnimations, HiddenAgentsTakeUpIdlesWhenShown) {
    SetKey(kIdleKey, HoldAnimation("stand.anm", 4.0f));
    // The Ptr keeps the first idle's controller alive past its replacement, so that IsKilled can
    // be asked of it below.
    const Ptr<PlaybackController> stand(mpAnimator->GetIdleController());
    ASSERT_NE(stand, nullptr);
    EXPECT_TRUE(stand->IsPlaying());

    mpAgent->SetVisible(false);
    SetKey(kIdleKey, HoldAnimation("sit.anm", 3.0f));
    EXPECT_TRUE(stand->IsKilled()) << "the old idle stops at once";
    EXPECT_EQ(mpAnimator->GetIdleController(), nullptr) << "the new one waits";

    // Showing the agent is enough to take up the waiting idle: no key is set and no pass is run
    // between this call and the check.
    mpAgent->SetVisible(true);
    PlaybackController* const sit = mpAnimator->GetIdleController();
    ASSERT_NE(sit, nullptr);
    // The length tells which animation was taken up: 3 seconds is "sit.anm", where "stand.anm" had
    // 4.
    EXPECT_FLOAT_EQ(sit->GetLength(), 3.0f);
    EXPECT_TRUE(sit->IsPlaying());
}

// The talking idle waits for "Talking", then fades in through its
// controller over the transition time (0.1 s without the preference): the
// pass after it plays is skipped, then steps of 0.05 s move it by 0.5. When
// talking stops the slot lets go at once and the controller fades out, ends
// at the next pass and takes its animation off the agent. A hidden agent
// talks too.
TEST_F(WalkAnimatorAnimations, TalkingIdleFadesWithTalking) {
    const Symbol talkingKey("Talking");
    SetKey(WalkAnimator::GetAnimationKey(WalkAnimator::eTalkingIdle), HoldAnimation("chat.anm", 2.0f));
    EXPECT_EQ(mpAnimator->GetController(WalkAnimator::eTalkingIdle), nullptr) << "not talking";
    // Hidden before talking starts, so every step below runs on a hidden agent, where a key-driven
    // idle would have waited.
    mpAgent->SetVisible(false);

    struct Step {
        const char* name;
        int talking; // -1: unchanged
        bool bInSlot;
        float contribution;
        bool bEnded;
    };
    // Each row gives the state after its own pass of 0.05 s, half of the 0.1 s transition. Only
    // the fade in loses its first pass; on the way out the first pass already takes 1 down to 0.5.
    // The controller reaches 0 one pass before it counts as finished.
    const Step steps[] = {
        {"starts talking: the first pass is skipped", 1, true, 0.0f, false},
        {"half in", -1, true, 0.5f, false},
        {"fully in", -1, true, 1.0f, false},
        {"stays in", -1, true, 1.0f, false},
        {"stops talking: let go, half out", 0, false, 0.5f, false},
        {"faded out", -1, false, 0.0f, false},
        {"ended and taken off", -1, false, 0.0f, true},
    };
    // Once talking stops the slot is empty, so this reference is the test's only way to follow the
    // fade out to its end.
    Ptr<PlaybackController> held;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.talking >= 0) {
            PropertySet* const properties = mpAgent->GetAgentProperties();
            properties->SetKeyValue(talkingKey, step.talking == 1);
            properties->CallModifiedKeyCallbacks(true);
        }
        // Read after the key change and before the pass, so a talking idle is caught as soon as it
        // is in the slot.
        if (PlaybackController* const talking = mpAnimator->GetController(WalkAnimator::eTalkingIdle)) {
            held = talking;
            EXPECT_EQ(talking->GetPriority(), WalkAnimator::kTalkingIdlePriority);
            EXPECT_TRUE(talking->GetFlags() & PlaybackController::kFlagLooping);
        }
        PlaybackController::UpdateAll(0.05f, 0.05f);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(mpAnimator->GetController(WalkAnimator::eTalkingIdle) == held.Get(), step.bInSlot);
        EXPECT_NEAR(held->GetContribution(), step.contribution, 1e-6f);
        EXPECT_EQ(Finished(*held), step.bEnded);
        const AnimationManager* const manager = AnimationManager::Find(mpAgent.Get());
        ASSERT_NE(manager, nullptr);
        // The animation stays on the agent through the whole fade, even at weight 0, and leaves in
        // the same pass that finishes the controller.
        EXPECT_EQ(manager->GetControllerCount(), step.bEnded ? 0u : 1u);
    }
}

// A new talking idle while talking cross-fades: the old controller fades out
// as the new one fades in to 1 (the pass after it plays skipped), and the
// old one ends with its animation taken off the agent.
TEST_F(WalkAnimatorAnimations, NewTalkingIdleCrossFades) {
    const Symbol idleKey = WalkAnimator::GetAnimationKey(WalkAnimator::eTalkingIdle);
    SetKey(idleKey, HoldAnimation("chat.anm", 2.0f));
    PropertySet* const properties = mpAgent->GetAgentProperties();
    properties->SetKeyValue(Symbol("Talking"), true);
    properties->CallModifiedKeyCallbacks(true);
    // Three passes bring the first talking idle to full weight: one skipped, then 0.5, then 1.
    for (int pass = 0; pass < 3; ++pass)
        PlaybackController::UpdateAll(0.05f, 0.05f);
    const Ptr<PlaybackController> chat(mpAnimator->GetController(WalkAnimator::eTalkingIdle));
    ASSERT_NE(chat, nullptr);
    EXPECT_FLOAT_EQ(chat->GetContribution(), 1.0f);

    SetKey(idleKey, HoldAnimation("laugh.anm", 3.0f));
    const Ptr<PlaybackController> laugh(mpAnimator->GetController(WalkAnimator::eTalkingIdle));
    ASSERT_NE(laugh, nullptr);
    EXPECT_NE(laugh, chat);
    EXPECT_EQ(laugh->GetPriority(), WalkAnimator::kTalkingIdlePriority);
    const AnimationManager* const manager = AnimationManager::Find(mpAgent.Get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetControllerCount(), 2u) << "both play during the cross-fade";

    // The two weights do not add up to 1 throughout. After the first pass the new one is still at
    // 0 while the old one is already at 0.5; after the second they stand at 0.5 and 0; the third
    // brings the new one to 1 and ends the old one.
    const struct Step {
        float laugh;
        float chat;
        bool bChatEnded;
    } steps[] = {{0.0f, 0.5f, false}, {0.5f, 0.0f, false}, {1.0f, 0.0f, true}, {1.0f, 0.0f, true}};
    for (const Step& step : steps) {
        PlaybackController::UpdateAll(0.05f, 0.05f);
        EXPECT_NEAR(laugh->GetContribution(), step.laugh, 1e-6f);
        EXPECT_NEAR(chat->GetContribution(), step.chat, 1e-6f);
        EXPECT_EQ(Finished(*chat), step.bChatEnded);
        EXPECT_FALSE(Finished(*laugh));
        EXPECT_EQ(manager->GetControllerCount(), step.bChatEnded ? 1u : 2u);
    }
    // The end of the old controller must not empty the slot, which already belongs to the new one.
    EXPECT_EQ(mpAnimator->GetController(WalkAnimator::eTalkingIdle), laugh.Get());
}

// The preference "Talking Idle Transition Time" times every talking fade;
// at 0 the talking idle comes in, changes and goes at once.
TEST_F(WalkAnimatorAnimations, TalkingTransitionTimeFromThePreferences) {
    // The fixture makes no preferences, which is why the other talking tests run on the 0.1 s
    // default. Here they are created and marked as loaded before the transition time is set.
    CreatePreferences();
    SetPreferencesLoaded(true);
    const Symbol idleKey = WalkAnimator::GetAnimationKey(WalkAnimator::eTalkingIdle);
    PropertySet* const properties = mpAgent->GetAgentProperties();
    const auto setTalking = [&](bool bTalking) {
        properties->SetKeyValue(Symbol("Talking"), bTalking);
        properties->CallModifiedKeyCallbacks(true);
    };
    // With 0.2 s the first pass is skipped and the second adds 0.05 / 0.2 = 0.25. With 0 s there
    // is nothing to fade and the weight is 1 after the same two passes.
    const struct Case {
        float seconds;
        float afterTwoPasses; // the incoming talking idle, and 1 minus the outgoing one
    } cases[] = {{0.2f, 0.25f}, {0.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        GetPreferences()->SetKeyValue(Symbol("Talking Idle Transition Time"), c.seconds);
        // Puts the time into the names, "chat2.anm" and then "chat0.anm", so the second case does
        // not set a value equal to one from the first.
        const std::string suffix = std::to_string(int(c.seconds * 10.0f)) + ".anm";
        SetKey(idleKey, HoldAnimation(("chat" + suffix).c_str(), 2.0f));
        setTalking(true);
        const Ptr<PlaybackController> chat(mpAnimator->GetController(WalkAnimator::eTalkingIdle));
        ASSERT_NE(chat, nullptr);
        PlaybackController::UpdateAll(0.05f, 0.05f);
        PlaybackController::UpdateAll(0.05f, 0.05f);
        EXPECT_NEAR(chat->GetContribution(), c.afterTwoPasses, 1e-6f) << "fading in";

        SetKey(idleKey, HoldAnimation(("laugh" + suffix).c_str(), 3.0f));
        const Ptr<PlaybackController> laugh(mpAnimator->GetController(WalkAnimator::eTalkingIdle));
        ASSERT_NE(laugh, nullptr);
        PlaybackController::UpdateAll(0.05f, 0.05f);
        PlaybackController::UpdateAll(0.05f, 0.05f);
        EXPECT_NEAR(laugh->GetContribution(), c.afterTwoPasses, 1e-6f) << "cross-fading in";

        setTalking(false);
        EXPECT_EQ(mpAnimator->GetController(WalkAnimator::eTalkingIdle), nullptr);
        // Asked before another pass runs: with no transition time the controller is finished by
        // the key change itself, while a fading one still has passes to go.
        EXPECT_EQ(Finished(*laugh), c.seconds == 0.0f) << "no time: stopped at once";
        // Eight passes are 0.4 s. Even from full weight the longer fade needs four of them and one
        // more to end, so both controllers are finished in either case.
        for (int pass = 0; pass < 8; ++pass)
            PlaybackController::UpdateAll(0.05f, 0.05f);
        EXPECT_TRUE(Finished(*laugh));
        EXPECT_TRUE(Finished(*chat));
    }
    // The preferences are shared beyond this test, so the loaded mark is cleared and they are
    // released; a transition time left behind would change the fades of later tests.
    SetPreferencesLoaded(false);
    ReleasePreferences();
}

// An unloadable value leaves its slot empty; the key-driven slots write its
// name alone to the console, the talking idle says nothing.
TEST_F(WalkAnimatorAnimations, UnloadableValueIsReportedByName) {
    // Known only by its hash, and by its name.
    AnimOrChore missing;
    // The text of this name was not given to SymbolTexts, so the console can only show the hash.
    // "elsewhere.anm" is remembered below and comes out as written.
    missing.mhAnim = Handle<Animation>(Symbol("nowhere.anm"));
    const std::string hashed = std::string(Symbol("nowhere.anm").AsCrcText()) + "\n";
    SymbolTexts::Remember(Symbol("elsewhere.anm"), "elsewhere.anm");
    AnimOrChore named;
    named.mhAnim = Handle<Animation>(Symbol("elsewhere.anm"));
    const struct Case {
        WalkAnimator::Slot slot;
        const AnimOrChore& value;
        std::string console;
    } cases[] = {
        {WalkAnimator::eIdle, missing, hashed},
        {WalkAnimator::eForward, missing, hashed},
        {WalkAnimator::eTalkingIdle, missing, ""},
        {WalkAnimator::eIdle, named, "elsewhere.anm\n"},
        {WalkAnimator::eForward, named, "elsewhere.anm\n"},
    };
    PropertySet* const properties = mpAgent->GetAgentProperties();
    // Talking is switched on first, as the talking idle slot does not take up its value otherwise
    // and its silence would prove nothing.
    properties->SetKeyValue(Symbol("Talking"), true);
    properties->CallModifiedKeyCallbacks(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.slot));
        // A new capture for each case, so that the whole text can be compared: any extra word
        // around the name fails.
        ConsoleCapture console;
        SetKey(WalkAnimator::GetAnimationKey(c.slot), c.value);
        EXPECT_EQ(mpAnimator->GetController(c.slot), nullptr);
        EXPECT_EQ(console.Text(), c.console);
    }
}

// The walk animator's resource collection (62) gathers the record of each
// held animation once; values that could not be taken up add nothing. The
// preload (54) only answers.
TEST_F(WalkAnimatorAnimations, CollectsTheResourcesOfItsAnimations) {
    const AnimOrChore walk = HoldAnimation("walk.anm", 1.0f, 2.0f);
    const AnimOrChore stand = HoldAnimation("stand.anm", 4.0f);
    AnimOrChore missing;
    missing.mhAnim = Handle<Animation>(Symbol("nowhere.anm"));
    // An empty value, used to clear a slot; writing it differs from "missing", which names an
    // animation that cannot be had.
    const AnimOrChore none;
    const Symbol faceKey = WalkAnimator::GetAnimationKey(WalkAnimator::eFaceIdle);
    const Symbol eyesKey = WalkAnimator::GetAnimationKey(WalkAnimator::eEyes);
    struct Case {
        const char* name;
        const AnimOrChore* forward;
        const AnimOrChore* idle;
        const AnimOrChore* face;
        const AnimOrChore* eyes;
        std::set<const HandleObjectInfo*> expected;
    };
    // The third row puts one animation in two slots and expects a single record. The last has a
    // forward animation beside eyes that do not load, so the failed slot must not stop the others
    // from being collected.
    const Case cases[] = {
        {"nothing held", &none, &none, &none, &none, {}},
        {"walk and idle", &walk, &stand, &none, &none,
         {walk.mhAnim.GetHandleObjectInfo(), stand.mhAnim.GetHandleObjectInfo()}},
        {"one record for two slots", &none, &stand, &stand, &none, {stand.mhAnim.GetHandleObjectInfo()}},
        {"unloadable eyes add nothing", &walk, &none, &none, &missing, {walk.mhAnim.GetHandleObjectInfo()}},
    };
    MetaClassDescription* const type = GetMetaClassDescription<WalkAnimator>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        // All four keys are written in every case, so nothing a slot held in the row before can
        // reach this row's result.
        SetKey(kForwardKey, *c.forward);
        SetKey(kIdleKey, *c.idle);
        SetKey(faceKey, *c.face);
        SetKey(eyesKey, *c.eyes);
        MetaCollectResourcesRecord collector;
        EXPECT_EQ(PerformMetaOperation(mpAnimator, type, nullptr, eMetaOpCollectResources, &MetaOperationNotHandled,
                                       &collector),
                  eMetaOp_Succeed);
        // Gathered into a set of plain record pointers, so the comparison does not depend on the
        // order of collecting.
        const std::set<const HandleObjectInfo*> found(collector.mInfos.begin(), collector.mInfos.end());
        EXPECT_EQ(found, c.expected);
        float preload = 0.5f;
        EXPECT_EQ(PerformMetaOperation(mpAnimator, type, nullptr, eMetaOpFloatPass, &MetaOperationNotHandled, &preload),
                  eMetaOp_Succeed);
        // Checked after both operations: the forward slot is still filled in just the cases that
        // set the walk.
        EXPECT_EQ(mpAnimator->GetForwardController() != nullptr, c.forward == &walk) << "the preload changes nothing";
    }
}

TEST_F(WalkAnimatorAnimations, TalkingIdleIsValidWhenItCanBeHad) {
    const Symbol idleKey = WalkAnimator::GetAnimationKey(WalkAnimator::eTalkingIdle);
    AnimOrChore missing;
    missing.mhAnim = Handle<Animation>(Symbol("nowhere.anm"));
    const struct Case {
        const char* name;
        AnimOrChore value;
        bool bValid;
    } cases[] = {
        {"empty", AnimOrChore(), false},
        {"held animation", HoldAnimation("chat.anm", 2.0f), true},
        {"unloadable animation", missing, false},
    };
    // Asked before the key is ever written, which is a different case from the row below that
    // writes an empty value.
    EXPECT_FALSE(mpAnimator->IsTalkingIdleValid()) << "no key";
    EXPECT_FALSE(WalkAnimator::EnsureTalkingIdleLoaded(*mpAgent)) << "no key";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "Talking" is not set in this test, so the answer is about whether the animation can be
        // had and not about whether it is playing.
        SetKey(idleKey, c.value);
        // The animator is asked before EnsureTalkingIdleLoaded, so a held animation has to count
        // as valid without that call having run for it first.
        EXPECT_EQ(mpAnimator->IsTalkingIdleValid(), c.bValid);
        EXPECT_EQ(WalkAnimator::EnsureTalkingIdleLoaded(*mpAgent), c.bValid);
    }
}

} // namespace
