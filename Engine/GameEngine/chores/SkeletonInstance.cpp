#include "GameEngine/chores/SkeletonInstance.h"

#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/AgentModules.h"

#include <algorithm>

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

// The joint's current placement as its node's local transform.
Transform JointLocalTransform(const SkeletonInstance::NodeEntry& entry) {
    return {entry.mCurrentTransform.mRot,
            Rescaled(entry.mScaleRotation.Rotate(entry.mCurrentTransform.mTrans), entry.mScale)};
}

bool SameTransform(const Transform& a, const Transform& b) {
    return a.mRot == b.mRot && a.mTrans == b.mTrans;
}

} // namespace

SkeletonInstance::~SkeletonInstance() {
    RemoveKeyCallbacks();
    ClearBones();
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

void SkeletonInstance::RemoveKeyCallbacks() {
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    mhAgentProperties = Handle<PropertySet>();
}

void SkeletonInstance::ClearBones() {
    // Whatever hangs on a bone (an attached agent) keeps its world placement.
    for (auto entry = mEntries.rbegin(); entry != mEntries.rend(); ++entry) {
        Node& node = (*entry)->mNode;
        while (Node* const child = node.GetFirstChild())
            child->Detach(true);
        node.Detach(false);
    }
    mEntries.clear();
    mSkinningMatrices.clear();
    mPoseReach = kPoseNone;
}

void SkeletonInstance::SetSkeleton(const Handle<Skeleton>& skeleton) {
    ClearBones();
    mhSkeleton = skeleton;
    const Skeleton* const loaded = mhSkeleton.Get();
    Agent* const agent = mpAgent.Get();
    Node* const agentNode = agent ? agent->GetNode() : nullptr;
    if (!loaded || !agentNode)
        return;
    for (const Skeleton::Bone& bone : loaded->mBones) {
        auto entry = std::make_unique<NodeEntry>();
        entry->mNode.SetAgent(agent);
        SetUpJoint(*entry, bone, *agentNode);
        mEntries.push_back(std::move(entry));
    }
    // The rest pose in the agent's frame; parents stand before their bones.
    for (const auto& entry : mEntries) {
        const Transform& local = entry->mNode.GetLocalTransform();
        entry->mPose = entry->mParentIndex >= 0 ? mEntries[size_t(entry->mParentIndex)]->mPose * local : local;
    }
    for (const auto& entry : mEntries)
        entry->mInverseRestPose = entry->mPose.Inverse();
    mSkinningMatrices.assign(mEntries.size(), Matrix4());
}

void SkeletonInstance::UpdatePose(bool bRootOnly, bool bForce) {
    const int32_t frame = FrameTimer::GetFrameCounter();
    const PoseReach reach = bRootOnly ? kPoseRoot : kPoseAll;
    if (!bForce && mPoseFrame == frame && mPoseReach >= reach)
        return;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        NodeEntry& entry = *mEntries[i];
        if (bRootOnly && entry.mParentIndex >= 0)
            continue;
        const Transform local = JointLocalTransform(entry);
        // Setting a transform invalidates the bone's subtree: only on a change.
        if (!SameTransform(local, entry.mNode.GetLocalTransform()))
            entry.mNode.SetLocalTransform(local);
        if (bRootOnly)
            continue;
        entry.mPose = entry.mParentIndex >= 0 ? mEntries[size_t(entry.mParentIndex)]->mPose * local : local;
        const Transform skin = entry.mPose * entry.mInverseRestPose;
        mSkinningMatrices[i].ComposeRotationTranslation(skin.mRot, skin.mTrans);
    }
    mPoseReach = mPoseFrame == frame ? std::max(mPoseReach, reach) : reach;
    mPoseFrame = frame;
}

void SkeletonInstance::SetUpJoint(NodeEntry& entry, const Skeleton::Bone& bone, Node& root) {
    const int32_t index = int32_t(mEntries.size());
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
    Node* const parent = entry.mParentIndex >= 0 ? &mEntries[size_t(entry.mParentIndex)]->mNode : &root;
    entry.mNode.Attach(parent, false);
}

bool SkeletonInstance::BindPoseValue(int32_t joint, bool bAdditive, const Vector3& scale) {
    if (joint < 0 || joint >= int32_t(mEntries.size())) {
        mLastError = kErrorBindingMismatch;
        return false;
    }
    NodeEntry& entry = *mEntries[size_t(joint)];
    const uint32_t wanted = bAdditive ? kBindingAdditive : kBindingAbsolute;
    if (entry.mBindingFlags & kBindingMask) {
        if (entry.mBindingFlags & wanted)
            return true;
        mLastError = kErrorBindingMismatch;
        return false;
    }
    entry.mBindingFlags |= wanted;
    if (bAdditive) {
        entry.mCurrentTransform.mTrans =
            entry.mScaleRotation.Conjugate().Rotate(Unscaled(entry.mRestTransform.mTrans, entry.mScale));
    } else {
        entry.mScale = scale;
        entry.mScaleRotation = Quaternion::Identity;
        entry.mCurrentTransform.mTrans = Unscaled(entry.mRestTransform.mTrans, scale);
    }
    entry.mCurrentTransform.mRot = entry.mRestTransform.mRot;
    return true;
}

std::vector<Symbol> SkeletonInstance::GetBoneNames() const {
    std::vector<Symbol> names;
    names.reserve(mEntries.size());
    for (const auto& entry : mEntries)
        names.push_back(entry->mNode.GetName());
    return names;
}

int32_t SkeletonInstance::IndexOfBone(Symbol name) const {
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i]->mNode.GetName() == name)
            return int32_t(i);
    }
    return -1;
}

SkeletonInstance::NodeEntry* SkeletonInstance::FindNodeEntry(Symbol name) const {
    const int32_t index = IndexOfBone(name);
    return index >= 0 ? mEntries[size_t(index)].get() : nullptr;
}

void MetaClassBuilder<SkeletonInstance>::Build(MetaClassDescription& description) {
    static MetaOperationDescription floatPass{};
    ContainerMeta::Install(description, floatPass, eMetaOpFloatPass, &MetaOpReturnSuccess);
}
