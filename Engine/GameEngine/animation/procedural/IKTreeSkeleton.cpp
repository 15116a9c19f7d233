/*
 * Bends an instance's joints toward chain goals on a private bone tree, and leaves the results to
 * be read by bone name. Creating or releasing a chain only raises a rebuild flag, which the next
 * Solve acts on before anything else. Solve then copies the joints' local transforms in, hands
 * over the goals, updates the world transforms, runs the solver and corrects the end bones.
 * GetBoneTransform reads what that left in the tree.
 */
#include "GameEngine/animation/procedural/IKTreeSkeleton.h"

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/core/Node.h"

namespace {

// The heap takes a 32-bit size, so a larger request gives null instead of being cut short.
void* AllocateAligned(size_t size) {
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

// The end bone snaps onto a goal closer than this (squared distance).
constexpr float kSnapDistanceSquared = 0.00001f;

// The scalar moves from last to first: the identity (0,0,0,1) becomes {1,0,0,0}.
IKQuaternion ToScalarFirst(const Quaternion& q) { return {q.w, q.x, q.y, q.z}; }

// This is the inverse for a unit quaternion only.
IKQuaternion Conjugated(const IKQuaternion& q) { return {q.s, -q.x, -q.y, -q.z}; }

// The skeleton's joint limits for the bone, when it describes the joint.
void ApplyConstraints(const Skeleton* skeleton, IKBone& bone) {
    if (!skeleton)
        return;
    for (const Skeleton::Entry& entry : skeleton->mEntries) {
        if (entry.mJointName != bone.mName)
            continue;
        const BoneContraints& constraints = entry.mConstraints;
        // Any other bone type leaves the joint type as it was; the limits below are copied in each
        // case.
        if (constraints.mBoneType == BoneContraints::eBoneType_Hinge)
            bone.mJointType = IKJointType::Hinge;
        else if (constraints.mBoneType == BoneContraints::eBoneType_Ball)
            bone.mJointType = IKJointType::Ball;
        for (int axis = 0; axis < 3; ++axis) {
            bone.mLowerLimits[size_t(axis)] = constraints.mAxisRange[axis].min;
            bone.mUpperLimits[size_t(axis)] = constraints.mAxisRange[axis].max;
        }
        // The first entry with the bone's name decides; later ones of the same name are not looked
        // at.
        return;
    }
}

} // namespace

const IKSolverSettings IKTreeSkeleton::kSettings{10, 0.001f, 0.00001f, 0.00001f, 0.0001f, 0.5f, true};

IKTreeChain::IKTreeChain(IKTreeSkeleton* owner, const Symbol& endBoneName, int32_t chainLength, bool bMatchRotation)
    : mpOwner(owner), mEndBoneName(endBoneName), mChainLength(chainLength), mbMatchRotation(bMatchRotation) {}

IKTreeChain::~IKTreeChain() {
    // The owner is null when the skeleton went first, and there is no list left to leave.
    if (mpOwner)
        mpOwner->ReleaseChain(this);
}

void* IKTreeChain::operator new(size_t size) noexcept { return AllocateAligned(size); }

void IKTreeChain::operator delete(void* block) noexcept { EngineHeap::Free(block); }

IKTreeSkeleton* IKTreeSkeleton::Create() { return new IKTreeSkeleton(); }

void* IKTreeSkeleton::operator new(size_t size) noexcept { return AllocateAligned(size); }

void IKTreeSkeleton::operator delete(void* block) noexcept { EngineHeap::Free(block); }

IKTreeSkeleton::~IKTreeSkeleton() {
    // The chains stay with their owners; deleting them later touches nothing.
    while (IKTreeChain* const chain = mChains.GetHead()) {
        // Without this, the chain's destructor would call ReleaseChain on a skeleton that is gone.
        chain->mpOwner = nullptr;
        chain->mpSolverChain = nullptr;
        mChains.Remove(chain);
    }
    mpInstance = nullptr;
}

IKChain* IKTreeSkeleton::CreateChain(const Symbol& endBoneName, int32_t chainLength, bool bMatchRotation) {
    IKTreeChain* const chain = new IKTreeChain(this, endBoneName, chainLength, bMatchRotation);
    // The class's operator new is noexcept, so a failed allocation arrives here as null and not as
    // an exception.
    if (!chain)
        return nullptr;
    mChains.PushBack(chain);
    mbNeedsRebuild = true;
    return chain;
}

void IKTreeSkeleton::ReleaseChain(IKTreeChain* chain) {
    mChains.Remove(chain);
    chain->mpOwner = nullptr;
    chain->mpSolverChain = nullptr;
    // The solver still holds its own chain until Rebuild runs, so the flag must be up before the
    // next solve.
    mbNeedsRebuild = true;
}

// Works in two passes: the tree is grown for all chains first, and only then are the solver chains
// built, because they hold pointers to its bones.
void IKTreeSkeleton::Rebuild() {
    const Handle<Skeleton> skeletonHandle = mpInstance ? mpInstance->GetSkeleton() : Handle<Skeleton>();
    const Skeleton* const skeleton = skeletonHandle.Get();
    mTree.Clear();
    IKBone* const root = mTree.CreateBone();
    mTree.SetRootBone(root);
    // With this name on the root bone, the upward walk in EnsureBone finds it and ends there.
    if (Node* const rootNode = mpInstance ? mpInstance->GetRootNode() : nullptr)
        mTree.SetBoneName(root, rootNode->GetName());

    for (IKTreeChain* chain = mChains.GetHead(); chain; chain = chain->mpNext) {
        if (SklNodeData* const entry = mpInstance ? mpInstance->FindNodeEntry(chain->mEndBoneName) : nullptr)
            EnsureBone(skeleton, entry->mNode);
    }

    mSolver.Attach(&mTree);
    for (IKTreeChain* chain = mChains.GetHead(); chain; chain = chain->mpNext) {
        chain->mpSolverChain = nullptr;
        IKBone* const end = mTree.FindBone(chain->mEndBoneName);
        // An end bone that is no joint gets no solver chain.
        if (!end)
            continue;
        IKBone* start = end;
        // The length counts bones, the end bone included: 3 takes two steps and starts at the
        // grandparent, while 1 or less starts at the end bone itself. A length that runs past the
        // top starts at the root bone.
        for (int32_t step = 1; step < chain->mChainLength && start; ++step)
            start = start->mpParent;
        if (!start)
            start = mTree.GetRootBone();
        IKSolverChain built;
        built.Build(start, end);
        chain->mpSolverChain = mSolver.AppendChain(built);
    }
    mbNeedsRebuild = false;
}

IKBone* IKTreeSkeleton::EnsureBone(const Skeleton* skeleton, Node& node) {
    if (IKBone* const bone = mTree.FindBone(node.GetName()))
        return bone;
    // Ancestors first. A node whose parents never reach the root node hangs
    // under the root bone.
    Node* const parentNode = node.GetParent();
    IKBone* parent = mTree.GetRootBone();
    if (parentNode) {
        parent = mTree.FindBone(parentNode->GetName());
        if (!parent)
            parent = EnsureBone(skeleton, *parentNode);
    }
    IKBone* const bone = mTree.CreateChildBone(parent);
    mTree.SetBoneName(bone, node.GetName());
    ApplyConstraints(skeleton, *bone);
    // An IK-driven joint keeps this rotation as its start for the next solve, as
    // CopyJointTransforms refreshes only its translation.
    bone->mRelativeTransform = IKTransform::FromTransform(node.GetLocalTransform());
    return bone;
}

void IKTreeSkeleton::CopyJointTransforms(SkeletonInstance& instance) {
    for (IKBone& bone : mTree.GetBones()) {
        const SklNodeData* const entry = instance.FindNodeEntry(bone.mName);
        // A bone without an entry keeps the transform it already has.
        if (!entry)
            continue;
        const Transform& local = entry->mNode.GetLocalTransform();
        // An IK-driven joint starts from the last solve's rotation.
        if (entry->mFlags & SklNodeData::kFlagIKDriven)
            bone.mRelativeTransform.t = local.mTrans;
        else
            bone.mRelativeTransform = IKTransform::FromTransform(local);
    }
}

// Drops the last solve's rotations for one chain by taking the whole local transform from the
// nodes, IK-driven joints included.
void IKTreeSkeleton::ResetChain(SkeletonInstance& instance, const IKSolverChain& chain) {
    for (IKBone* const bone : chain.mBones) {
        if (const SklNodeData* const entry = instance.FindNodeEntry(bone->mName))
            bone->mRelativeTransform = IKTransform::FromTransform(entry->mNode.GetLocalTransform());
    }
}

void IKTreeSkeleton::AdjustEndBone(const IKTreeChain& chain) {
    IKBone* const end = chain.mpSolverChain ? chain.mpSolverChain->GetEndBone() : nullptr;
    if (!end)
        return;
    // The squared limit is a distance of about 0.0032: a miss of 0.003 (0.000009 squared) is
    // closed, one of 0.004 (0.000016) stays.
    const Vector3 miss = chain.mGoal.mTrans - end->mWorldTransform.t;
    if (chain.mbMatchRotation) {
        // The world rotation becomes the goal's; the world position stays.
        IKQuaternion& rotation = end->mRelativeTransform.q;
        // With world = parent * relative, relative * inverse(world) leaves the parent's inverse.
        // Multiplied by the goal, that is the local rotation which gives the goal's in world
        // space.
        rotation = MultiplyQuaternions(MultiplyQuaternions(rotation, Conjugated(end->mWorldTransform.q)),
                                       ToScalarFirst(chain.mGoal.mRot));
    }
    // A world-space difference, added as it is.
    if (miss.LengthSquared() < kSnapDistanceSquared)
        end->mRelativeTransform.t = end->mRelativeTransform.t + miss;
}

void IKTreeSkeleton::Solve(SkeletonInstance* instance) {
    if (mbNeedsRebuild)
        Rebuild();
    if (Node* const rootNode = mpInstance ? mpInstance->GetRootNode() : nullptr)
        rootNode->GetGlobalTransform();
    if (instance)
        CopyJointTransforms(*instance);
    for (IKTreeChain* chain = mChains.GetHead(); chain; chain = chain->mpNext) {
        if (chain->mpSolverChain) {
            chain->mpSolverChain->mGoalPosition = chain->mGoal.mTrans;
            if (chain->mbReset && instance)
                ResetChain(*instance, *chain->mpSolverChain);
        }
        // A reset counts for one solve, and is dropped even when the chain has no solver chain.
        chain->mbReset = false;
    }
    // The copies and resets above wrote relative transforms only, so the world ones must be
    // brought up to date before the solver runs.
    mTree.UpdateWorldTransforms();
    mSolver.Solve(kSettings);
    for (IKTreeChain* chain = mChains.GetHead(); chain; chain = chain->mpNext)
        AdjustEndBone(*chain);
}

// Gives the transform relative to the parent bone. For a name that is not in the tree, `out` is
// left untouched.
bool IKTreeSkeleton::GetBoneTransform(const Symbol& boneName, Transform& out) {
    const IKBone* const bone = mTree.FindBone(boneName);
    if (!bone)
        return false;
    out = bone->mRelativeTransform.ToTransform();
    return true;
}
