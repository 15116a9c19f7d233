#pragma once

// The inverse-kinematics solver as a skeleton instance sees it. An animated
// skeleton instance owns one IKSkeleton; the IK animations create chains on
// it, each naming an end bone, how many bones up from it may move and
// whether the end bone also takes the goal's rotation. The instance asks the
// skeleton to solve between its two pose evaluations, and the animations
// read the solved bone transforms back by name. Goals are given in the frame
// of the instance's root node. One thread at a time.

#include <cstdint>

class SkeletonInstance;
class Symbol;
struct Transform;

class IKChain {
public:
    virtual ~IKChain() = default;
    // Copies the whole goal; the solver reaches for its translation, and
    // with match rotation the end bone also takes its rotation.
    virtual void SetGoal(const Transform& goal) = 0;
    // The next solve starts the chain from the full animated pose instead of
    // the previous result.
    virtual void Invalidate() = 0;
};

class IKSkeleton {
public:
    virtual ~IKSkeleton() = default;
    virtual void SetSkeletonInstance(SkeletonInstance* instance) = 0;
    // A new chain, owned by the caller (deleted through its destructor). A
    // length of 1 or less moves the end bone alone.
    virtual IKChain* CreateChain(const Symbol& endBoneName, int32_t chainLength, bool bMatchRotation) = 0;
    virtual void Solve(SkeletonInstance* instance) = 0;
    // The bone's parent-relative transform as the last solve left it; false
    // (out untouched) when no bone has that name.
    virtual bool GetBoneTransform(const Symbol& boneName, Transform& out) = 0;
};
