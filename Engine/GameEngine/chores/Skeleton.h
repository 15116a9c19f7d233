#pragma once

// The skeleton resource ("skl"): the bones of a rig, each with its name, its
// parent (by index, -1 for a root bone; parents stand before their children)
// and its rest placement relative to the parent. Skeletons are made in code
// so far; reading a stored one fails, since its stream is not read yet.

#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <vector>

class Skeleton {
public:
    static constexpr const char* kExtension = "skl";

    struct Bone {
        Symbol mName;
        int32_t mParentIndex = -1;
        Transform mRestTransform;
    };

    // Refuses to read a stored skeleton.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    std::vector<Bone> mBones;
};

ENGINE_CLASS_TYPE_NAME(Skeleton);

template <>
struct MetaClassBuilder<Skeleton> {
    static void Build(MetaClassDescription& description);
};

// Answers the mesh render objects' questions about skeletons (bone names
// for their bone maps); installed with the chores' services.
void InstallRenderSkeletonService();
void RemoveRenderSkeletonService();
