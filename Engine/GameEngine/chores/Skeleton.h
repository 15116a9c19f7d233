#pragma once

// The skeleton resource ("skl"): the bones of a rig, each with its name, its
// parent (by index, -1 for a root bone; parents stand before their children)
// and its rest placement relative to the parent. Skeletons are made in code
// so far; reading a stored one fails, since its stream is not read yet.
// Pose buffers hold a counted reference to the skeleton they were made for;
// the count only counts (the handle's object cache owns the skeleton).

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <vector>

class Skeleton {
public:
    static constexpr const char* kExtension = "skl";

    struct Bone {
        Bone() = default;
        Bone(Symbol name, int32_t parentIndex, const Transform& restTransform)
            : mName(name), mParentIndex(parentIndex), mRestTransform(restTransform) {}

        Symbol mName;
        int32_t mParentIndex = -1;
        Transform mRestTransform;
        // A bone scaled uniformly above kMinUniformScale scales its joint
        // along the axes turned by the scale rotation.
        float mUniformScale = 1.0f;
        Quaternion mScaleRotation;
    };

    static constexpr float kMinUniformScale = 0.000001f;

    // Refuses to read a stored skeleton.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    int32_t GetBoneCount() const { return int32_t(mBones.size()); }
    // The parent index of the joint, or -1 for a root joint and for an
    // index outside the bones.
    int32_t GetJointParent(int32_t joint) const;

    std::vector<Bone> mBones;

private:
    friend void PtrModifyRefCount(Skeleton* skeleton, int32_t delta) { skeleton->mRefCount.Adjust(delta); }

    RefCount mRefCount;
};

ENGINE_CLASS_TYPE_NAME(Skeleton);

template <>
struct MetaClassBuilder<Skeleton> {
    static void Build(MetaClassDescription& description);
};

// Answers the mesh render objects' questions about skeletons (bone names
// for their bone maps, the agents' poses and skinning matrices); installed
// with the chores' services.
void InstallRenderSkeletonService();
void RemoveRenderSkeletonService();
