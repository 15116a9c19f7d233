// A skeleton instance mixes its own pose: skinning matrices against an
// independent computation, the translation binding of its values, how one
// mixed placement lands on a joint, the once-per-frame updates by kind,
// root-node values, parent skeletons, joint corners, skeletons longer than
// the default weight table and the skeleton's bind data.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Agent.h"

#include "ChoresAgentFixture.h"
#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace SkeletonInstancePoseTest {

Quaternion Turn(const Vector3& axis, float degrees) {
    Quaternion q;
    q.SetAxisAngle(axis, degrees * float(M_PI) / 180.0f);
    return q;
}

Quaternion TurnZ(float degrees) { return Turn({0.0f, 0.0f, 1.0f}, degrees); }

// The angle about z of a rotation about z, in degrees.
float AngleZ(const Quaternion& q) { return 2.0f * std::atan2(q.z, q.w) * 180.0f / float(M_PI); }

// A whole pose that places some bones, each at full coverage scaled by the
// weights it is given, and names the bones it lists as animated. Counts its
// evaluations.
class PoseValue final : public AnimationValueInterfaceBase {
public:
    PoseValue(std::vector<std::pair<int32_t, Transform>> bones, std::vector<Symbol> names = {})
        : mBones(std::move(bones)), mNames(std::move(names)) {
        SetKind(eKindSkeletonPose);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    void CollectName(Set<Symbol, std::less<Symbol>>& names) const override {
        for (const Symbol name : mNames)
            names.insert(name);
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* weights) override {
        ++mEvaluations;
        auto& pose = *static_cast<SkeletonPose*>(out);
        for (const auto& [bone, placement] : mBones) {
            pose.SetBoneTransform(bone, placement);
            pose.GetCoverage()[bone] = weights ? weights[bone] : 1.0f;
        }
    }

    int mEvaluations = 0;

private:
    std::vector<std::pair<int32_t, Transform>> mBones;
    std::vector<Symbol> mNames;
};

// One node's placement, of a kind and flags; counts its evaluations.
class NodeValue final : public AnimationValueInterfaceBase {
public:
    NodeValue(const char* name, uint32_t kind, const Transform& placement, uint32_t flags = 0)
        : AnimationValueInterfaceBase(Symbol(name)), mPlacement(placement) {
        SetKind(kind);
        SetFlagBits(flags);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Transform>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        ++mEvaluations;
        WriteComputedResult(*static_cast<ComputedValue<Transform>*>(out), mPlacement, IsAdditive(), contribution);
    }

    int mEvaluations = 0;

private:
    Transform mPlacement;
};

// A value's translations relative to the bone's length.
constexpr uint32_t kLengthRelative = 0x200;

Skeleton::Bone Bone(Symbol name, int32_t parent, const Vector3& offset) {
    return Skeleton::Bone(name, parent, Transform(Quaternion::Identity, offset));
}

class SkeletonPoseInstance : public ChoresPoseFixture {
protected:
    // hip at (0, 1, 0) under the agent, arm 2 along x from it, hand 1 further.
    SkeletonInstance& MakeChain(const char* agentName) {
        return MakeRig(agentName, {Bone(Symbol("hip"), -1, {0, 1, 0}), Bone(Symbol("arm"), 0, {2, 0, 0}),
                                   Bone(Symbol("hand"), 1, {1, 0, 0})});
    }

    SkeletonInstance& MakeRig(const char* agentName, const std::vector<Skeleton::Bone>& bones) {
        Agent& agent = MakeAgent(agentName);
        SkeletonInstance* const instance = Skeleton::CreateInstance(
            &agent, *agent.GetNode(), HoldSkeleton((std::string(agentName) + ".skl").c_str(), bones));
        EXPECT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetBoneCount(), uint32_t(bones.size()));
        return *instance;
    }

    // The values added are the test's; their mixers let go of them first.
    template <class T>
    T& Keep(std::unique_ptr<T> value) {
        T& kept = *value;
        mValues.push_back(std::move(value));
        return kept;
    }

    void SetUp() override {
        ChoresPoseFixture::SetUp();
        mpController = MakeController(0);
    }

    // An empty whole pose (counting full updates) and a root-node value
    // (counting light ones) on the rig.
    std::pair<PoseValue*, NodeValue*> AddCountingValues(SkeletonInstance& rig) {
        PoseValue& pose = Keep(std::make_unique<PoseValue>(std::vector<std::pair<int32_t, Transform>>{}));
        // The pose binds the hip by length: so does the root value.
        NodeValue& root = Keep(std::make_unique<NodeValue>("hip", AnimationValueInterfaceBase::eKindRootClone,
                                                           Transform(), kLengthRelative));
        EXPECT_TRUE(rig.AddAnimatedValue(mpController.Get(), &pose));
        EXPECT_TRUE(rig.AddAnimatedValue(mpController.Get(), &root));
        return {&pose, &root};
    }

    void TearDown() override {
        mpController = nullptr;
        ChoresPoseFixture::TearDown();
        mValues.clear();
    }

    Ptr<PlaybackController> mpController;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
};

// The arm turned 90 degrees about z, the agent turned 90 degrees about y at
// (5, 0, -2): each bone's matrix is the one numpy computed
// (fixtures/make_skinning.py). The fixture's matrices act on column
// vectors, the engine's on row vectors: one is the other's transpose.
TEST_F(SkeletonPoseInstance, SkinningMatchesAnIndependentComputation) {
    std::ifstream file(std::string(CHORE_FIXTURES) + "/skinning.txt");
    ASSERT_TRUE(file.is_open());
    std::map<std::string, std::vector<float>> expected;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::vector<float>& values = expected[name];
        for (float value; fields >> value;)
            values.push_back(value);
        ASSERT_EQ(values.size(), 16u) << name;
    }

    SkeletonInstance& rig = MakeChain("skinned");
    rig.GetAgent()->GetNode()->SetWorldTransform({Turn({0, 1, 0}, 90), {5, 0, -2}});
    ASSERT_TRUE(rig.AddAnimatedValue(mpController.Get(), &Keep(std::make_unique<PoseValue>(
                                         std::vector<std::pair<int32_t, Transform>>{{1, {TurnZ(90), {2, 0, 0}}}}))));
    rig.Update(false, true);
    const char* const names[] = {"hip", "arm", "hand"};
    for (uint32_t bone = 0; bone < 3; ++bone) {
        SCOPED_TRACE(names[bone]);
        const std::vector<float>& column = expected[names[bone]];
        ASSERT_EQ(column.size(), 16u);
        const Matrix4& skin = rig.GetSkinningMatrices()[bone];
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(skin.At(col, row), column[size_t(row * 4 + col)], 1e-5f) << row << "," << col;
    }
}

// A whole pose binds the bones it names per axis and the others by length;
// a single bone's value then asks for the mode its length flag names and is
// refused on a bone bound to the other, until the bindings are reset.
TEST_F(SkeletonPoseInstance, PoseValuesBindTheirBonesPerAxisTheRestByLength) {
    SkeletonInstance& rig = MakeChain("bound");
    ASSERT_TRUE(rig.AddAnimatedValue(mpController.Get(),
                                     &Keep(std::make_unique<PoseValue>(std::vector<std::pair<int32_t, Transform>>{},
                                                                       std::vector<Symbol>{Symbol("arm")}))));
    const uint32_t bound[] = {SklNodeData::kFlagTranslationLength, SklNodeData::kFlagTranslationPerAxis,
                              SklNodeData::kFlagTranslationLength};
    for (uint32_t bone = 0; bone < 3; ++bone)
        EXPECT_EQ(rig.GetNodeData(bone).mFlags & SklNodeData::kFlagTranslationBound, bound[bone]) << bone;

    // A later pose is refused when it names a bone bound by length; the
    // bones it does not name keep their bindings.
    const struct {
        const char* what;
        std::vector<Symbol> names;
        bool bAccepted;
    } poses[] = {
        {"names the hip, bound by length", {Symbol("hip")}, false},
        {"names the arm again", {Symbol("arm")}, true},
        {"names nothing", {}, true},
    };
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.what);
        EXPECT_EQ(rig.AddAnimatedValue(mpController.Get(),
                                       &Keep(std::make_unique<PoseValue>(std::vector<std::pair<int32_t, Transform>>{},
                                                                         pose.names))),
                  pose.bAccepted);
        for (uint32_t bone = 0; bone < 3; ++bone)
            EXPECT_EQ(rig.GetNodeData(bone).mFlags & SklNodeData::kFlagTranslationBound, bound[bone]) << bone;
    }

    const struct {
        const char* name;
        uint32_t kind;
        uint32_t flags;
        bool bAccepted;
    } cases[] = {
        {"arm", AnimationValueInterfaceBase::eKindSkeletonBone, kLengthRelative, false},
        {"arm", AnimationValueInterfaceBase::eKindSkeletonBone, 0, true},
        {"hand", AnimationValueInterfaceBase::eKindSkeletonBone, kLengthRelative, true},
        {"hand", AnimationValueInterfaceBase::eKindSkeletonBone, 0, false},
        {"hip", AnimationValueInterfaceBase::eKindRootClone, kLengthRelative, true},
        {"nobody", AnimationValueInterfaceBase::eKindSkeletonBone, 0, false},
        {"arm", AnimationValueInterfaceBase::eKindNodeTransform, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.flags ? " by length" : " per axis"));
        NodeValue& value = Keep(std::make_unique<NodeValue>(c.name, c.kind, Transform(), c.flags));
        EXPECT_EQ(rig.AddAnimatedValue(mpController.Get(), &value), c.bAccepted);
    }

    rig.ResetHomogenousInfo(rig.GetSkeleton());
    EXPECT_TRUE(rig.AddAnimatedValue(mpController.Get(),
                                     &Keep(std::make_unique<NodeValue>("arm", AnimationValueInterfaceBase::eKindSkeletonBone,
                                                                       Transform(), kLengthRelative))))
        << "the reset cleared the binding";
}

// One mixed placement onto a joint whose stored placement is turned 30
// degrees about z at (1, 0, 0), the value turned 90 at (3, 0, 0).
TEST(SkeletonJointBlend, AppliesAWeightedPlacement) {
    const Transform value{TurnZ(90), {3, 0, 0}};
    const Transform additive{TurnZ(10), {0, 1, 0}};
    const Transform none{Quaternion(0, 0, 0, 0), {0, 0, 0}};
    const uint32_t fromPose = SklNodeData::kFlagBlendFromPose, ik = SklNodeData::kFlagIKDriven;
    const struct {
        const char* what;
        uint32_t flags;
        const Transform& mixed;
        float weight;
        bool bAdditive;
        bool bIKPass;
        float nodeAngle;
        float nodeX;
        float storedAngle;
    } cases[] = {
        {"whole", fromPose, value, 1.0f, false, false, 90, 3, 90},
        {"half from the stored pose", fromPose, value, 0.5f, false, false, 60, 2, 60},
        {"half from the identity", 0, value, 0.5f, false, false, 45, 2, 45},
        {"nothing keeps the stored pose", fromPose, none, 0.0f, false, false, 30, 1, 30},
        {"nothing from the identity", 0, none, 0.0f, false, false, 0, 1, 0},
        // The additive part turns and moves the node; the stored pose stays
        // without it.
        {"additive on top", fromPose, value, 1.0f, true, false, 100, 3, 90},
        {"IK pass skips other joints", fromPose, value, 1.0f, false, true, 30, 1, 30},
        // The IK pass places the node alone: the solve stays out of the
        // stored pose that partial poses blend from.
        {"IK joint, first pass", fromPose | ik, value, 1.0f, false, false, 90, 3, 90},
        {"IK joint, IK pass: node only", fromPose | ik, value, 1.0f, false, true, 90, 3, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SklNodeData joint;
        joint.mFlags = c.flags;
        joint.mCurrentTransform = {TurnZ(30), {1, 0, 0}};
        joint.mNode.SetLocalTransform(joint.mCurrentTransform);
        joint.ApplyAnimatedTransform(c.mixed, c.bAdditive ? &additive : nullptr, c.weight, c.weight, c.bIKPass);
        const Transform& local = joint.mNode.GetLocalTransform();
        EXPECT_NEAR(AngleZ(local.mRot), c.nodeAngle, 1e-3f);
        const float movedY = c.bAdditive ? 1.0f : 0.0f;
        // The additive translation turns with the placement: (0, 1, 0) by 90 degrees.
        MathExpect::ExpectNear(local.mTrans, c.bAdditive ? Vector3(c.nodeX - movedY, 0, 0) : Vector3(c.nodeX, 0, 0),
                               1e-4f);
        EXPECT_NEAR(AngleZ(joint.mCurrentTransform.mRot), c.storedAngle, 1e-3f);
    }
}

// Each row starts a new frame with a pose value and a root-node value on a
// fresh chain, then makes its calls: how often the pose mixer (full
// updates) and the root-node mixer (light updates) ran.
TEST_F(SkeletonPoseInstance, UpdatesOncePerFrameAndKind) {
    enum Call { kFull, kFullForced, kLight, kEnsure, kNextFrame };
    const struct {
        const char* what;
        std::vector<Call> calls;
        int full;
        int light;
    } cases[] = {
        {"full twice", {kFull, kFull}, 1, 0},
        {"full, then forced", {kFull, kFullForced}, 2, 0},
        {"light after full: nothing", {kFull, kLight}, 1, 0},
        {"full after light still runs", {kLight, kFull}, 1, 1},
        {"light twice", {kLight, kLight}, 0, 1},
        {"ensure repeats the last kind once a frame", {kLight, kNextFrame, kEnsure, kEnsure}, 0, 2},
        {"ensure in the same frame: nothing", {kFull, kEnsure}, 1, 0},
        {"an instance never asked updates fully", {kEnsure}, 1, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkeletonInstance& rig = MakeChain(("frames" + std::to_string(row++)).c_str());
        const auto [pose, root] = AddCountingValues(rig);
        FrameTimer::AdvanceFrameCounter();
        for (const Call call : c.calls) {
            switch (call) {
            case kFull: rig.Update(false, false); break;
            case kFullForced: rig.Update(false, true); break;
            case kLight: rig.Update(true, false); break;
            case kEnsure: rig.EnsureUpdated(); break;
            case kNextFrame: FrameTimer::AdvanceFrameCounter(); break;
            }
        }
        EXPECT_EQ(pose->mEvaluations, c.full);
        EXPECT_EQ(root->mEvaluations, c.light);
    }
}

// A single bone's value joins the pose mixer (in a compound the mixer makes
// for its controller) and poses its bone in full updates.
TEST_F(SkeletonPoseInstance, SingleBoneValuesPoseThroughThePoseMixer) {
    SkeletonInstance& rig = MakeChain("single");
    auto track = std::make_unique<KeyframedValue<Transform>>(Symbol("arm"));
    track->SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
    track->SetFlagBits(kLengthRelative);
    track->AddSample(0.0f, Transform(TurnZ(90), {2, 0, 0}), eTangentKnot);
    ASSERT_TRUE(rig.AddAnimatedValue(mpController.Get(), &Keep(std::move(track))));
    rig.Update(false, true);
    EXPECT_NEAR(AngleZ(rig.GetNodeData(1).mNode.GetLocalTransform().mRot), 90.0f, 1e-3f);
}

// A root-node value moves the root bone, and its skinning matrix, in light
// updates only; a full update takes the root from the pose mixer.
TEST_F(SkeletonPoseInstance, RootNodeValuesMoveTheRootInLightUpdatesOnly) {
    for (const bool bLight : {false, true}) {
        SCOPED_TRACE(bLight ? "light" : "full");
        SkeletonInstance& rig = MakeChain(bLight ? "light" : "full");
        ASSERT_TRUE(rig.AddAnimatedValue(mpController.Get(),
                                         &Keep(std::make_unique<NodeValue>(
                                             "hip", AnimationValueInterfaceBase::eKindRootClone,
                                             Transform(Quaternion::Identity, {0, 3, 0})))));
        FrameTimer::AdvanceFrameCounter();
        rig.Update(bLight, false);
        const float y = bLight ? 3.0f : 1.0f;
        MathExpect::ExpectNear(rig.GetNodeData(0).mNode.GetLocalTransform().mTrans, Vector3(0, y, 0));
        MathExpect::ExpectNear(rig.GetSkinningMatrices()[0].TransformPoint({0, 1, 0}), Vector3(0, y, 0));
    }
}

// An agent hung below another's node updates the parent's skeleton first,
// in the kind of the parent's last update.
TEST_F(SkeletonPoseInstance, AChildUpdatesItsParentFirst) {
    for (const bool bParentLight : {false, true}) {
        SCOPED_TRACE(bParentLight ? "parent last light" : "parent last full");
        SkeletonInstance& parent = MakeChain(bParentLight ? "carrierL" : "carrierF");
        SkeletonInstance& child = MakeChain(bParentLight ? "riderL" : "riderF");
        ASSERT_TRUE(child.GetAgent()->GetNode()->Attach(parent.GetAgent()->GetNode(), false));
        const auto [pose, root] = AddCountingValues(parent);
        FrameTimer::AdvanceFrameCounter();
        parent.Update(bParentLight, false);
        FrameTimer::AdvanceFrameCounter();
        child.Update(false, false);
        EXPECT_EQ(pose->mEvaluations, bParentLight ? 0 : 2);
        EXPECT_EQ(root->mEvaluations, bParentLight ? 2 : 0);
        child.Update(false, false);
        EXPECT_EQ(pose->mEvaluations + root->mEvaluations, 2) << "the parent once per frame";
    }
}

// A joint-corner bone (known by its name's hash) whose limb lacks the
// reference node, or the reference node's child, skins as any other bone;
// on a straight limb it sits at the reference node with its parent's
// rotation.
TEST_F(SkeletonPoseInstance, JointCornersWithoutTheirLimbSkinAsAnyBone) {
    const Symbol corner = Symbol::FromCrc(0x395D4FF622AC84E6ull);
    const Symbol reference = Symbol::FromCrc(0xDE4765735DDE8DF2ull);
    const Skeleton::Bone shoulder = Bone(Symbol("shoulder"), -1, {0, 1, 0});
    const Skeleton::Bone cornerBone = Bone(corner, 0, {1, 0, 0});
    const Skeleton::Bone elbow = Bone(reference, 0, {2, 0, 0});
    const Skeleton::Bone wrist = Bone(Symbol("wrist"), 2, {1, 0, 0});
    const struct {
        const char* what;
        std::vector<Skeleton::Bone> bones;
        bool bAtElbow;
    } cases[] = {
        {"no reference node", {shoulder, cornerBone}, false},
        {"a reference node without a child", {shoulder, cornerBone, elbow}, false},
        {"a straight limb", {shoulder, cornerBone, elbow, wrist}, true},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkeletonInstance& rig = MakeRig(("limb" + std::to_string(row++)).c_str(), c.bones);
        // The corner bone turned: its plain skin transform is no identity.
        ASSERT_TRUE(rig.AddAnimatedValue(mpController.Get(),
                                         &Keep(std::make_unique<PoseValue>(std::vector<std::pair<int32_t, Transform>>{
                                             {1, {TurnZ(45), {1, 0, 0}}}}))));
        rig.Update(false, true);
        const Matrix4 plain = rig.GetSkinningMatrices()[1];
        rig.SetProceduralJointCorners(true);
        rig.Update(false, true);
        const Vector3 cornerAtRest{1, 1, 0};
        const Vector3 expected = c.bAtElbow ? Vector3(2, 1, 0) : plain.TransformPoint(cornerAtRest);
        MathExpect::ExpectNear(rig.GetSkinningMatrices()[1].TransformPoint(cornerAtRest), expected, 1e-5f);
    }
}

// A skeleton longer than the default weight table of 512 poses its last
// bone (the tables grow with the skeleton).
TEST_F(SkeletonPoseInstance, SkeletonsLongerThanTheDefaultTablePose) {
    std::vector<Skeleton::Bone> bones;
    for (int32_t i = 0; i < 600; ++i)
        bones.push_back(Bone(Symbol(("bone" + std::to_string(i)).c_str()), i - 1, {0, 0.1f, 0}));
    SkeletonInstance& rig = MakeRig("long", bones);
    ASSERT_TRUE(rig.AddAnimatedValue(mpController.Get(), &Keep(std::make_unique<PoseValue>(
                                                             std::vector<std::pair<int32_t, Transform>>{
                                                                 {599, {TurnZ(90), {0, 0.1f, 0}}}}))));
    rig.Update(false, true);
    EXPECT_NEAR(AngleZ(rig.GetNodeData(599).mNode.GetLocalTransform().mRot), 90.0f, 1e-3f);
}

// Bind data: each bone's length is its rest offset's; the direction
// correction turns the offset, divided per axis by the animation
// translation scale, back onto the offset (none when they agree).
TEST(SkeletonBindData, LengthsAndDirectionCorrections) {
    const struct {
        Vector3 offset;
        Vector3 animScale;
        float length;
    } cases[] = {
        {{2, 0, 0}, {1, 1, 1}, 2.0f},
        {{1, 1, 0}, {1, 2, 1}, std::sqrt(2.0f)},
        {{0, 3, 4}, {1, 1, 0.5f}, 5.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.x << "," << c.offset.y << "," << c.offset.z);
        Skeleton skeleton;
        skeleton.mBones = {Bone(Symbol("root"), -1, {0, 1, 0}), Bone(Symbol("bone"), 0, c.offset)};
        skeleton.mBones[1].mAnimTranslationScale = c.animScale;
        skeleton.ComputeBindData();
        const Skeleton::Bone& bone = skeleton.mBones[1];
        EXPECT_NEAR(bone.mUniformScale, c.length, 1e-5f);
        MathExpect::ExpectNear(bone.mRestXform.mTrans, c.offset + Vector3(0, 1, 0));
        const Vector3 d = c.offset * (1.0f / c.length);
        Vector3 scaled{d.x / c.animScale.x, d.y / c.animScale.y, d.z / c.animScale.z};
        scaled = scaled * (1.0f / std::sqrt(scaled.x * scaled.x + scaled.y * scaled.y + scaled.z * scaled.z));
        MathExpect::ExpectNear(bone.mScaleRotation.Rotate(scaled), d, 1e-5f);
    }
}

} // namespace SkeletonInstancePoseTest
