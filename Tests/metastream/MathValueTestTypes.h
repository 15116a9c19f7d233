#pragma once

// A described record holding every math value as a member, for the stored
// form tests and the described-records fuzzer.

#include "MetaStreamTestSupport.h"

#include "GameEngine/containers/BitSetBase.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/meta/MetaMathTypes.h"

namespace MathValueTest {

// Blocked and unblocked members next to each other.
struct MathHolder {
    BoundingBox mBox;
    Sphere mSphere;
    Transform mTransform;
    TRange<float> mRange;
    BitSetBase<1> mBits;
    Quaternion mRot;
    SArray<int32_t, 3> mTriangle;
    Vector3 mPos;

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        using MetaStreamTest::AddMember;
        using MetaStreamTest::OffsetOf;
        static MetaMemberDescription members[8];
        AddMember(d, members[0], "mBox", OffsetOf(&MathHolder::mBox), GetMetaClassDescription<BoundingBox>());
        AddMember(d, members[1], "mSphere", OffsetOf(&MathHolder::mSphere), GetMetaClassDescription<Sphere>());
        AddMember(d, members[2], "mTransform", OffsetOf(&MathHolder::mTransform),
                  GetMetaClassDescription<Transform>());
        AddMember(d, members[3], "mRange", OffsetOf(&MathHolder::mRange), GetMetaClassDescription<TRange<float>>());
        AddMember(d, members[4], "mBits", OffsetOf(&MathHolder::mBits), GetMetaClassDescription<BitSetBase<1>>());
        AddMember(d, members[5], "mRot", OffsetOf(&MathHolder::mRot), GetMetaClassDescription<Quaternion>());
        AddMember(d, members[6], "mTriangle", OffsetOf(&MathHolder::mTriangle),
                  GetMetaClassDescription<SArray<int32_t, 3>>());
        AddMember(d, members[7], "mPos", OffsetOf(&MathHolder::mPos), GetMetaClassDescription<Vector3>());
    }
};

inline MathHolder MakeHolder() {
    MathHolder h;
    h.mBox.mMin = {-1, -2, -3};
    h.mBox.mMax = {1, 2, 3};
    h.mSphere.mCenter = {0.5f, 0.25f, 0.125f};
    h.mSphere.mRadius = 4;
    h.mTransform.mRot = {0, 0.5f, 0, 0.75f};
    h.mTransform.mTrans = {10, 20, 30};
    h.mRange = {0.85f, 1.15f};
    h.mBits.mWords[0] = 0xA5A5000Fu;
    h.mRot = {0.1f, 0.2f, 0.3f, 0.9f};
    h.mTriangle[0] = 7;
    h.mTriangle[1] = -1;
    h.mTriangle[2] = 65536;
    h.mPos = {-5, 6, -7};
    return h;
}

// MakeHolder's body as the layout gives it, written without the engine:
// BoundingBox, TRange, Quaternion and Vector3 unblocked; Sphere, Transform,
// BitSetBase and SArray in blocks.
inline MetaStreamTest::Bytes HolderBytes() {
    using namespace MetaStreamTest;
    ByteWriter w;
    w.Append(FloatBytes({-1, -2, -3, 1, 2, 3}));                       // 24 bytes, no block
    w.Block(FloatBytes({0.5f, 0.25f, 0.125f, 4}));                     // 16 bytes in a block
    w.Block(FloatBytes({0, 0.5f, 0, 0.75f, 10, 20, 30}));              // 28 bytes in a block
    w.Append(FloatBytes({0.85f, 1.15f}));                              // 8 bytes, no block
    w.Block(ByteWriter().U32(0xA5A5000Fu).bytes);                      // one word in a block
    w.Append(FloatBytes({0.1f, 0.2f, 0.3f, 0.9f}));                    // 16 bytes, no block
    w.Block(ByteWriter().U32(7).U32(0xFFFFFFFFu).U32(65536).bytes);    // three ints, no count
    w.Append(FloatBytes({-5, 6, -7}));
    return w.bytes;
}

} // namespace MathValueTest

ENGINE_STRUCT_TYPE_NAME(MathValueTest::MathHolder);
