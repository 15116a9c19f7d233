// Blocking values: a chore resource's node value with the blocking
// transform's additive part put in front of it, for the blocking controller
// at its own time, while the agent hangs where the attachment value says;
// the attachment of a node found through the scene graph; and a chore agent
// instance mixing the blocking value in place of the resource's value.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/procedural/BlockingValue.h"
#include "GameEngine/animation/procedural/ProceduralServices.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/render/core/Node.h"

#include "../../chores/ChoresAgentFixture.h"
#include "../../support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using MathExpect::ExpectNear;

// 90 degrees about z: (1, 0, 0) turns to (0, 1, 0).
const Quaternion kQuarterTurnZ(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));

// A Transform value that shows how it was asked: its value is far away (a
// result that used it shows), its additive part is the quarter turn and the
// offset (time, 1, 0). Remembers the time and controller of its last call.
class ProbeTransform final : public AnimationValueInterfaceBase {
public:
    explicit ProbeTransform(const Transform& value = Transform()) : mValue(value) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Transform>(); }
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override {
        auto& result = *static_cast<ComputedValue<Transform>*>(out);
        result.mValue = mValue;
        result.mAdditiveValue = Transform(kQuarterTurnZ, {time, 1.0f, 0.0f});
        result.mPosContribution = result.mRotContribution = contribution ? *contribution : 1.0f;
        mTime = time;
        mpController = controller;
        ++mCalls;
    }
    bool IsEmpty() const override { return mbEmpty; }

    Transform mValue;
    bool mbEmpty = false;
    float mTime = -1.0f;
    PlaybackController* mpController = nullptr;
    int32_t mCalls = 0;
};

// A Symbol value naming an attachment; remembers the time of its last call.
class ProbeAttachment final : public AnimationValueInterfaceBase {
public:
    explicit ProbeAttachment(Symbol attachment) : mAttachment(attachment) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Symbol>(); }
    void ComputeValue(void* out, PlaybackController*, float time, const float*) override {
        static_cast<ComputedValue<Symbol>*>(out)->mValue = mAttachment;
        mTime = time;
    }

    Symbol mAttachment;
    float mTime = -1.0f;
};

// A rider agent whose node hangs under a boat agent's node through a
// "deck" node; the deck's local transform decides whether the walk passes
// over it.
class Blocking : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        mpBoat = &MakeAgent("boat");
        mpBoat->GetNode()->SetName(Symbol("hull"));
        mpBoat->GetNode()->SetLocalTransform(Transform(Quaternion(), {0.0f, 0.0f, 5.0f}));
        mpDeck = Node::Create();
        mpDeck->SetName(Symbol("deck"));
        ASSERT_TRUE(AttachNode(mpDeck.Get(), mpBoat->GetNode(), false));
        mpRider = &MakeAgent("rider");
        ASSERT_TRUE(AttachNode(mpRider->GetNode(), mpDeck.Get(), false));
    }

    void TearDown() override {
        mpDeck = nullptr;
        ChoresAgentFixture::TearDown();
    }

    // The time the mixer passes.
    static constexpr float kPassedTime = 7.0f;

    Agent* mpBoat = nullptr;
    Agent* mpRider = nullptr;
    Ptr<Node> mpDeck;
};

// Each row computes a blocking value for the rider under a resource
// controller at time 2 whose parent (the chore's controller) stands at
// time 4, asked at time 7, into a record that held (9, 9, 9).
TEST_F(Blocking, ComputesTheInnerResultThenTheBlockingInFront) {
    enum class Attach { None, Hull, Deck };
    struct Case {
        const char* what;
        bool bInner;
        bool bBlocking;
        bool bEmptyBlocking;
        bool bDisabledBlocking;
        bool bParent;
        Attach attach;
        const char* agentName;
        bool bStopFirst;
        Vector3 position;   // of the result
        bool bTurned;       // the result's rotation is the quarter turn
    };
    const Vector3 inner{1.0f, 0.0f, 0.0f};
    const Vector3 caller{9.0f, 9.0f, 9.0f};
    // In front: (t, 1, 0) + quarter turn of the position.
    const auto blocked = [](float t, const Vector3& p) { return Vector3{t - p.y, 1.0f + p.x, p.z}; };
    const Case cases[] = {
        {"blocked at the parent's time", true, true, false, false, true, Attach::None, "rider", false,
         blocked(4.0f, inner), true},
        {"no parent: the controller's own time", true, true, false, false, false, Attach::None, "rider", false,
         blocked(2.0f, inner), true},
        {"no inner value: the caller's record", false, true, false, false, true, Attach::None, "rider", false,
         blocked(4.0f, caller), true},
        {"no blocking transform", true, false, false, false, true, Attach::None, "rider", false, inner, false},
        {"empty blocking transform", true, true, true, false, true, Attach::None, "rider", false, inner, false},
        {"disabled blocking transform", true, true, false, true, true, Attach::None, "rider", false, inner, false},
        {"attached where expected (identity deck passed over)", true, true, false, false, true, Attach::Hull,
         "rider", false, blocked(4.0f, inner), true},
        {"attached elsewhere", true, true, false, false, true, Attach::Deck, "rider", false, inner, false},
        {"no such agent: no attachment test", true, true, false, false, true, Attach::Deck, "nobody", false,
         blocked(4.0f, inner), true},
        {"controller stopped: nothing written", true, true, false, false, true, Attach::None, "rider", true, caller,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ptr<PlaybackController> chore = MakeController(1);
        chore->SetLength(10.0f);
        chore->SetTime(4.0f);
        Ptr<PlaybackController> resource = MakeController(1);
        resource->SetLength(10.0f);
        resource->SetTime(2.0f);
        if (c.bParent)
            resource->SetParent(chore.Get());
        ProbeTransform innerValue(Transform(Quaternion(), inner));
        innerValue.SetName(Symbol("absoluteNode"));
        ProbeTransform blocking(Transform(Quaternion(), {100.0f, 100.0f, 100.0f}));
        blocking.mbEmpty = c.bEmptyBlocking;
        if (c.bDisabledBlocking)
            blocking.SetFlagBits(AnimationValueInterfaceBase::kFlagInactive);
        ProbeAttachment attachment(c.attach == Attach::Hull ? Symbol("hullboat") : Symbol("deck"));

        BlockingValue value;
        value.Init(String(c.agentName), c.bInner ? &innerValue : nullptr, c.bBlocking ? &blocking : nullptr,
                   c.attach == Attach::None ? nullptr : &attachment, resource);
        if (c.bStopFirst)
            resource->Kill();

        ComputedValue<Transform> out{};
        out.mValue = Transform(Quaternion(), caller);
        const float full = 1.0f;
        value.ComputeValue(&out, resource.Get(), kPassedTime, &full);
        ExpectNear(out.mValue.mTrans, c.position, 1e-5f);
        ExpectNear(out.mValue.mRot, c.bTurned ? kQuarterTurnZ : Quaternion(), 1e-6f);
        if (c.bInner && !c.bStopFirst) {
            EXPECT_EQ(innerValue.mTime, kPassedTime) << "the inner value keeps the mixer's time";
        }
        if (blocking.mCalls > 0) {
            const float expected = c.bParent ? 4.0f : 2.0f;
            EXPECT_EQ(blocking.mTime, expected);
            EXPECT_EQ(blocking.mpController, c.bParent ? chore.Get() : resource.Get());
            if (attachment.mTime >= 0.0f) {
                EXPECT_EQ(attachment.mTime, expected);
            }
        }
    }
}

// The blocking value takes the inner value's name and flags, but for the
// mixer's ownership and sorting bits.
TEST_F(Blocking, TakesTheInnerNameAndFlags) {
    using Value = AnimationValueInterfaceBase;
    ProbeTransform inner;
    inner.SetName(Symbol("absoluteNode"));
    inner.SetKind(Value::eKindNodeTransform);
    inner.SetFlagBits(Value::kFlagRuntime | Value::kFlagMixerNeedsSort | Value::kFlagControlValue);
    ProbeTransform blocking;
    BlockingValue value;
    value.Init(String("rider"), &inner, &blocking, nullptr, MakeController(1));
    EXPECT_EQ(value.GetName(), Symbol("absoluteNode"));
    EXPECT_EQ(value.GetKind(), uint32_t(Value::eKindNodeTransform));
    EXPECT_EQ(value.GetFlags() & ~Value::kKindMask, Value::kFlagControlValue);
    EXPECT_EQ(value.GetValueType(), GetMetaClassDescription<Transform>());
}

// The walk up from a node: identity nodes are passed over (rotation exactly
// the identity, squared offset below 1e-8), the first other node gives its
// name continued over its agent's name, or its name alone without agent.
TEST_F(Blocking, FindsTheAttachmentOfANode) {
    // An offset whose squared length is 1e-8 exactly, and one just short.
    Vector3 edge{};
    for (float x = 7e-5f; x < 8e-5f && edge.LengthSquared() != 1e-8f; x = std::nextafter(x, 1.0f)) {
        const float y = std::sqrt(1e-8f - x * x);
        for (const float candidate : {std::nextafter(y, 0.0f), y, std::nextafter(y, 1.0f)}) {
            if (Vector3{x, candidate, 0.0f}.LengthSquared() == 1e-8f)
                edge = {x, candidate, 0.0f};
        }
    }
    ASSERT_EQ(edge.LengthSquared(), 1e-8f);
    const Vector3 below{edge.x, std::nextafter(edge.y, 0.0f), 0.0f};
    ASSERT_LT(below.LengthSquared(), 1e-8f);

    struct Case {
        const char* what;
        Transform deck;
        Symbol expected;
    };
    const Case cases[] = {
        {"identity deck", Transform(), Symbol("hullboat")},
        {"offset squared just below 1e-8", Transform(Quaternion(), below), Symbol("hullboat")},
        {"offset squared exactly 1e-8", Transform(Quaternion(), edge), Symbol("deck")},
        {"rotation off the identity", Transform(Quaternion(0.0f, 0.0f, 1e-7f, 1.0f), {}), Symbol("deck")},
        {"rotation negated", Transform(Quaternion(0.0f, 0.0f, 0.0f, -1.0f), {}), Symbol("deck")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mpDeck->SetLocalTransform(c.deck);
        EXPECT_EQ(GetAttachmentSymbol(mpDeck.Get()), c.expected);
        EXPECT_EQ(GetAttachmentSymbol(mpRider->GetNode()->GetParent()), c.expected);
    }

    EXPECT_EQ(GetAttachmentSymbol(nullptr), Symbol());
    mpBoat->GetNode()->SetLocalTransform(Transform());
    mpDeck->SetLocalTransform(Transform());
    EXPECT_EQ(GetAttachmentSymbol(mpDeck.Get()), Symbol()) << "identity up to the top";
    mpBoat->GetNode()->SetLocalTransform(Transform(Quaternion(), {0.0f, 0.0f, 5.0f}));
    EXPECT_EQ(GetAttachmentSymbol(mpBoat->GetNode()), Symbol("hullboat")) << "the node itself counts";
}

// An agent whose node hangs nowhere has the empty attachment: only an
// attachment value that yields the empty Symbol lets the blocking through.
TEST_F(Blocking, AnAgentAtTheTopMatchesOnlyTheEmptyAttachment) {
    MakeAgent("walker");
    ProbeTransform inner(Transform(Quaternion(), {1.0f, 0.0f, 0.0f}));
    ProbeTransform blocking;
    const Ptr<PlaybackController> resource = MakeController(1);
    for (const Symbol expected : {Symbol(), Symbol("hullboat")}) {
        ProbeAttachment attachment(expected);
        BlockingValue value;
        value.Init(String("walker"), &inner, &blocking, &attachment, resource);
        ComputedValue<Transform> out{};
        const float full = 1.0f;
        value.ComputeValue(&out, resource.Get(), 0.0f, &full);
        EXPECT_EQ(out.mValue.mRot == kQuarterTurnZ, expected == Symbol()) << expected.AsCrcText();
    }
}

// Stopping ends the blocking once, the value leaves the controller's stop
// list, a copy (made through the description) still blocks, and a value
// that goes before its controller stops is not told afterwards.
TEST_F(Blocking, StopsWithItsControllerAndCopiesHearNoStop) {
    ProbeTransform inner(Transform(Quaternion(), {1.0f, 0.0f, 0.0f}));
    ProbeTransform blocking;
    const Ptr<PlaybackController> chore = MakeController(1);
    const Ptr<PlaybackController> resource = MakeController(1);
    resource->SetParent(chore.Get());
    MetaClassDescription* const description = GetMetaClassDescription<BlockingValue>();
    auto* const value = static_cast<BlockingValue*>(description->New());
    ASSERT_NE(value, nullptr);
    value->Init(String("rider"), &inner, &blocking, nullptr, resource);
    const int32_t counted = chore->GetRefCount();

    alignas(16) unsigned char place[sizeof(BlockingValue)];
    description->CopyConstruct(place, value);
    auto* const copy = reinterpret_cast<BlockingValue*>(place);
    EXPECT_EQ(chore->GetRefCount(), counted + 1) << "the copy counts the blocking controller";
    EXPECT_EQ(copy->GetInnerValue(), &inner);

    resource->Kill();
    EXPECT_EQ(value->GetInnerValue(), nullptr);
    EXPECT_EQ(value->GetBlockingController(), nullptr);
    EXPECT_EQ(chore->GetRefCount(), counted);
    const float full = 1.0f;
    ComputedValue<Transform> out{};
    copy->ComputeValue(&out, resource.Get(), 0.0f, &full);
    EXPECT_EQ(out.mValue.mRot, kQuarterTurnZ) << "the copy heard no stop";
    description->Destroy(copy);
    description->Delete(value);

    // Gone before its controller stops: the stop reaches nothing freed.
    const Ptr<PlaybackController> other = MakeController(1);
    {
        BlockingValue brief;
        brief.Init(String("rider"), &inner, &blocking, nullptr, other);
    }
    other->Kill();
}

// A chore agent instance starts a resource whose control animation places
// the rider: the resource's own "absoluteNode" value goes into the mix
// inside a blocking value (which the mixer entry owns), and the rider's
// node lands at the value's place moved by the blocking. Without the
// factory, with blocking off, or without the control value, the resource's
// value is mixed as it is.
class ChoreBlocking : public Blocking {
protected:
    void SetUp() override {
        Blocking::SetUp();
        InstallProceduralServices();
        InstallAnimationMixerOperations();
        auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
        chore->AddAgent(String("rider"));
        HandleObjectInfoRegistry::Get()->SetObject(mhChore, ResourceAddress(eResourceAddress_QbCache, Symbol("ride.chore")),
                                                   chore, GetMetaClassDescription<Chore>());
        mhChore.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    }

    void TearDown() override {
        RemoveProceduralServices();
        mhChore = Handle<Chore>();
        Blocking::TearDown();
    }

    Handle<Chore> mhChore;
};

TEST_F(ChoreBlocking, TheResourceNodeValueIsMixedBlocked) {
    struct Case {
        const char* what;
        bool bFactory;
        bool bEnabled;
        bool bControlValue;
        Vector3 position;   // of the rider's node where it hangs (the mover writes the local place)
    };
    const Case cases[] = {
        {"blocked", true, true, true, {1.0f, 0.0f, 3.0f}},
        {"blocking switched off", true, false, true, {1.0f, 0.0f, 0.0f}},
        {"no factory", false, true, true, {1.0f, 0.0f, 0.0f}},
        {"no control value", true, true, false, {1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.bFactory)
            RemoveProceduralServices();
        mpRider->GetNode()->SetLocalTransform(Transform());

        Animation ride;
        auto* const node = static_cast<SingleValue<Transform>*>(ride.AddAnimatedValue(
            std::make_unique<SingleValue<Transform>>(Symbol("absoluteNode"), Transform(Quaternion(), {1.0f, 0.0f, 0.0f}))));
        node->SetKind(AnimationValueInterfaceBase::eKindNodeTransform);
        ChoreResource resource;
        if (c.bControlValue) {
            auto* const place = resource.GetControlAnimation().AddAnimatedValue(
                std::make_unique<SingleValue<Transform>>(Symbol("absoluteNode"),
                                                          Transform(Quaternion(), {0.0f, 0.0f, 3.0f})));
            place->SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive | AnimationValueInterfaceBase::kFlagControlValue);
        }

        const Ptr<PlaybackController> choreController = MakeController(1);
        ChoreInst* const inst = choreController->AttachChoreInst(ChoreInst::Create());
        ASSERT_NE(inst, nullptr);
        inst->SetChore(mhChore);
        inst->SetController(choreController.Get());
        ChoreAgentInst* const agentInst = inst->AddAgentInst(mpRider, 0, nullptr);
        ASSERT_NE(agentInst, nullptr);
        agentInst->SetBlockingEnabled(c.bEnabled);
        agentInst->ApplyToAgent();
        const Ptr<PlaybackController> resourceController = MakeController(1);
        resourceController->SetParent(choreController.Get());
        agentInst->StartResource(resource, ride.GetObjectPointer(), ride.GetMetaClassDescription(),
                                 resourceController.Get());

        AnimationValueInterfaceBase* const mixer =
            agentInst->GetAnimation().FindAnimatedValue(Symbol("absoluteNode"), GetMetaClassDescription<Transform>());
        ASSERT_NE(mixer, nullptr);
        ASSERT_NE(mixer->GetMixer(), nullptr);
        AnimationMixerValueInfo* const entry = mixer->GetMixer()->FindContribution(resourceController.Get(), false);
        ASSERT_NE(entry, nullptr);
        const bool bBlocked = c.bFactory && c.bEnabled && c.bControlValue;
        if (bBlocked) {
            auto* const blocking = dynamic_cast<BlockingValue*>(entry->mpValue);
            ASSERT_NE(blocking, nullptr);
            EXPECT_EQ(blocking->GetInnerValue(), node);
            EXPECT_EQ(blocking->GetBlockingController(), choreController.Get());
            EXPECT_TRUE(blocking->TestFlags(AnimationValueInterfaceBase::kFlagRuntime));
        } else {
            EXPECT_EQ(entry->mpValue, node);
        }

        ASSERT_NE(AnimationManager::Find(mpRider), nullptr);
        Mover* const mover = Mover::Find(mpRider);
        ASSERT_NE(mover, nullptr);
        mover->Refresh();
        ExpectNear(mpRider->GetNode()->GetLocalTransform().mTrans, c.position, 1e-5f);

        // The chore ends: the mixer entry deletes the blocking value.
        resourceController->Kill();
        choreController->Kill();
        if (!c.bFactory)
            InstallProceduralServices();
    }
}

} // namespace
