#pragma once

// The skeleton resource ("skl"): the bones of a rig, each with its name, its
// parent (by index, -1 for a root bone; parents stand before their children)
// and its rest placement relative to the parent. A stored skeleton is its
// list of joint entries (mEntries, the whole stored layout); the bones are
// built from them when one is read, and the entries from the bones when
// one is written, so skeletons made in code write as they are.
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

    // The member walk of mEntries: written from the bones; once read, the
    // bones are built from them, and a read whose entries name a parent
    // that does not stand before them fails with a message.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    int32_t GetBoneCount() const { return int32_t(mBones.size()); }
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

    std::vector<Bone> mBones;
    // The stored joints, in bone order.
    DCArray<Entry> mEntries;

private:
    // False (saying why) when an entry's parent is not an earlier entry.
    bool BuildBonesFromEntries(String* why);
    void BuildEntriesFromBones();

    friend void PtrModifyRefCount(Skeleton* skeleton, int32_t delta) { skeleton->mRefCount.Adjust(delta); }

    RefCount mRefCount;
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

