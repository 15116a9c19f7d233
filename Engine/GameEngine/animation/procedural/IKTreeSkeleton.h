#pragma once

// The IK skeleton of a skeleton instance, over the bone tree and solver of
// the mixing layer. Each solve mirrors the instance's joints into the tree
// (only the bones on the way from a chain's end bone up to the instance's
// root node), runs the solver on all chains at once and then adjusts each
// chain's end bone. The tree's root bone stands for the instance's root
// node: goals are given in its frame. The tree and the solver chains are
// rebuilt only when the chain set changed.
//
// Chains are owned by whoever created them. A chain outliving its skeleton
// is detached and touches nothing when deleted. One thread at a time.

#include "GameEngine/animation/mixing/IKSkeleton.h"
#include "GameEngine/animation/mixing/IKSolver.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>

class IKTreeSkeleton;
class Node;
class Skeleton;

class IKTreeChain : public IKChain, public ListNode<IKTreeChain, 0> {
public:
    IKTreeChain(IKTreeSkeleton* owner, const Symbol& endBoneName, int32_t chainLength, bool bMatchRotation);
    ~IKTreeChain() override;
    IKTreeChain(const IKTreeChain&) = delete;
    IKTreeChain& operator=(const IKTreeChain&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    void SetGoal(const Transform& goal) override { mGoal = goal; }
    void Invalidate() override { mbReset = true; }

    IKTreeSkeleton* GetOwner() const { return mpOwner; }
    const Symbol& GetEndBoneName() const { return mEndBoneName; }
    // The solver's copy of the chain; null before the first rebuild and for
    // a chain whose end bone is no joint.
    const IKSolverChain* GetSolverChain() const { return mpSolverChain; }

private:
    friend class IKTreeSkeleton;

    IKTreeSkeleton* mpOwner;
    Symbol mEndBoneName;
    int32_t mChainLength;
    bool mbMatchRotation;
    bool mbReset = false;
    Transform mGoal;
    IKSolverChain* mpSolverChain = nullptr;
};

class IKTreeSkeleton : public IKSkeleton {
public:
    // The fixed settings every solve runs with.
    static const IKSolverSettings kSettings;

    // Null when the engine heap gives nothing.
    static IKTreeSkeleton* Create();

    IKTreeSkeleton() = default;
    ~IKTreeSkeleton() override;
    IKTreeSkeleton(const IKTreeSkeleton&) = delete;
    IKTreeSkeleton& operator=(const IKTreeSkeleton&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    void SetSkeletonInstance(SkeletonInstance* instance) override { mpInstance = instance; }
    IKChain* CreateChain(const Symbol& endBoneName, int32_t chainLength, bool bMatchRotation) override;
    void Solve(SkeletonInstance* instance) override;
    bool GetBoneTransform(const Symbol& boneName, Transform& out) override;

    const IKBoneTree& GetBoneTree() const { return mTree; }
    const IKSolver& GetSolver() const { return mSolver; }
    uint32_t GetChainCount() const { return mChains.GetCount(); }

private:
    friend class IKTreeChain;

    // Takes a chain that is going away off the list; the next solve rebuilds.
    void ReleaseChain(IKTreeChain* chain);
    void Rebuild();
    // The bone of the node, made with its ancestors' when missing.
    IKBone* EnsureBone(const Skeleton* skeleton, Node& node);
    // Where each solve starts: the joints' current local transforms.
    void CopyJointTransforms(SkeletonInstance& instance);
    void ResetChain(SkeletonInstance& instance, const IKSolverChain& chain);
    void AdjustEndBone(const IKTreeChain& chain);

    SkeletonInstance* mpInstance = nullptr;
    LinkedList<IKTreeChain, 0> mChains;
    IKBoneTree mTree;
    IKSolver mSolver;
    bool mbNeedsRebuild = false;
};
