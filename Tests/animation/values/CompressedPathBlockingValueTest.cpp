// Path blocking values over a scene stand-in: the damped turn towards the
// focus, the output left alone when there is nothing to move, the time of
// the bound controller's parent and the binding's lifetime, and the focus
// keys' own curve.

#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/PathBlockingSceneService.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace {

using PathInfoKey = CompressedPathBlockingValue::CompressedPathInfoKey;

// A positive angle turns +z towards +x, so 90 degrees looks along +x. The expected yaws in the
// tests below follow this direction.
Quaternion AboutY(float degrees) {
    Quaternion q;
    q.SetAxisAngle({0.0f, 1.0f, 0.0f}, degrees * 3.14159265f / 180.0f);
    return q;
}

// Rotations equal up to sign.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b) {
    // A quaternion and its negative are the same rotation, with a dot product of 1 or -1, hence
    // the absolute value. The dot is the cosine of half the angle between the two, so the
    // tolerance of 1e-5 lets through a difference of about half a degree.
    EXPECT_NEAR(std::fabs(a.Dot(b)), 1.0f, 1e-5f) << "(" << a.x << " " << a.y << " " << a.z << " " << a.w << ")";
}

// Agents by name, each with an optional node (its global transform) and
// mover (its rotation); a focus bone resolves to a node of its own.
class SceneStandIn final : public PathBlockingSceneService {
public:
    // Agents and nodes are only addresses in disguise: an Agent pointer is the address of a
    // record, a Node pointer the address of a global transform. The maps do not move their
    // elements on insertion, so both stay valid while agents are added.
    struct AgentRecord {
        bool bHasNode = true;
        bool bHasMover = true;
        Transform mLocal;
        Transform mGlobal;
        Quaternion mMoverRotation;
        std::map<Symbol, Transform> mBones;   // global transforms
    };

    Agent* FindTopSceneAgent(Symbol name) override {
        const auto found = mAgents.find(name);
        return found == mAgents.end() ? nullptr : reinterpret_cast<Agent*>(&found->second);
    }
    Node* GetAgentNode(Agent* agent) override {
        AgentRecord* const record = Of(agent);
        return record->bHasNode ? reinterpret_cast<Node*>(&record->mGlobal) : nullptr;
    }
    // Searches for the agent whose global transform is this node. A bone's node belongs to no
    // record in that sense and gets a default transform.
    Transform GetLocalTransform(Node* node) override {
        for (auto& [name, record] : mAgents) {
            if (reinterpret_cast<Node*>(&record.mGlobal) == node)
                return record.mLocal;
        }
        return Transform();
    }
    // Works for agent nodes and bone nodes alike, since both are addresses of a global transform.
    Transform GetGlobalTransform(Node* node) override { return *reinterpret_cast<Transform*>(node); }
    // The rotation is written even when the agent has no mover, so only the returned bool tells
    // whether it may be used.
    bool GetMoverRotation(Agent* agent, Quaternion& rotation) override {
        AgentRecord* const record = Of(agent);
        rotation = record->mMoverRotation;
        return record->bHasMover;
    }
    // An agent without a node gives null even if it has the bone; an unknown bone falls back to
    // the agent's own node.
    Node* FindFocusNode(Agent* agent, Symbol boneName) override {
        AgentRecord* const record = Of(agent);
        if (!record->bHasNode)
            return nullptr;
        const auto bone = record->mBones.find(boneName);
        return reinterpret_cast<Node*>(bone == record->mBones.end() ? &record->mGlobal : &bone->second);
    }

    // Undoes the cast made by FindTopSceneAgent. The pointer must come from there and must not be
    // null, as the callers use the record at once.
    static AgentRecord* Of(Agent* agent) { return reinterpret_cast<AgentRecord*>(agent); }

    std::map<Symbol, AgentRecord> mAgents;
};

class PathBlockingValues : public testing::Test {
protected:
    // The walker goes from x = 0 to x = 10 in ten seconds, so its x equals the time. Its keys hold
    // no rotation while its mover faces 90 degrees, which leaves a turn of 90 to make. The frame
    // of 0.1 s is long enough to finish that turn in one step.
    void SetUp() override {
        PlaybackController::DestroyUnreferenced();
        mScene.mAgents[Symbol("walker")].mMoverRotation = AboutY(90.0f);
        mValue.mAgentName = Symbol("walker");
        mValue.AddSample(0.0f, Transform(Quaternion::Identity, {0.0f, 0.0f, 0.0f}), eTangentKnot);
        mValue.AddSample(10.0f, Transform(Quaternion::Identity, {10.0f, 0.0f, 0.0f}), eTangentKnot);
        Frame(0.1f);
    }
    // Frame time and controllers are shared by the whole process, so both are put back for
    // whichever test runs next.
    void TearDown() override {
        FrameTimer::Reset();
        PlaybackController::DestroyUnreferenced();
    }

    static void Frame(float seconds) { FrameTimer::UpdateWithElapsed(seconds); }

    // The record is new on each call, and no controller is passed, so the time comes from the
    // argument unless the value is bound to a controller with a parent.
    ComputedValue<Transform> Compute(float time) {
        ComputedValue<Transform> out;
        mValue.ComputeValue(&out, nullptr, time, &kContribution);
        return out;
    }

    static constexpr float kContribution = 0.5f;
    // The order of these members matters: the scene must exist before it is installed as the
    // service. Destruction runs backwards, so the value goes first, then the service is withdrawn,
    // then the scene.
    SceneStandIn mScene;
    ScopedService<PathBlockingSceneService> mInstalled{mScene};
    CompressedPathBlockingValue mValue;
};

TEST_F(PathBlockingValues, TurnsTowardsTheTargetByFrameTimeTimesDamping) {
    // The share of the turn made is frame time times damping, at most 1. With a damping of 25,
    // 0.02 s makes half of the 90 degrees and leaves 45. The rows without a key fit a damping of
    // 12.5: 0.02 s makes a quarter and leaves 67.5, while 0.1 s would make 1.25 and is held at the
    // target.
    const struct {
        const char* what;
        float frame;
        float damping;   // of a single focus key without a focus agent; 0: no focus keys
        float turned;    // degrees left of the mover's 90
    } cases[] = {
        {"a frame of 0.02 s turns a quarter", 0.02f, 0.0f, 67.5f},
        {"a frame of 0.1 s jumps to the target", 0.1f, 0.0f, 0.0f},
        {"a long frame does not overshoot", 0.5f, 0.0f, 0.0f},
        {"a focus key's damping applies", 0.02f, 25.0f, 45.0f},
        {"a paused frame does not turn", 0.0f, 0.0f, 90.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the focus key of the row before, whose damping would otherwise apply to this one.
        mValue.mCompressedPathInfoKeys.mSamples.Truncate(0);
        if (c.damping > 0.0f) {
            PathInfoKey key;
            key.mfDampingFactor = c.damping;
            mValue.mCompressedPathInfoKeys.AddSample(0.0f, key, eTangentKnot);
        }
        Frame(c.frame);
        const ComputedValue<Transform> out = Compute(5.0f);
        ExpectSameRotation(out.mValue.mRot, AboutY(c.turned));
        // The position is not damped: x is 5 at time 5 however far the turn has got, even in a
        // paused frame.
        EXPECT_NEAR(out.mValue.mTrans.x, 5.0f, 1e-5f);
        EXPECT_EQ(out.mPosContribution, kContribution);
        EXPECT_EQ(out.mRotContribution, kContribution);
    }
}

TEST_F(PathBlockingValues, LooksAtTheFocusAgentOrItsBone) {
    SceneStandIn::AgentRecord& target = mScene.mAgents[Symbol("lamp")];
    // The lamp stands exactly where the walker is at time 5, so only the offset or the bone gives
    // a direction. The offset (0, 0, 5), turned by the lamp's 90 degrees, becomes (5, 0, 0), so
    // the walker looks along +x, a yaw of 90. The bone lies at (-5, 0, -5) from the walker, a yaw
    // of -135.
    target.mGlobal = Transform(AboutY(90.0f), {5.0f, 0.0f, 0.0f});
    target.mBones[Symbol("head")] = Transform(Quaternion::Identity, {0.0f, 0.0f, -5.0f});
    const struct {
        const char* what;
        const char* focus;
        const char* bone;
        Vector3 offset;
        float expected;   // yaw in degrees, from the walker at (5, 0, 0)
    } cases[] = {
        {"an offset turned with the focus node", "lamp", "", {0.0f, 0.0f, 5.0f}, 90.0f},
        {"a bone of the focus agent", "lamp", "head", {0.0f, 0.0f, 0.0f}, -135.0f},
        {"a missing bone falls back to the node", "lamp", "tail", {0.0f, 0.0f, 5.0f}, 90.0f},
        {"a missing focus agent looks along the path", "nobody", "", {0.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mValue.mCompressedPathInfoKeys.mSamples.Truncate(0);
        PathInfoKey key;
        key.mFocusAgentName = Symbol(c.focus);
        key.mFocusAgentBoneName = c.bone[0] ? Symbol(c.bone) : Symbol();
        key.mFocusAgentOffset = c.offset;
        mValue.mCompressedPathInfoKeys.AddSample(0.0f, key, eTangentKnot);
        ExpectSameRotation(Compute(5.0f).mValue.mRot, AboutY(c.expected));
    }
}

TEST_F(PathBlockingValues, LeavesTheOutputWhenThereIsNothingToMove) {
    const struct {
        const char* what;
        void (*spoil)(SceneStandIn& scene, CompressedPathBlockingValue& value);
    } cases[] = {
        {"no transform keys", [](SceneStandIn&, CompressedPathBlockingValue& v) { v.mSamples.Truncate(0); }},
        {"no such agent", [](SceneStandIn&, CompressedPathBlockingValue& v) { v.mAgentName = Symbol("ghost"); }},
        {"no node", [](SceneStandIn& s, CompressedPathBlockingValue&) { s.mAgents[Symbol("walker")].bHasNode = false; }},
        {"no mover", [](SceneStandIn& s, CompressedPathBlockingValue&) { s.mAgents[Symbol("walker")].bHasMover = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Scene and value are copied for each row, so what one row spoils is whole again for the
        // next. The copied scene serves as the service in place of the fixture's own for that
        // round.
        SceneStandIn scene = mScene;
        ScopedService<PathBlockingSceneService> installed(scene);
        CompressedPathBlockingValue value(mValue);
        c.spoil(scene, value);
        ComputedValue<Transform> out;
        // Filled with a pattern rather than left at its defaults, since writing a default, such as
        // a contribution of 0, would go unseen in a fresh record. The copy below takes the padding
        // too, which makes the memcmp exact.
        std::memset(static_cast<void*>(&out), 0x5A, sizeof(out));
        ComputedValue<Transform> before;
        std::memcpy(static_cast<void*>(&before), &out, sizeof(out));
        value.ComputeValue(&out, nullptr, 5.0f, &kContribution);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);
    }
}

TEST_F(PathBlockingValues, FollowsTheBoundControllersParentUntilItStops) {
    const Ptr<PlaybackController> parent = PlaybackController::Create();
    const Ptr<PlaybackController> child = PlaybackController::Create();
    const Ptr<PlaybackController> other = PlaybackController::Create();
    child->SetParent(parent);
    parent->SetTime(7.0f);

    // Binding to the child makes its parent the source of time. The parent stands at 7, so x is 7
    // although Compute passes 1.
    mValue.SetPlaybackController(child);
    EXPECT_EQ(mValue.GetBoundController(), child.Get());
    EXPECT_EQ(mValue.GetTimeController(), parent.Get());
    EXPECT_NEAR(Compute(1.0f).mValue.mTrans.x, 7.0f, 1e-5f) << "the parent's time, not the argument";

    {
        // A copy is bound too, and lets go when it is destroyed.
        CompressedPathBlockingValue copy(mValue);
        // The copy registers with the child on its own account. Its end must not loosen the
        // original's binding, which the rebind below still starts from.
        EXPECT_EQ(copy.GetBoundController(), child.Get());
    }

    // A rebind lets go of the first controller.
    mValue.SetPlaybackController(other);
    // The first controller stops only after the rebind. If it still knew the value, this stop
    // would clear the new binding as well.
    child->StopAndFinish();
    EXPECT_EQ(mValue.GetBoundController(), other.Get());
    EXPECT_EQ(mValue.GetTimeController(), nullptr) << "the other controller has no parent";

    // The child can be bound again although it was stopped before; it is the next stop that ends
    // this binding.
    mValue.SetPlaybackController(child);
    child->StopAndFinish();
    EXPECT_EQ(mValue.GetBoundController(), nullptr);
    EXPECT_EQ(mValue.GetTimeController(), nullptr);
    EXPECT_NEAR(Compute(1.0f).mValue.mTrans.x, 1.0f, 1e-5f) << "the argument again";

    // Destroyed while bound: a later stop reaches nothing.
    auto* const bound = new CompressedPathBlockingValue(mValue);
    bound->SetPlaybackController(child);
    delete bound;
    child->StopAndFinish();
    child->Kill();
}

TEST_F(PathBlockingValues, ClonesArePlainTransformValues) {
    mValue.SetPlaybackController(PlaybackController::Create());
    const std::unique_ptr<AnimationValueInterfaceBase> clone = mValue.Clone();
    ASSERT_NE(clone, nullptr);
    // The clone has the type of the base value, so it carries the transform keys but not the agent
    // name, the focus keys or the binding.
    EXPECT_EQ(clone->GetMetaClassDescription(), GetMetaClassDescription<KeyframedValue<Transform>>());
    EXPECT_EQ(static_cast<KeyframedValue<Transform>*>(clone->GetObjectPointer())->mSamples.mSize, 2);
    EXPECT_EQ(static_cast<AnimationValueInterfaceBase&>(mValue).GetMetaClassDescription(),
              GetMetaClassDescription<CompressedPathBlockingValue>());
    mValue.SetPlaybackController(nullptr);
}

TEST_F(PathBlockingValues, FocusKeysBlendTheirNumbersAndKeepTheirNames) {
    KeyframedValue<PathInfoKey> keys;
    PathInfoKey a, b;
    a.mFocusAgentName = Symbol("a");
    b.mFocusAgentName = Symbol("b");
    a.mfDampingFactor = 10.0f;
    b.mfDampingFactor = 20.0f;
    b.mFocusAgentOffset = {2.0f, 4.0f, 6.0f};
    keys.AddSample(0.0f, a, eTangentKnot);
    keys.AddSample(1.0f, b, eTangentKnot);
    // Halfway between the keys the damping is 15 and the offset half of (2, 4, 6). A name has no
    // halfway, so the earlier key's is kept.
    const PathInfoKey half = keys.Evaluate(0.5f);
    EXPECT_FLOAT_EQ(half.mfDampingFactor, 15.0f);
    EXPECT_EQ(half.mFocusAgentOffset, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(half.mFocusAgentName, Symbol("a"));

    // Two keys at one time give the first key's orientation.
    mValue.mCompressedPathInfoKeys = keys;
    // Half a microsecond after the first key, which counts as the same time; blending would have
    // to divide by that tiny span. The keys stay in rising order.
    mValue.mCompressedPathInfoKeys.mSamples[1].mTime = 0.0000005f;
    float damping = 0.0f;
    // Seen from the origin, agent a lies along +z, which needs no turn, and agent b along +x, a
    // yaw of 90. Using the wrong key, or a mix of both, would show in the rotation.
    mScene.mAgents[Symbol("a")].mGlobal.mTrans = {0.0f, 0.0f, 10.0f};
    mScene.mAgents[Symbol("b")].mGlobal.mTrans = {10.0f, 0.0f, 0.0f};
    ExpectSameRotation(mValue.GetRotationAtTime(0.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, damping),
                       Quaternion::Identity);
    // Set to 0 before the call, so the 10 is the first key's damping handed back, neither the
    // second key's 20 nor the blend of 15.
    EXPECT_EQ(damping, 10.0f);
}

} // namespace
