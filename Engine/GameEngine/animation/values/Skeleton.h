#pragma once

// The skeleton resource ("skl"): the bones of a rig, each with its name, its
// parent (by index, -1 for a root bone) and its rest placement relative to
// the parent. A stored skeleton is its list of joint entries (mEntries, the
// whole stored layout, read and written member by member with no operation
// of its own). The bones are the runtime form, built from the entries on
// first use; skeletons made in code fill the bones and store them as
// entries (StoreBonesAsEntries) before they are written.
// Pose buffers hold a counted reference to the skeleton they were made for;
// the count only counts (the handle's object cache owns the skeleton).

#include "GameEngine/animation/values/BoneContraints.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class Agent;
class Node;
class SkeletonInstance;
template <class T>
class Handle;

class Skeleton {
public:
    static constexpr const char* kExtension = "skl";

    // One stored joint: its name and parent's, its mirror bone, and its
    // rest placement relative to the parent (mLocalPos, mLocalQuat) and in
    // the skeleton's frame (mRestXform).
    struct Entry {
        Symbol mJointName;
        Symbol mParentName;
        int32_t mParentIndex = -1;
        Symbol mMirrorBoneName;
        int32_t mMirrorBoneIndex = -1;
        float mBoneLength = 1.0f;   // not stored
        Vector3 mLocalPos;
        Quaternion mLocalQuat;
        Transform mRestXform;
        Vector3 mGlobalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mLocalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mAnimTranslationScale{1.0f, 1.0f, 1.0f};
        Map<String, float> mResourceGroupMembership;
        BoneContraints mConstraints;
        Flags mFlags;
    };

    struct Bone {
        Bone() = default;
        Bone(Symbol name, int32_t parentIndex, const Transform& restTransform)
            : mName(name), mParentIndex(parentIndex), mRestTransform(restTransform) {}

        Symbol mName;
        int32_t mParentIndex = -1;
        // The bone that mirrors this one, -1 when none.
        int32_t mMirrorBoneIndex = -1;
        Transform mRestTransform;
        // A bone scaled uniformly above kMinUniformScale scales its joint
        // along the axes turned by the scale rotation. ComputeBindData sets
        // them to the bone's length and direction correction.
        float mUniformScale = 1.0f;
        Quaternion mScaleRotation;
        // The rest placement in the skeleton's frame (ComputeBindData).
        Transform mRestXform;
        // Per-axis scale of animated translations bound per axis.
        Vector3 mAnimTranslationScale{1.0f, 1.0f, 1.0f};
        // Copied onto the joint by a skeleton instance's reset.
        uint32_t mFlags = 0;
    };

    static constexpr float kMinUniformScale = 0.000001f;

    // One entry listed in a resource group, with its weight there.
    struct GroupMember {
        int32_t mEntryIndex;
        float mWeight;
    };
    // Per group name, the entries that belong to it in entry order.
    using ResourceGroupTable = std::map<Symbol, std::vector<GroupMember>>;

    // The bones, built from the entries on first use when none were made in
    // code. A parent index outside the joints, or one whose parents lead
    // back to the joint, makes a root bone (reported); a parent later in
    // the list is kept.
    const std::vector<Bone>& GetBones() const;
    // The entries made anew from the bones, each with its parent's name and
    // its rest placement in the skeleton's frame.
    void StoreBonesAsEntries();

    int32_t GetBoneCount() const { return int32_t(GetBones().size()); }
    // The index of the first bone with that name, or -1.
    int32_t IndexOf(Symbol name) const;
    // The index of the first stored joint with that name, or -1.
    int32_t FindEntryIndex(Symbol name) const;
    // Once per skeleton: each bone's rest placement in the skeleton's frame,
    // its length (of its rest offset) and the rotation that turns its
    // offset, scaled by the animation translation scale, back onto the
    // offset; written to the bones and to the stored joints.
    void ComputeBindData();
    // The table of the entries' resource-group memberships, made anew: each
    // group (the Symbol of its name) lists the entries that name it, in
    // entry order, with the weight each gives it.
    void BuildResourceGroupTable();
    // Empty until built (the first instance builds it).
    const ResourceGroupTable& GetResourceGroupTable() const { return mResourceGroups; }

    // A new instance of the skeleton the handle names: its root node,
    // "Skeleton Instance", hangs under `parentNode` with that node's agent,
    // and one node per bone below it. With an agent the instance follows the
    // agent's skeleton keys and is filed on `parentNode` under the empty
    // name, replacing the instance filed there; the node owns it. Without
    // one the caller owns it and deletes it through its type description. The resource-group table is built first when
    // empty. The chores layer makes instances (SkeletonInstanceFactory):
    // null until it is installed.
    static SkeletonInstance* CreateInstance(Agent* agent, Node& parentNode, const Handle<Skeleton>& handle);

    // The bone that mirrors the joint, or -1 (also for an index outside the
    // bones, and for a stored mirror index outside them).
    int32_t GetMirrorBone(int32_t joint) const;
    // The parent index of the joint, or -1 for a root joint and for an
    // index outside the bones.
    int32_t GetJointParent(int32_t joint) const;

    // Built from the entries on first use (GetBones), or filled in code.
    mutable std::vector<Bone> mBones;
    // The stored joints, in bone order.
    DCArray<Entry> mEntries;

private:
    // Whether the bones were built, or found made in code. Copies keep it.
    struct BonesBuilt {
        BonesBuilt() = default;
        BonesBuilt(const BonesBuilt& other) : mbBuilt(other.mbBuilt.load(std::memory_order_acquire)) {}
        BonesBuilt& operator=(const BonesBuilt& other) {
            mbBuilt.store(other.mbBuilt.load(std::memory_order_acquire), std::memory_order_release);
            return *this;
        }
        std::atomic<bool> mbBuilt{false};
    };

    void BuildBonesFromEntries() const;

    friend void PtrModifyRefCount(Skeleton* skeleton, int32_t delta) { skeleton->mRefCount.Adjust(delta); }

    RefCount mRefCount;
    mutable BonesBuilt mBonesBuilt;
    bool mbBindDataComputed = false;
    ResourceGroupTable mResourceGroups;
};

ENGINE_CLASS_TYPE_NAME(Skeleton);
ENGINE_TYPE_NAME(Skeleton::Entry, "struct Skeleton::Entry");

template <>
struct MetaClassBuilder<Skeleton::Entry> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<Skeleton> {
    static void Build(MetaClassDescription& description);
};

