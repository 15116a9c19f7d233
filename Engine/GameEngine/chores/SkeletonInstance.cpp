/*
 * Turns animation values into joint placements and skinning matrices for one agent. Create hangs a
 * root node under the agent's node, and SetSkeleton hangs one joint per bone below it.
 * AddAnimatedValue sorts values into the pose mixer, the root mixer or an extra node's mixer; an
 * update then mixes them, writes the joints' local transforms, runs the IK cycle if there is an IK
 * skeleton, and derives the matrices. A light update handles just the root bone and the extra
 * nodes. The frame number of the last update keeps the work to one pass per frame unless more is
 * asked for.
 */
#include "GameEngine/chores/SkeletonInstance.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/animation/values/SkeletonInstanceFactory.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/AgentModules.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace {

// The translation divided by the scale per axis; an axis scaled by nothing
// keeps its value rather than dividing by zero.
Vector3 Unscaled(const Vector3& translation, const Vector3& scale) {
    // A translation of 6 under a scale of 2 becomes 3; under a scale of 0 it stays 6.
    auto divide = [](float value, float by) { return by != 0.0f ? value / by : value; };
    return {divide(translation.x, scale.x), divide(translation.y, scale.y), divide(translation.z, scale.z)};
}

// The inverse of Unscaled: an axis scaled by nothing was kept as it was.
Vector3 Rescaled(const Vector3& translation, const Vector3& scale) {
    auto multiply = [](float value, float by) { return by != 0.0f ? value * by : value; };
    return {multiply(translation.x, scale.x), multiply(translation.y, scale.y), multiply(translation.z, scale.z)};
}

bool SameTransform(const Transform& a, const Transform& b) {
    return a.mRot == b.mRot && a.mTrans == b.mTrans;
}

// The node itself or one of its ancestors.
bool IsSelfOrAbove(const Node& ancestor, const Node* node) {
    // The walk starts at the node itself, so a node counts as above itself; a null node gives
    // false.
    for (; node; node = node->GetParent()) {
        if (node == &ancestor)
            return true;
    }
    return false;
}

// Lets go of the entry's node: whatever hangs on it keeps its world
// placement.
void UnhangNode(Node& node) {
    // The head is read anew each time because a detached child leaves the list; the loop ends when
    // no child is left.
    while (Node* const child = node.GetFirstChild())
        child->Detach(true);
    node.Detach(false);
}

// A value's flag: its translations are relative to the bone's length.
constexpr uint32_t kValueFlagLengthRelative = 0x200;
// Above this a weight counts as whole.
constexpr float kWholeWeight = 0.999999f;

Vector3 NormalizedOr(const Vector3& v) {
    // Compares the squared length, so the limit is a length of 1e-10. For example (3, 0, 4) has
    // the square 25 and gives (0.6, 0, 0.8), while a zero vector comes back as zero.
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    // A degenerate vector counts as length 1.
    return lengthSquared < 1e-20f ? v : v * (1.0f / std::sqrt(lengthSquared));
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The skin transform of a bone placed at `placement` (in the world) whose
// inverse rest placement is `inverseRest`, seen from the agent at `world`.
Transform SkinTransform(const Transform& placement, const Transform& world, const Transform& inverseRest) {
    // A bone in its rest placement cancels out to the identity. Without rotations, a bone that
    // rests at height 3 and now stands at height 5 above the agent gives a skin translation of 2.
    return placement.RelativeTo(world) * inverseRest;
}

} // namespace

Vector3 SklNodeData::ToNodeTranslation(const Vector3& translation) const {
    // Rotates first and scales second; ToAnimationTranslation undoes the two in the opposite
    // order. With no rotation and a scale of 2, an animated 3 becomes 6 on the node and 3 again on
    // the way back.
    return Rescaled(mScaleRotation.Rotate(translation), mScale);
}

Vector3 SklNodeData::ToAnimationTranslation(const Vector3& translation) const {
    // The scale was applied last, so it has to come off first; with different scales per axis the
    // other order gives another vector.
    return mScaleRotation.Conjugate().Rotate(Unscaled(translation, mScale));
}

// Copies the pose data but leaves mNode alone. The node is linked to its parent and children by
// address, so the target keeps its own name and place in the tree.
SklNodeData& SklNodeData::operator=(const SklNodeData& other) {
    mParentIndex = other.mParentIndex;
    mScale = other.mScale;
    mScaleRotation = other.mScaleRotation;
    mRestTransform = other.mRestTransform;
    mCurrentTransform = other.mCurrentTransform;
    mInverseRestPose = other.mInverseRestPose;
    mPose = other.mPose;
    mFlags = other.mFlags;
    return *this;
}

// Fixes how a bone's translations are to be read: relative to its length or per axis. The first
// value to bind the bone decides, a later one of the same kind is accepted with nothing changed,
// and one of the other kind is refused, because a single mScale cannot serve both.
bool SklNodeData::BindTranslationMode(bool bLengthMode, const Vector3& scale) {
    const uint32_t wanted = bLengthMode ? kFlagTranslationLength : kFlagTranslationPerAxis;
    if (mFlags & kFlagTranslationBound) {
        if (mFlags & wanted)
            return true;
        // A refusal means the bone is bound the other way from what was asked, so the two texts
        // are chosen in opposite directions.
        ConsolePrintf("SkeletonInstance: bone %s (name hash) is bound %s; a value %s is refused\n", mNode.GetName().AsCrcText(),
                      bLengthMode ? "per axis" : "by length",
                      bLengthMode ? "relative to its length" : "per axis");
        ConsoleSetStatus(2, nullptr);
        return false;
    }
    mFlags |= wanted;
    // Length mode keeps the scale that ApplyBoneScale set; per-axis mode replaces it with the
    // caller's and drops the rotation.
    if (!bLengthMode) {
        mScale = scale;
        mScaleRotation = Quaternion::Identity;
    }
    const Transform& local = mNode.GetLocalTransform();
    // The scale may just have changed, so the current pose is worked out again from where the node
    // stands. With a node at 6 and a new scale of 2 it becomes 3; otherwise the next blend would
    // start from the wrong place.
    mCurrentTransform = {local.mRot, ToAnimationTranslation(local.mTrans)};
    return true;
}

// Blends one mixed value into the joint and writes the node if the result differs. The normal pass
// also stores the blend in mCurrentTransform as the start of the next one; the IK pass touches
// just the joints flagged as IK-driven and stores nothing.
void SklNodeData::ApplyAnimatedTransform(const Transform& value, const Transform* additive, float translationWeight,
                                         float rotationWeight, bool bIKPass) {
    const bool bIKDriven = (mFlags & kFlagIKDriven) != 0;
    if (bIKPass && !bIKDriven)
        return;
    // A plain linear blend from the current pose: from 2 towards 10 with weight 0.25 gives 4,
    // weight 0 keeps 2.
    Vector3 t = mCurrentTransform.mTrans + (value.mTrans - mCurrentTransform.mTrans) * translationWeight;
    Quaternion q;
    if (rotationWeight > kWholeWeight) {
        // Mixed layers sum their rotations unnormalised.
        q = value.mRot;
        q.Normalize();
    } else {
        // A partial weight needs something for the remainder: the joint's current rotation when
        // kFlagBlendFromPose is set, no rotation otherwise.
        const Quaternion& base = (mFlags & kFlagBlendFromPose) ? mCurrentTransform.mRot : Quaternion::Identity;
        Quaternion::NLerp(q, base, value.mRot, rotationWeight);
    }
    // The solved pose is kept out of mCurrentTransform, so the next frame blends from the animated
    // pose and not from the IK result.
    if (!bIKPass)
        mCurrentTransform = {q, t};
    Transform placement{q, t};
    // Applied to the copy after the pose was stored, so an additive layer is added anew in each
    // pass and does not pile up over the frames.
    if (additive)
        placement.MultiplyInPlace(*additive);
    const Transform local{placement.mRot, ToNodeTranslation(placement.mTrans)};
    // A joint that has not moved is left alone, which spares it and the nodes below it a needless
    // change.
    if (!SameTransform(local, mNode.GetLocalTransform()))
        mNode.SetLocalTransform(local);
}

// With no flag set the node is not yet bound to a translation mode, is not IK-driven, and blends
// partial rotations from the identity.
SkeletonExtraNode::SkeletonExtraNode() { mFlags = 0; }

SkeletonExtraNode::~SkeletonExtraNode() = default;

void MetaClassBuilder<SklNodeData>::Build(MetaClassDescription& description) {
    // Its address is handed to the description, so it has to outlive this call.
    static MetaMemberDescription node{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    ContainerMeta::SetMember(node, "mNode", META_MEMBER_OFFSET(SklNodeData, mNode), 0, GetMetaClassDescription<Node>());
#pragma GCC diagnostic pop
    description.AddMember(&node);
}

SkeletonInstance::SkeletonInstance() = default;

// Copies the records, handles and limb widths, but not the mixers, root node, extra nodes, key
// callbacks or IK objects. WeakPointerID is made afresh, so the copy has an identity of its own.
// The matrices are sized from mNodes, which therefore has to be declared before them.
SkeletonInstance::SkeletonInstance(const SkeletonInstance& other)
    : WeakPointerID(), mpAgent(other.mpAgent), mhSkeleton(other.mhSkeleton), mNodes(other.mNodes),
      mbProceduralJointCorners(other.mbProceduralJointCorners), mArmWidth(other.mArmWidth),
      mLegWidth(other.mLegWidth),
      mSkinningMatrices(size_t(mNodes.GetSize()), Matrix4()) {}

SkeletonInstance::~SkeletonInstance() {
    // The mixers let go of their controllers before anything else goes.
    mpPoseMixer.reset();
    mpRootNodeMixer.reset();
    for (SkeletonExtraNode* extra = mExtraNodes.GetHead(); extra; extra = mExtraNodes.Next(extra))
        extra->mpMixer.reset();
    // The agent's properties and the IK controllers hold callbacks to this instance, so both are
    // taken off while it is still whole.
    RemoveKeyCallbacks();
    DetachAllInverseKinematics();
    // The joints hang below the root node, so they are let go before the root is released at the
    // end.
    ClearBones();
    ClearExtraNodes();
    mpRootNode = Ptr<Node>();
}

SkeletonInstance* SkeletonInstance::Find(const Agent* agent) { return FindAgentObject<SkeletonInstance>(agent); }

// The factory Skeleton::CreateInstance reaches the chores through.
class SkeletonInstanceMaker final : public SkeletonInstanceFactory {
public:
    SkeletonInstance* CreateInstance(Agent* agent, Node& parentNode, const Handle<Skeleton>& handle) override {
        return SkeletonInstance::Create(agent, parentNode, handle);
    }
};

namespace {
SkeletonInstanceMaker gSkeletonInstanceMaker;
} // namespace

void InstallSkeletonInstanceFactory() { Service<SkeletonInstanceFactory>::Install(gSkeletonInstanceMaker); }

void RemoveSkeletonInstanceFactory() { Service<SkeletonInstanceFactory>::Remove(gSkeletonInstanceMaker); }

// Gives an agent its instance when the agent has a node, uses the module, and names a skeleton
// file in its properties. If one of these is missing it returns quietly and no instance is made.
void SkeletonInstance::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node || !AgentModules::HasModule(*agent, module))
        return;
    PropertySet* const properties = agent->GetAgentProperties();
    Handle<Skeleton> handle;
    if (!properties || !properties->GetKeyValue(Symbol(kSkeletonFileKey), handle, 1) || handle.IsEmpty())
        return;
    // A record read from a file may name an object of another type.
    Skeleton* const skeleton =
        handle.GetTypeDescription() == GetMetaClassDescription<Skeleton>() ? handle.Get() : nullptr;
    if (!skeleton)
        return;
    // Runs before the instance is made, because building the joints reads the skeleton's bones.
    skeleton->ComputeBindData();
    Skeleton::CreateInstance(agent.Get(), *node, handle);
}

// Builds an instance below `parentNode`. With an agent it is filed on that node, which is where it
// is kept; without one it is returned unfiled and the caller has to look after it. Null means that
// the instance or its root node could not be made.
SkeletonInstance* SkeletonInstance::Create(Agent* agent, Node& parentNode, const Handle<Skeleton>& handle) {
    // Made and deleted through the type, as every owner deletes it.
    MetaClassDescription* const type = GetMetaClassDescription<SkeletonInstance>();
    auto* const instance = static_cast<SkeletonInstance*>(type->New());
    Node* const root = instance ? Node::Create() : nullptr;
    if (!root) {
        type->Delete(instance);
        return nullptr;
    }
    instance->mpAgent = agent;
    if (agent)
        instance->BindAgentKeys(*agent);
    // Has to be set before SetSkeleton, which makes no joints when there is no root to hang them
    // on.
    instance->mpRootNode = root;
    root->SetName(Symbol("Skeleton Instance"));
    root->SetAgent(parentNode.GetAgent());
    root->Attach(&parentNode, false);
    instance->SetSkeleton(handle);
    if (agent) {
        // One instance per node: a new one replaces the one filed before.
        while (parentNode.RemoveObjData(Symbol(), type)) {
        }
        // Filed after the loop above has run, since that loop removes whatever of this type the
        // node holds and would take the new instance too.
        parentNode.AddObjData(instance, Symbol(), type);
    }
    return instance;
}

// Ties the corner switch and the two limb widths to the agent's properties, so a later change of a
// key reaches the setters.
void SkeletonInstance::BindAgentKeys(Agent& agent) {
    PropertySet* const properties = agent.GetAgentProperties();
    if (!properties)
        return;
    // Kept so that RemoveKeyCallbacks can find the same property set again.
    mhAgentProperties = agent.GetAgentPropertiesHandle();
    properties->AddKeyCallback(Symbol("Skeleton Use Procedural Joint Corners"),
                               CreateMethodCallback(this, this, &SkeletonInstance::SetProceduralJointCorners));
    properties->AddKeyCallback(Symbol("Skeleton Arm Width"),
                               CreateMethodCallback(this, this, &SkeletonInstance::SetArmWidth));
    properties->AddKeyCallback(Symbol("Skeleton Leg Width"),
                               CreateMethodCallback(this, this, &SkeletonInstance::SetLegWidth));
    // Brings in the values the keys have now; otherwise the setters would wait for the next
    // change.
    properties->CallAllCallbacks(this);
}

Agent* SkeletonInstance::GetAgent() const { return mpAgent.Get(); }

// The callbacks point at this instance, so they must be gone before it is destroyed; the
// destructor relies on this.
void SkeletonInstance::RemoveKeyCallbacks() {
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    mhAgentProperties = Handle<PropertySet>();
}

void SkeletonInstance::ClearBones() {
    // Whatever hangs on a bone (an attached agent) keeps its world placement.
    for (int32_t i = mNodes.GetSize() - 1; i >= 0; --i)
        UnhangNode(mNodes[i].mNode);
    mNodes.Truncate(0);
    mSkinningMatrices.clear();
    // Matches no frame that was recorded, so the next Update does not skip the joints that are
    // made after this.
    mLastUpdateFrame = -1;
}

// Replaces the joints with those of another skeleton. The old ones go first, whatever the new
// handle holds, so a skeleton that does not load leaves the instance without bones.
void SkeletonInstance::SetSkeleton(const Handle<Skeleton>& skeleton) {
    ClearBones();
    mhSkeleton = skeleton;
    // Comes back empty when the handle names an object of another type, so the check below covers
    // that case too.
    const Handle<Skeleton> held = GetSkeleton();
    const Skeleton* const loaded = held.Get();
    Node* const root = mpRootNode.Get();
    // Every record is made before the first joint is hung: the nodes must
    // not move once linked.
    if (!loaded || !root || !mNodes.DoSetNumElements(loaded->GetBoneCount()))
        return;
    // Goes in index order because a joint is attached to its parent's record, which has to be set
    // up before it.
    for (int32_t i = 0; i < mNodes.GetSize(); ++i)
        SetUpJoint(i, loaded->GetBones()[size_t(i)], *root);
    // The rest pose in the agent's frame; parents stand before their bones.
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        const int32_t parent = mNodes[i].mParentIndex;
        // The parent's pose is already final because its index is lower. Without rotations, a
        // parent at height 1 and a bone 2 above it give a pose of 3.
        mNodes[i].mPose = (parent >= 0 ? mNodes[parent].mPose : Transform()) * mNodes[i].mNode.GetLocalTransform();
    }
    for (SklNodeData& entry : mNodes)
        entry.mInverseRestPose = entry.mPose.Inverse();
    mSkinningMatrices.assign(size_t(mNodes.GetSize()), Matrix4());
}

Handle<Skeleton> SkeletonInstance::GetSkeleton() const {
    // Compares the type before the handle is used as a skeleton; a mismatch answers with an empty
    // handle, which callers treat as nothing loaded.
    if (mhSkeleton.GetTypeDescription() != GetMetaClassDescription<Skeleton>())
        return Handle<Skeleton>();
    return Handle<Skeleton>(mhSkeleton);
}

// Routes a value by its kind. Whole poses and single-bone values go to the pose mixer, a root
// clone to the root mixer, and a name that is no bone to the extra node of that name, if there is
// one. The translation mode is bound before the value is handed over, so a refused value reaches
// no mixer.
bool SkeletonInstance::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    using Value = AnimationValueInterfaceBase;
    if (!controller || !value)
        return false;
    // Whole poses read one weight per bone: a table as long as the skeleton.
    const float* const fullWeights = AnimationFullWeights::Get(uint32_t(mNodes.GetSize()) + SkeletonPose::kLanes);
    // A whole-pose value counts as one whatever kind it carries.
    const bool bWholePose = value->GetValueType() == GetMetaClassDescription<SkeletonPose>();
    const uint32_t kind = bWholePose ? uint32_t(Value::eKindSkeletonPose) : value->GetKind();
    if (kind == Value::eKindSkeletonPose) {
        // A value that claims the pose kind without carrying a SkeletonPose is refused.
        if (!bWholePose)
            return false;
        Set<Symbol, std::less<Symbol>> names;
        value->CollectName(names);
        for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
            const bool bNamed = names.find(mNodes[i].mNode.GetName()) != names.end();
            // A bone the pose does not name keeps a binding it has: poses
            // of some bones play beside poses of others.
            if (!bNamed && (mNodes[i].mFlags & SklNodeData::kFlagTranslationBound))
                continue;
            // Bones the pose names are bound per axis, and the rest, if still unbound, by length.
            // When one bone refuses, the bones before it keep the binding they were given.
            if (!mNodes[i].BindTranslationMode(!bNamed, AnimTranslationScale(i)))
                return false;
        }
    } else if (kind == Value::eKindSkeletonBone || kind == Value::eKindRootClone) {
        const bool bLengthMode = value->TestFlags(kValueFlagLengthRelative);
        const int32_t bone = IndexOfBone(value->GetName());
        if (bone < 0) {
            // Looks without creating: a value for an unknown name is refused unless an extra node
            // was added for it earlier.
            SkeletonExtraNode* const extra = FindOrAddExtraNode(value->GetName(), false);
            if (!extra || !extra->BindTranslationMode(bLengthMode, {1.0f, 1.0f, 1.0f}))
                return false;
            if (!extra->mpMixer) {
                // The first value decides the mixer's type; ApplyExtraNodes later skips mixers
                // that do not yield a Transform.
                extra->mpMixer.reset(static_cast<AnimationMixerBase*>(
                    CreateAnimationMixerForType(value->GetValueType(), nullptr)));
                if (!extra->mpMixer)
                    return false;
                extra->mpMixer->SetName(value->GetName());
            }
            extra->mpMixer->AddValue(controller, value, nullptr, fullWeights);
            return true;
        }
        if (!mNodes[bone].BindTranslationMode(bLengthMode, AnimTranslationScale(bone)))
            return false;
        // Root clones have a mixer of their own so that a light update can move the root bone
        // without mixing a whole pose.
        if (kind == Value::eKindRootClone) {
            if (!mpRootNodeMixer) {
                mpRootNodeMixer.reset(new AnimationMixer<Transform>());
                if (!mpRootNodeMixer)
                    return false;
                mpRootNodeMixer->SetName(Symbol("RootNodeSkeletonPose"));
            }
            mpRootNodeMixer->AddValue(controller, value, nullptr, fullWeights);
            return true;
        }
    } else {
        return false;
    }
    // Reached by whole poses and by single-bone values, which share this mixer.
    if (!mpPoseMixer) {
        mpPoseMixer.reset(AnimationMixer<SkeletonPose>::New());
        if (!mpPoseMixer)
            return false;
        mpPoseMixer->SetName(Symbol("SkeletonPose"));
    }
    mpPoseMixer->AddValue(controller, value, nullptr, fullWeights);
    return true;
}

// Collects the mixers that exist now, so callers need no null checks. The pointers stay owned by
// the instance and its extra nodes.
std::vector<AnimationMixerBase*> SkeletonInstance::GetMixers() const {
    std::vector<AnimationMixerBase*> mixers;
    for (AnimationMixerBase* const mixer : {mpPoseMixer.get(), mpRootNodeMixer.get()})
        if (mixer)
            mixers.push_back(mixer);
    for (SkeletonExtraNode* extra = mExtraNodes.GetHead(); extra; extra = mExtraNodes.Next(extra))
        if (extra->mpMixer)
            mixers.push_back(extra->mpMixer.get());
    return mixers;
}

void SkeletonInstance::RemoveValues(PlaybackController* controller) {
    for (AnimationMixerBase* const mixer : GetMixers())
        mixer->RemoveValues(controller);
}

void SkeletonInstance::RemoveValue(const AnimationValueInterfaceBase* value) {
    for (AnimationMixerBase* const mixer : GetMixers())
        mixer->RemoveValue(value);
    // The loop above finds values that a mixer holds directly; a single-bone value may sit inside
    // a compound, which needs the extra step.
    if (mpPoseMixer)
        RemoveFromPoseCompounds(value);
}

void SkeletonInstance::RemoveFromPoseCompounds(const AnimationValueInterfaceBase* value) {
    // A single-bone value sits in a compound the pose mixer made for its
    // controller: the compound goes and its other values join a new one.
    MetaClassDescription* const compoundType = GetMetaClassDescription<SkeletonPoseCompoundValue>();
    for (const AnimationMixerValueList* list : {&mpPoseMixer->GetActiveList(), &mpPoseMixer->GetInactiveList()}) {
        for (AnimationMixerValueInfo* entry = list->mpHead; entry; entry = entry->mpNext) {
            if (entry->mpValue->GetMetaClassDescription() != compoundType)
                continue;
            auto* const compound = static_cast<SkeletonPoseCompoundValue*>(entry->mpValue);
            // Just the compounds this mixer built are taken apart; one that was added from outside
            // is left whole.
            if (compound->GetMaker() != mpPoseMixer.get())
                continue;
            struct Kept {
                AnimationValueInterfaceBase* mpValue;
                float mWeight;
            };
            // The other values are noted down before the compound is removed, because its entry
            // lists cannot be relied on afterwards.
            std::vector<Kept> kept;
            bool bHeld = false;
            for (const auto* entries : {&compound->GetEntries(), &compound->GetAdditiveEntries()}) {
                for (const SkeletonPoseCompoundValue::Entry& held : *entries) {
                    if (held.mpValue == value)
                        bHeld = true;
                    else
                        kept.push_back({held.mpValue, held.mWeight});
                }
            }
            if (!bHeld)
                continue;
            // A counted reference of our own: the entry is gone after RemoveValue, and the
            // controller is still needed to add the other values again.
            const Ptr<PlaybackController> controller = entry->mpController;
            mpPoseMixer->RemoveValue(compound);
            for (const Kept& other : kept)
                mpPoseMixer->AddValue(controller.Get(), other.mpValue, nullptr, &other.mWeight);
            // The lists have changed under both loops, so the walk must not go on from here.
            return;
        }
    }
}

void SkeletonInstance::Update(bool bLightOnly, bool bEvenIfCurrent) {
    const int32_t frame = FrameTimer::GetFrameCounter();
    // Within one frame a repeated call is skipped, and so is a light update after a full one. A
    // full update after a light one still runs, since the light one left most joints alone.
    // `bEvenIfCurrent` overrides the skip.
    if (mLastUpdateFrame == frame && !bEvenIfCurrent && (bLightOnly || mbFullUpdateDone))
        return;
    if (bLightOnly)
        UpdateLight();
    else
        UpdateFull();
    mLastUpdateFrame = frame;
}

// Brings the instance up to this frame in the way it was last updated, full or light. A child's
// light update uses it to get its parent into place first.
void SkeletonInstance::EnsureUpdated() {
    const int32_t frame = FrameTimer::GetFrameCounter();
    if (mLastUpdateFrame == frame)
        return;
    if (mbFullUpdateDone)
        UpdateFull();
    else
        UpdateLight();
    mLastUpdateFrame = frame;
}

// Finds the instance this agent hangs on, for example a character whose hand holds it. Just the
// direct parent node is looked at; a parent node that belongs to the same agent or to none gives
// null.
SkeletonInstance* SkeletonInstance::FindParentInstance() const {
    const Agent* const agent = mpAgent.Get();
    const Node* const node = agent ? agent->GetNode() : nullptr;
    const Node* const parent = node ? node->GetParent() : nullptr;
    const Agent* const parentAgent = parent ? parent->GetAgent() : nullptr;
    if (!parentAgent || parentAgent == agent)
        return nullptr;
    SkeletonInstance* const instance = Find(parentAgent);
    return instance != this ? instance : nullptr;
}

// Runs parent, pose, IK and matrices in that order, since each step reads what the one before has
// placed.
void SkeletonInstance::UpdateFull() {
    mbFullUpdateDone = true;
    if (SkeletonInstance* const parent = FindParentInstance())
        parent->Update(!parent->mbFullUpdateDone, false);
    ApplyPose(false);
    if (mpIKSkeleton)
        RunIKCycle();
    // Records made through the array's interface get their matrices here.
    if (mSkinningMatrices.size() != size_t(mNodes.GetSize()))
        mSkinningMatrices.assign(size_t(mNodes.GetSize()), Matrix4());
    // Read after the parent's update, because the agent's world placement may depend on the
    // parent's joints.
    const Transform world = AgentWorld();
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        SetSkinningMatrix(i, mbProceduralJointCorners ? ComputeJointCornerTransform(i, world)
                                                      : ComputeSkinTransform(i, world));
    }
}

// Moves the root bone and the extra nodes and leaves the other joints where they are. The matrices
// of the other bones remain from the last full update.
void SkeletonInstance::UpdateLight() {
    mbFullUpdateDone = false;
    if (SkeletonInstance* const parent = FindParentInstance())
        parent->EnsureUpdated();
    // SetSkinningMatrix indexes without a check, so the array has to match the records first.
    if (mSkinningMatrices.size() != size_t(mNodes.GetSize()))
        mSkinningMatrices.assign(size_t(mNodes.GetSize()), Matrix4());
    if (mpRootNodeMixer && mNodes.GetSize() > 0) {
        ComputedValue<Transform> mixed;
        mpRootNodeMixer->ComputeValue(&mixed, nullptr, 0.0f, AnimationFullWeights::Get());
        mNodes[0].ApplyAnimatedTransform(mixed.mValue, &mixed.mAdditiveValue, mixed.mPosContribution,
                                         mixed.mRotContribution, false);
        SetSkinningMatrix(0, ComputeSkinTransform(0, AgentWorld()));
    }
    ApplyExtraNodes(false);
}

// Mixes the whole pose once and spreads it over the joints. It runs a second time with `bIKPass`
// set after a solve, when just the IK-driven joints take the result. Without a loaded skeleton
// nothing moves, the extra nodes included.
void SkeletonInstance::ApplyPose(bool bIKPass) {
    Skeleton* const skeleton = GetSkeleton().Get();
    if (!skeleton)
        return;
    if (mpPoseMixer) {
        // The pose's arrays live in scratch memory that this scope gives back, so no pointer into
        // them may be kept beyond it.
        TempHeapScope scope;
        SkeletonPose pose(*skeleton);
        if (pose.AllocateWithAdditive(scope)) {
            if (mpPoseMixer->TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort))
                mpPoseMixer->SortValues();
            mpPoseMixer->ComputeValue(&pose, nullptr, 0.0f, pose.GetContributionTable());
            const bool bAdditive = mpPoseMixer->IsAdditive();
            const float* const weights = pose.GetCoverage();
            // The records and the skeleton's bones can differ in number, so the smaller count
            // bounds both.
            const int32_t count = std::min(mNodes.GetSize(), skeleton->GetBoneCount());
            for (int32_t i = 0; i < count; ++i) {
                const Transform additive = pose.GetAdditiveTransform(i);
                // Overlapping layers can add up to more than 1; a coverage of 1.4 counts as 1,
                // since a larger weight would carry the blend past its target.
                const float w = std::min(weights[i], 1.0f);
                mNodes[i].ApplyAnimatedTransform(pose.GetBoneTransform(i), bAdditive ? &additive : nullptr, w, w,
                                                 bIKPass);
            }
        } else {
            // Reported once per run, as the failure could otherwise repeat in each frame. The
            // joints keep their last placement in that case.
            static bool sbReported = false;
            if (!sbReported)
                ConsolePrintf("SkeletonInstance: the scratch heap cannot hold a pose of %d bones\n",
                              skeleton->GetBoneCount());
            sbReported = true;
        }
    }
    ApplyExtraNodes(bIKPass);
}

void SkeletonInstance::ApplyExtraNodes(bool bIKPass) {
    for (SkeletonExtraNode* extra = mExtraNodes.GetHead(); extra; extra = mExtraNodes.Next(extra)) {
        // An extra node without a mixer, or with one of another type, has nothing to give as a
        // placement and stays as it is.
        if (!extra->mpMixer || extra->mpMixer->GetValueType() != GetMetaClassDescription<Transform>())
            continue;
        ComputedValue<Transform> mixed;
        extra->mpMixer->ComputeValue(&mixed, nullptr, 0.0f, AnimationFullWeights::Get());
        extra->ApplyAnimatedTransform(mixed.mValue, &mixed.mAdditiveValue, mixed.mPosContribution,
                                      mixed.mRotContribution, bIKPass);
    }
}

// Sets the goals, solves, reads the joints back, and applies the pose again so that the solved
// values reach the nodes. UpdateFull calls it after the normal pose pass, so the solver starts
// from the animated joints.
void SkeletonInstance::RunIKCycle() {
    const bool bSolve = mbIKRequested;
    if (bSolve) {
        for (SkeletonIKObject* object = mIKObjects.GetHead(); object; object = mIKObjects.Next(object))
            object->PrepareSolve();
        mpIKSkeleton->Solve(this);
        for (SkeletonIKObject* object = mIKObjects.GetHead(); object; object = mIKObjects.Next(object))
            object->ReadSolvedJoints();
    }
    // Runs without a solve as well; the IK-driven joints then get the mixed pose again.
    ApplyPose(true);
    if (bSolve) {
        // Has to wait for the pass above, which still needs the solved weights; the next frame's
        // first pass then sees the animated values again.
        for (SkeletonIKObject* object = mIKObjects.GetHead(); object; object = mIKObjects.Next(object))
            object->ClearSolvedWeights();
    }
    // A request is good for one cycle, so a solve has to be asked for again before the next one.
    mbIKRequested = false;
}

Transform SkeletonInstance::AgentWorld() const {
    Agent* const agent = mpAgent.Get();
    Node* const node = agent ? agent->GetNode() : nullptr;
    // Without an agent or a node the agent's frame counts as the world's own.
    return node ? node->GetGlobalTransform() : Transform();
}

void SkeletonInstance::SetSkinningMatrix(int32_t bone, const Transform& skin) {
    mSkinningMatrices[size_t(bone)].ComposeRotationTranslation(skin.mRot, skin.mTrans);
}

Vector3 SkeletonInstance::AnimTranslationScale(int32_t bone) const {
    const Skeleton* const skeleton = GetSkeleton().Get();
    // A missing skeleton or an index outside its bones gives a scale of 1, which leaves
    // translations unchanged.
    if (!skeleton || bone < 0 || bone >= skeleton->GetBoneCount())
        return {1.0f, 1.0f, 1.0f};
    return skeleton->GetBones()[size_t(bone)].mAnimTranslationScale;
}

Transform SkeletonInstance::ComputeSkinTransform(int32_t bone, const Transform& world) {
    SklNodeData& entry = mNodes[bone];
    return SkinTransform(entry.mNode.GetGlobalTransform(), world, entry.mInverseRestPose);
}

namespace {

// A bone at the corner of a limb's bend, known by its name's hash, and the
// node of the limb's middle joint it measures the bend at.
struct JointCorner {
    uint64_t mBone;
    uint64_t mReference;
    bool bArm;
    // Arms: the sign of the bend's side test under which h is negated
    // (-1 below 0, 0 at most 0, 1 above 0, 2 at least 0). Legs: whether h
    // is negated and the rotation turned half about y.
    int32_t mRule;
};

// Puts the two halves into one 64-bit value: Hash(0x1, 0x2) is 0x100000002.
constexpr uint64_t Hash(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

// Two corners share each reference joint and carry opposite rules: 1 (above 0) with 0 (at most 0),
// and -1 (below 0) with 2 (at least 0). So one of the two has its h negated and they land on
// opposite sides of the joint; a new pair has to keep this.
constexpr JointCorner kJointCorners[] = {
    {Hash(0x395D4FF6, 0x22AC84E6), Hash(0xDE476573, 0x5DDE8DF2), true, 1},
    {Hash(0x6F8D3478, 0x56864E06), Hash(0xDE476573, 0x5DDE8DF2), true, 0},
    {Hash(0x01D45E11, 0xF35E594E), Hash(0xE6CE7494, 0x8C2C505A), true, -1},
    {Hash(0x5704259F, 0x877493AE), Hash(0xE6CE7494, 0x8C2C505A), true, 2},
    {Hash(0x255695DD, 0xF374DB46), Hash(0xA86A43E6, 0x12EFC4AB), false, 1},
    {Hash(0x074266FA, 0x67C502D6), Hash(0xA86A43E6, 0x12EFC4AB), false, 0},
    {Hash(0x1DDF843A, 0x228606EE), Hash(0x90E35201, 0xC31D1903), false, 1},
    {Hash(0x3FCB771D, 0xB637DF7E), Hash(0x90E35201, 0xC31D1903), false, 0},
};

bool ArmNegates(int32_t rule, float s) {
    switch (rule) {
    case 1: return s > 0.0f;
    case 0: return s <= 0.0f;
    case -1: return s < 0.0f;
    // Stands for rule 2. A side test of exactly 0 negates under rules 0 and 2 and not under 1 and
    // -1.
    default: return s >= 0.0f;
    }
}

// Depth first from `start`: the node, its subtree, then its later siblings
// and their subtrees.
Node* FindFrom(Node* start, Symbol name) {
    for (Node* node = start; node; node = node->GetNextSibling()) {
        if (Node* const found = node->FindInSubtree(name))
            return found;
    }
    return nullptr;
}

const Quaternion& HalfTurnY() {
    // Built on first use and shared afterwards.
    static const Quaternion turn = [] {
        Quaternion q;
        q.SetAxisAngle({0.0f, 1.0f, 0.0f}, float(M_PI));
        return q;
    }();
    return turn;
}

} // namespace

// Places a corner bone by the limb's bend and not by its own node: it slides along the upper
// segment, away from the middle joint, by an amount that grows with the angle. Bones outside the
// table take the normal skin transform.
Transform SkeletonInstance::ComputeJointCornerTransform(int32_t bone, const Transform& world) {
    SklNodeData& entry = mNodes[bone];
    const uint64_t hash = entry.mNode.GetName().GetCRC();
    const JointCorner* const corner = std::find_if(std::begin(kJointCorners), std::end(kJointCorners),
                                                   [hash](const JointCorner& c) { return c.mBone == hash; });
    Node* const parent = entry.mNode.GetParent();
    // The search starts at the bone's parent, whose subtree and later siblings are looked through
    // for the middle joint.
    Node* const reference = corner != std::end(kJointCorners) && parent ? FindFrom(parent, Symbol::FromCrc(corner->mReference))
                                                                        : nullptr;
    Node* const child = reference ? reference->GetFirstChild() : nullptr;
    // Without the limb's nodes the bone skins as any other.
    if (!child)
        return ComputeSkinTransform(bone, world);
    const Transform& p = parent->GetGlobalTransform();
    const Transform& r = reference->GetGlobalTransform();
    const Transform& d = child->GetGlobalTransform();
    // Directions of the two segments, from the parent to the middle joint and from there to its
    // first child.
    const Vector3 u1 = NormalizedOr(r.mTrans - p.mTrans);
    const Vector3 u2 = NormalizedOr(d.mTrans - r.mTrans);
    // Rounding can push the product of two unit vectors slightly past 1, where acos has no result,
    // hence the clamp. A straight limb gives 0.
    const float theta = std::acos(std::clamp(Dot(u1, u2), -1.0f, 1.0f));
    // Half the width times the tangent of half the bend: a right angle and a width of 0.2 give 1 *
    // 0.2 * 0.5 = 0.1, a straight limb gives 0.
    float h = std::tan(theta / 2) * (corner->bArm ? mArmWidth : mLegWidth) * 0.5f;
    Quaternion rotation = p.mRot;
    if (corner->bArm) {
        // Tells which way the arm bends: positive when the bend's axis points along the middle
        // joint's y axis, negative when it points against it.
        const float s = Dot(r.mRot.Rotate({0.0f, 1.0f, 0.0f}), Cross(u1, u2));
        if (ArmNegates(corner->mRule, s))
            h = -h;
    } else if (corner->mRule) {
        h = -h;
        rotation = rotation * HalfTurnY();
    }
    return SkinTransform({rotation, r.mTrans + u1 * h}, world, entry.mInverseRestPose);
}

// Takes flags, rest placement and scale over from a skeleton without rebuilding the joints. Bones
// are matched by name, so the two may differ in order; a bone this instance does not have is
// skipped.
void SkeletonInstance::ResetHomogenousInfo(const Handle<Skeleton>& handle) {
    // A record read from a file may name an object of another type.
    Skeleton* const skeleton =
        handle.GetTypeDescription() == GetMetaClassDescription<Skeleton>() ? handle.Get() : nullptr;
    if (!skeleton)
        return;
    skeleton->ComputeBindData();
    for (const Skeleton::Bone& bone : skeleton->GetBones()) {
        SklNodeData* const entry = FindNodeEntry(bone.mName);
        if (!entry)
            continue;
        // Replaces the whole flag word, so a translation binding or IK mark set on the joint is
        // overwritten by what the bone carries.
        entry->mFlags = bone.mFlags;
        entry->mInverseRestPose = bone.mRestXform.Inverse();
        ApplyBoneScale(*entry, bone);
    }
}

void SkeletonInstance::ApplyBoneScale(SklNodeData& entry, const Skeleton::Bone& bone) {
    // A scale of 0 or close to it falls back to 1, which keeps ToAnimationTranslation from
    // dividing by a tiny number.
    if (bone.mUniformScale > Skeleton::kMinUniformScale) {
        entry.mScale = {bone.mUniformScale, bone.mUniformScale, bone.mUniformScale};
        entry.mScaleRotation = bone.mScaleRotation;
    } else {
        entry.mScale = {1.0f, 1.0f, 1.0f};
        entry.mScaleRotation = Quaternion::Identity;
    }
}

void SkeletonInstance::SetUpJoint(int32_t index, const Skeleton::Bone& bone, Node& root) {
    SklNodeData& entry = mNodes[index];
    entry.mNode.SetAgent(root.GetAgent());
    entry.mNode.SetName(bone.mName);
    entry.mNode.SetLocalTransform(bone.mRestTransform);
    // Has to come before ToAnimationTranslation below, which reads the scale and rotation set
    // here.
    ApplyBoneScale(entry, bone);
    entry.mRestTransform.mRot = bone.mRestTransform.mRot;
    entry.mRestTransform.mTrans = entry.ToAnimationTranslation(bone.mRestTransform.mTrans);
    entry.mCurrentTransform = entry.mRestTransform;
    // A parent that does not stand before the bone makes it a root bone.
    entry.mParentIndex = bone.mParentIndex >= 0 && bone.mParentIndex < index ? bone.mParentIndex : -1;
    // Points into mNodes, so the array must not grow or move once a joint is attached.
    Node* const parent = entry.mParentIndex >= 0 ? &mNodes[entry.mParentIndex].mNode : &root;
    entry.mNode.Attach(parent, false);
}

std::vector<Symbol> SkeletonInstance::GetBoneNames() const {
    std::vector<Symbol> names;
    names.reserve(size_t(mNodes.GetSize()));
    for (const SklNodeData& entry : mNodes)
        names.push_back(entry.mNode.GetName());
    return names;
}

// A linear search; if two bones share a name, the one with the lower index is found.
int32_t SkeletonInstance::IndexOfBone(Symbol name) const {
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        if (mNodes[i].mNode.GetName() == name)
            return i;
    }
    return -1;
}

// The pointer leads into mNodes and is good until the records are made anew.
SklNodeData* SkeletonInstance::FindNodeEntry(Symbol name) {
    const int32_t index = IndexOfBone(name);
    return index >= 0 ? &mNodes[index] : nullptr;
}

SklNodeData* SkeletonInstance::GetParentEntry(const SklNodeData& entry) {
    if (mNodes.GetSize() == 0)
        return nullptr;
    const SklNodeData* const first = &mNodes[0];
    // Checks by address that the entry is one of this instance's records; for one held elsewhere
    // the parent index would mean nothing here.
    if (&entry < first || &entry >= first + mNodes.GetSize())
        return nullptr;
    const int32_t parent = entry.mParentIndex;
    return parent >= 0 && parent < mNodes.GetSize() ? &mNodes[parent] : nullptr;
}

SkeletonExtraNode* SkeletonInstance::FindOrAddExtraNode(Symbol name, bool bCreate) {
    for (SkeletonExtraNode* extra = mExtraNodes.GetHead(); extra; extra = mExtraNodes.Next(extra)) {
        if (extra->mNode.GetName() == name)
            return extra;
    }
    if (!bCreate)
        return nullptr;
    // The new node is named and given the agent but hangs on no parent yet. The list owns it, and
    // ClearExtraNodes deletes it.
    auto* const extra = new SkeletonExtraNode();
    extra->mNode.SetAgent(mpAgent.Get());
    extra->mNode.SetName(name);
    return mExtraNodes.PushBack(extra);
}

// Puts extra nodes before those that hang below them, so a walk of the list meets parents first:
// the list (hand, arm), with hand below arm, becomes (arm, hand).
void SkeletonInstance::SortExtraNodes() {
    // Each pass moves the first node found after one of its descendants to
    // the front. A node moves again only after one of its descendants moved,
    // so the passes end.
    for (bool bMoved = true; bMoved;) {
        bMoved = false;
        for (SkeletonExtraNode* a = mExtraNodes.GetHead(); a && !bMoved; a = mExtraNodes.Next(a)) {
            for (SkeletonExtraNode* b = mExtraNodes.Next(a); b; b = mExtraNodes.Next(b)) {
                if (IsSelfOrAbove(b->mNode, &a->mNode)) {
                    mExtraNodes.Remove(b);
                    mExtraNodes.PushFront(b);
                    // Ends both loops and starts a new pass, because the move has changed the
                    // links that a and b were following.
                    bMoved = true;
                    break;
                }
            }
        }
    }
}

void SkeletonInstance::ClearExtraNodes() {
    while (SkeletonExtraNode* const extra = mExtraNodes.GetHead()) {
        // Taken off the list and out of the node tree before the delete, so neither is left
        // pointing at freed memory.
        mExtraNodes.Remove(extra);
        UnhangNode(extra->mNode);
        delete extra;
    }
}

// Made on first request. Without an installed factory the answer is null, and a later call tries
// again.
IKSkeleton* SkeletonInstance::GetIKSkeleton() {
    IKSkeletonFactory* const factory = Service<IKSkeletonFactory>::Get();
    if (!mpIKSkeleton && factory) {
        mpIKSkeleton.reset(factory->CreateIKSkeleton());
        if (mpIKSkeleton)
            mpIKSkeleton->SetSkeletonInstance(this);
    }
    return mpIKSkeleton.get();
}

// Lists an IK object and watches its controller, so that the object is dropped when the controller
// stops. The instance does not own the object.
void SkeletonInstance::AddInverseKinematics(SkeletonIKObject* object) {
    if (!object)
        return;
    // An object started again may still be on the list: it stays where it is.
    bool bListed = false;
    for (SkeletonIKObject* listed = mIKObjects.GetHead(); listed && !bListed; listed = mIKObjects.Next(listed))
        bListed = listed == object;
    if (!bListed)
        mIKObjects.PushBack(object);
    // Done for an object already listed too, as the joints it drives may have changed since.
    object->MarkIKJoints();
    PlaybackController* const controller = object->GetIKController();
    const auto held = [controller](const Ptr<PlaybackController>& listed) { return listed.Get() == controller; };
    // Several objects can play under one controller; it gets one stop callback however many there
    // are, which LeaveIKController takes off again.
    if (controller && std::none_of(mIKControllers.begin(), mIKControllers.end(), held)) {
        controller->AddStopCallback(this);
        mIKControllers.emplace_back(controller);
    }
}

void SkeletonInstance::LeaveIKController(PlaybackController* controller) {
    for (auto it = mIKControllers.begin(); it != mIKControllers.end(); ++it) {
        if (it->Get() == controller) {
            // Erasing the entry gives up a counted reference that may be the last, so the callback
            // comes off while the controller is still held.
            controller->RemoveStopCallback(this);
            mIKControllers.erase(it);
            return;
        }
    }
}

void SkeletonInstance::RemoveInverseKinematics(PlaybackController* controller) {
    // Also when none of its objects is left (they moved to another controller).
    LeaveIKController(controller);
    // All are off the list before the first is told: a detaching object may
    // reach the instance.
    std::vector<SkeletonIKObject*> removed;
    for (SkeletonIKObject* object = mIKObjects.GetHead(); object;) {
        // Read before the removal, which unlinks the object.
        SkeletonIKObject* const next = mIKObjects.Next(object);
        if (object->GetIKController() == controller) {
            mIKObjects.Remove(object);
            removed.push_back(object);
        }
        object = next;
    }
    if (removed.empty())
        return;
    for (SkeletonIKObject* const object : removed)
        object->Detach();
    // A joint may have been marked by a removed object and by one that stays, so the marks are all
    // cleared here and the remaining objects set theirs again below.
    for (SklNodeData& entry : mNodes)
        entry.mFlags &= ~SklNodeData::kFlagIKDriven;
    for (SkeletonExtraNode* extra = mExtraNodes.GetHead(); extra; extra = mExtraNodes.Next(extra))
        extra->mFlags &= ~SklNodeData::kFlagIKDriven;
    if (mIKObjects.IsEmpty()) {
        // Without an IK skeleton UpdateFull no longer runs the IK cycle.
        mpIKSkeleton.reset();
        mbIKRequested = false;
        return;
    }
    for (SkeletonIKObject* object = mIKObjects.GetHead(); object; object = mIKObjects.Next(object))
        object->MarkIKJoints();
}

void SkeletonInstance::OnPlaybackStopped(PlaybackController* controller) { RemoveInverseKinematics(controller); }

// Cuts the IK ties when the instance goes. The stop callbacks come off first, so a controller that
// stops while the objects detach does not call back into the instance.
void SkeletonInstance::DetachAllInverseKinematics() {
    for (const Ptr<PlaybackController>& controller : mIKControllers)
        controller->RemoveStopCallback(this);
    mIKControllers.clear();
    // Takes the head anew each time, because a detaching object may change the list.
    while (SkeletonIKObject* const object = mIKObjects.GetHead()) {
        mIKObjects.Remove(object);
        object->Detach();
    }
    mpIKSkeleton.reset();
    mbIKRequested = false;
}

int32_t MetaClassBuilder<SkeletonInstance>::CollectResources(void* object, MetaClassDescription*,
                                                             MetaMemberDescription*, void* collector) {
    const auto* const instance = static_cast<const SkeletonInstance*>(object);
    HandleObjectInfo* const info = instance ? instance->mhSkeleton.GetHandleObjectInfo() : nullptr;
    // An instance without a skeleton, or a call without a collector, adds nothing and still counts
    // as a success.
    if (info && collector)
        static_cast<MetaCollectResourcesRecord*>(collector)->mInfos.insert(info);
    return eMetaOp_Succeed;
}

void MetaClassBuilder<SkeletonInstance>::Build(MetaClassDescription& description) {
    static MetaOperationDescription floatPass{};
    static MetaOperationDescription collect{};
    ContainerMeta::Install(description, floatPass, eMetaOpFloatPass, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, collect, eMetaOpCollectResources, &CollectResources);
    // A stored instance names its skeleton's type: registered with it.
    GetMetaClassDescription<Skeleton>();
    static MetaMemberDescription members[3];
    // Not standard layout; the members sit at fixed offsets all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mpAgent", META_MEMBER_OFFSET(SkeletonInstance, mpAgent), 0, GetSharedPtrDescription()},
        {"mhSkeleton", META_MEMBER_OFFSET(SkeletonInstance, mhSkeleton), 0,
         GetMetaClassDescription<HandleLock<Skeleton>>()},
        {"mNodes", META_MEMBER_OFFSET(SkeletonInstance, mNodes), 0, GetMetaClassDescription<DCArray<SklNodeData>>()},
    };
#pragma GCC diagnostic pop
    // The layout table and the static array have to grow together when a stored member is added.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
