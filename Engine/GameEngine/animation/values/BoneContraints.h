#pragma once

// The limits a procedural animation keeps a bone within: a hinge about one
// axis or a ball joint, and a {min, max} angle range per axis in radians.
// A new record is a ball joint, hinged about +y, free over a whole turn on
// every axis. (The type's name is spelled as stored content spells it.)

#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

struct BoneContraints {
    enum BoneType : int32_t { eBoneType_Hinge = 0, eBoneType_Ball = 1 };
    static constexpr float kHalfTurn = 3.1415927f;

    BoneContraints();

    int32_t mBoneType = eBoneType_Ball;
    Vector3 mHingeAxis{0.0f, 1.0f, 0.0f};
    SArray<TRange<float>, 3> mAxisRange;
};

ENGINE_STRUCT_TYPE_NAME(BoneContraints);

template <>
struct MetaClassBuilder<BoneContraints> {
    static void Build(MetaClassDescription& description);
};
