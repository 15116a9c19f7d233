#include "GameEngine/chores/SkeletonInstance.h"

#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/AgentModules.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// The translation divided by the scale per axis; an axis scaled by nothing
// keeps its value rather than dividing by zero.
Vector3 Unscaled(const Vector3& translation, const Vector3& scale) {
    auto divide = [](float value, float by) { return by != 0.0f ? value / by : value; };
    return {divide(translation.x, scale.x), divide(translation.y, scale.y), divide(translation.z, scale.z)};
}

// The inverse of Unscaled: an axis scaled by nothing was kept as it was.
Vector3 Rescaled(const Vector3& translation, const Vector3& scale) {
    auto multiply = [](float value, float by) { return by != 0.0f ? value * by : value; };
    return {multiply(translation.x, scale.x), multiply(translation.y, scale.y), multiply(translation.z, scale.z)};
}

// A placement of the joint (in its animation space) as its node's local
// transform.
Transform NodeLocalTransform(const Transform& placement, const SklNodeData& entry) {
    return {placement.mRot, Rescaled(entry.mScaleRotation.Rotate(placement.mTrans), entry.mScale)};
}

bool SameTransform(const Transform& a, const Transform& b) {
    return a.mRot == b.mRot && a.mTrans == b.mTrans;
}

// Setting a transform invalidates the node's subtree: only on a change.
void SetNodeLocal(Node& node, const Transform& local) {
    if (!SameTransform(local, node.GetLocalTransform()))
        node.SetLocalTransform(local);
}

// The node itself or one of its ancestors.
bool IsSelfOrAbove(const Node& ancestor, const Node* node) {
    for (; node; node = node->GetParent()) {
        if (node == &ancestor)
            return true;
    }
    return false;
}

// Lets go of the entry's node: whatever hangs on it keeps its world
// placement.
void UnhangNode(Node& node) {
    while (Node* const child = node.GetFirstChild())
        child->Detach(true);
    node.Detach(false);
}

IKSkeleton* (*gIKSkeletonFactory)() = nullptr;

} // namespace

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

void MetaClassBuilder<SklNodeData>::Build(MetaClassDescription& description) {
    static MetaMemberDescription node{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    ContainerMeta::SetMember(node, "mNode", META_MEMBER_OFFSET(SklNodeData, mNode), 0, GetMetaClassDescription<Node>());
#pragma GCC diagnostic pop
    description.AddMember(&node);
}

SkeletonInstance::SkeletonInstance(const SkeletonInstance& other)
    : WeakPointerID(), mpAgent(other.mpAgent), mhSkeleton(other.mhSkeleton), mNodes(other.mNodes),
      mbProceduralJointCorners(other.mbProceduralJointCorners), mArmWidth(other.mArmWidth),
      mLegWidth(other.mLegWidth),
      mSkinningMatrices(size_t(mNodes.GetSize()), Matrix4()) {}

SkeletonInstance::~SkeletonInstance() {
    RemoveKeyCallbacks();
    DetachAllInverseKinematics();
    ClearBones();
    ClearExtraNodes();
}

SkeletonInstance* SkeletonInstance::Find(const Agent* agent) { return FindAgentObject<SkeletonInstance>(agent); }

SkeletonInstance* SkeletonInstance::GetOrCreate(Agent& agent) { return GetOrCreateAgentObject<SkeletonInstance>(agent); }

void SkeletonInstance::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    auto* const instance = static_cast<SkeletonInstance*>(
        AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<SkeletonInstance>()));
    if (!instance)
        return;
    instance->SetAgent(agent.Get());
    // The skeleton the agent wears, when its set names one.
    PropertySet* const properties = agent->GetAgentProperties();
    Handle<Skeleton> skeleton;
    if (properties && properties->GetKeyValue(Symbol(kSkeletonFileKey), skeleton, 1) && !skeleton.IsEmpty())
        instance->SetSkeleton(skeleton);
}

void SkeletonInstance::SetAgent(Agent* agent) {
    RemoveKeyCallbacks();
    mpAgent = agent;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    mhAgentProperties = agent->GetAgentPropertiesHandle();
    properties->AddKeyCallback(Symbol("Skeleton Use Procedural Joint Corners"),
                               CreateMethodCallback(this, this, &SkeletonInstance::SetProceduralJointCorners));
    properties->AddKeyCallback(Symbol("Skeleton Arm Width"),
                               CreateMethodCallback(this, this, &SkeletonInstance::SetArmWidth));
    properties->AddKeyCallback(Symbol("Skeleton Leg Width"),
                               CreateMethodCallback(this, this, &SkeletonInstance::SetLegWidth));
    properties->CallAllCallbacks(this);
}

Agent* SkeletonInstance::GetAgent() const { return mpAgent.Get(); }

Node* SkeletonInstance::GetRootNode() const {
    Agent* const agent = mpAgent.Get();
    return agent ? agent->GetNode() : nullptr;
}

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
    mPoseReach = kPoseNone;
}

void SkeletonInstance::SetSkeleton(const Handle<Skeleton>& skeleton) {
    ClearBones();
    mhSkeleton = skeleton;
    const Handle<Skeleton> held = GetSkeleton();
    const Skeleton* const loaded = held.Get();
    Agent* const agent = mpAgent.Get();
    Node* const agentNode = agent ? agent->GetNode() : nullptr;
    // Every record is made before the first joint is hung: the nodes must
    // not move once linked.
    if (!loaded || !agentNode || !mNodes.DoSetNumElements(loaded->GetBoneCount()))
        return;
    for (int32_t i = 0; i < mNodes.GetSize(); ++i)
        SetUpJoint(i, loaded->mBones[size_t(i)], *agentNode);
    // The rest pose in the agent's frame; parents stand before their bones.
    for (int32_t i = 0; i < mNodes.GetSize(); ++i)
        mNodes[i].mPose = ParentPose(i) * mNodes[i].mNode.GetLocalTransform();
    for (SklNodeData& entry : mNodes)
        entry.mInverseRestPose = entry.mPose.Inverse();
    mSkinningMatrices.assign(size_t(mNodes.GetSize()), Matrix4());
}

Handle<Skeleton> SkeletonInstance::GetSkeleton() const {
    if (mhSkeleton.GetTypeDescription() != GetMetaClassDescription<Skeleton>())
        return Handle<Skeleton>();
    return Handle<Skeleton>(mhSkeleton);
}

void SkeletonInstance::UpdatePose(bool bRootOnly, bool bForce) {
    const int32_t frame = FrameTimer::GetFrameCounter();
    const PoseReach reach = bRootOnly ? kPoseRoot : kPoseAll;
    if (!bForce && mPoseFrame == frame && mPoseReach >= reach)
        return;
    // Records made through the array's interface get their matrices here.
    if (mSkinningMatrices.size() != size_t(mNodes.GetSize()))
        mSkinningMatrices.assign(size_t(mNodes.GetSize()), Matrix4());
    if (!bRootOnly && mpIKSkeleton)
        RunIKCycle();
    else
        BringJointsToNodes(bRootOnly);
    if (!bRootOnly) {
        for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
            SklNodeData& entry = mNodes[i];
            entry.mPose = ParentPose(i) * entry.mNode.GetLocalTransform();
            const Transform skin = entry.mPose * entry.mInverseRestPose;
            mSkinningMatrices[size_t(i)].ComposeRotationTranslation(skin.mRot, skin.mTrans);
        }
    }
    mPoseReach = mPoseFrame == frame ? std::max(mPoseReach, reach) : reach;
    mPoseFrame = frame;
}

void SkeletonInstance::BringJointsToNodes(bool bRootOnly) {
    for (SklNodeData& entry : mNodes) {
        if (!bRootOnly || entry.mParentIndex < 0)
            SetNodeLocal(entry.mNode, NodeLocalTransform(entry.mCurrentTransform, entry));
    }
}

void SkeletonInstance::RunIKCycle() {
    AnimationManager* const manager = AnimationManager::Find(GetAgent());
    // The values evaluated without a solved result ask for a solve here.
    if (manager)
        manager->EvaluateSkeletonPose(false);
    BringJointsToNodes(false);
    const bool bSolve = mbIKRequested;
    if (bSolve) {
        for (SkeletonIKObject* object = mIKObjects.GetHead(); object; object = mIKObjects.Next(object))
            object->PrepareSolve();
        if (mpIKSkeleton)
            mpIKSkeleton->Solve(this);
        for (SkeletonIKObject* object = mIKObjects.GetHead(); object; object = mIKObjects.Next(object))
            object->ReadSolvedJoints();
    }
    if (manager)
        manager->EvaluateSkeletonPose(true);
    if (bSolve) {
        for (SkeletonIKObject* object = mIKObjects.GetHead(); object; object = mIKObjects.Next(object))
            object->ClearSolvedWeights();
    }
    mbIKRequested = false;
}

void SkeletonInstance::SetUpJoint(int32_t index, const Skeleton::Bone& bone, Node& root) {
    SklNodeData& entry = mNodes[index];
    entry.mNode.SetAgent(mpAgent.Get());
    entry.mNode.SetName(bone.mName);
    entry.mNode.SetLocalTransform(bone.mRestTransform);
    if (bone.mUniformScale > Skeleton::kMinUniformScale) {
        entry.mScale = {bone.mUniformScale, bone.mUniformScale, bone.mUniformScale};
        entry.mScaleRotation = bone.mScaleRotation;
    } else {
        entry.mScale = {1.0f, 1.0f, 1.0f};
        entry.mScaleRotation = Quaternion::Identity;
    }
    entry.mRestTransform.mRot = bone.mRestTransform.mRot;
    entry.mRestTransform.mTrans =
        entry.mScaleRotation.Conjugate().Rotate(Unscaled(bone.mRestTransform.mTrans, entry.mScale));
    entry.mCurrentTransform = entry.mRestTransform;
    // A parent that does not stand before the bone makes it a root bone.
    entry.mParentIndex = bone.mParentIndex >= 0 && bone.mParentIndex < index ? bone.mParentIndex : -1;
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

int32_t SkeletonInstance::IndexOfBone(Symbol name) const {
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        if (mNodes[i].mNode.GetName() == name)
            return i;
    }
    return -1;
}

SklNodeData* SkeletonInstance::FindNodeEntry(Symbol name) {
    const int32_t index = IndexOfBone(name);
    return index >= 0 ? &mNodes[index] : nullptr;
}

SklNodeData* SkeletonInstance::GetParentEntry(const SklNodeData& entry) {
    if (mNodes.GetSize() == 0)
        return nullptr;
    const SklNodeData* const first = &mNodes[0];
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
    auto* const extra = new SkeletonExtraNode();
    extra->mNode.SetAgent(mpAgent.Get());
    extra->mNode.SetName(name);
    return mExtraNodes.PushBack(extra);
}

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
                    bMoved = true;
                    break;
                }
            }
        }
    }
}

void SkeletonInstance::ClearExtraNodes() {
    while (SkeletonExtraNode* const extra = mExtraNodes.GetHead()) {
        mExtraNodes.Remove(extra);
        UnhangNode(extra->mNode);
        delete extra;
    }
}

void SkeletonInstance::SetIKSkeletonFactory(IKSkeleton* (*factory)()) { gIKSkeletonFactory = factory; }

IKSkeleton* SkeletonInstance::GetIKSkeleton() {
    if (!mpIKSkeleton && gIKSkeletonFactory) {
        mpIKSkeleton.reset(gIKSkeletonFactory());
        if (mpIKSkeleton)
            mpIKSkeleton->SetSkeletonInstance(this);
    }
    return mpIKSkeleton.get();
}

void SkeletonInstance::AddInverseKinematics(SkeletonIKObject* object) {
    if (!object)
        return;
    // An object started again may still be on the list: it stays where it is.
    bool bListed = false;
    for (SkeletonIKObject* listed = mIKObjects.GetHead(); listed && !bListed; listed = mIKObjects.Next(listed))
        bListed = listed == object;
    if (!bListed)
        mIKObjects.PushBack(object);
    object->MarkIKJoints();
    PlaybackController* const controller = object->GetIKController();
    const auto held = [controller](const Ptr<PlaybackController>& listed) { return listed.Get() == controller; };
    if (controller && std::none_of(mIKControllers.begin(), mIKControllers.end(), held)) {
        controller->AddStopCallback(this);
        mIKControllers.emplace_back(controller);
    }
}

void SkeletonInstance::LeaveIKController(PlaybackController* controller) {
    for (auto it = mIKControllers.begin(); it != mIKControllers.end(); ++it) {
        if (it->Get() == controller) {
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
    for (SklNodeData& entry : mNodes)
        entry.mFlags &= ~SklNodeData::kFlagIKDriven;
    for (SkeletonExtraNode* extra = mExtraNodes.GetHead(); extra; extra = mExtraNodes.Next(extra))
        extra->mFlags &= ~SklNodeData::kFlagIKDriven;
    if (mIKObjects.IsEmpty()) {
        mpIKSkeleton.reset();
        mbIKRequested = false;
        return;
    }
    for (SkeletonIKObject* object = mIKObjects.GetHead(); object; object = mIKObjects.Next(object))
        object->MarkIKJoints();
}

void SkeletonInstance::OnPlaybackStopped(PlaybackController* controller) { RemoveInverseKinematics(controller); }

void SkeletonInstance::DetachAllInverseKinematics() {
    for (const Ptr<PlaybackController>& controller : mIKControllers)
        controller->RemoveStopCallback(this);
    mIKControllers.clear();
    while (SkeletonIKObject* const object = mIKObjects.GetHead()) {
        mIKObjects.Remove(object);
        object->Detach();
    }
    mpIKSkeleton.reset();
    mbIKRequested = false;
}

void SkeletonInstance::PlaceEntryNode(SklNodeData& entry, const Transform& placement) {
    SetNodeLocal(entry.mNode, NodeLocalTransform(placement, entry));
}

Transform SkeletonInstance::ParentPose(int32_t joint) const {
    const int32_t parent = mNodes[joint].mParentIndex;
    return parent >= 0 && parent < joint ? mNodes[parent].mPose : Transform();
}

int32_t MetaClassBuilder<SkeletonInstance>::CollectResources(void* object, MetaClassDescription*,
                                                             MetaMemberDescription*, void* collector) {
    const auto* const instance = static_cast<const SkeletonInstance*>(object);
    HandleObjectInfo* const info = instance ? instance->mhSkeleton.GetHandleObjectInfo() : nullptr;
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
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
