#pragma once

// What the skeleton fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "skl" file, read into a
// skeleton. A read either fails, or gives bones whose parents all stand
// before them, one per stored joint, that write and read back to the same
// bytes.

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/StoredSymbol.h"

#include "GameEngine/animation/values/Skeleton.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SkeletonFuzz {

using MetaStreamTest::Bytes;

inline bool ReadSkeletonInput(const uint8_t* data, size_t size) {
    Skeleton skeleton;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), skeleton) != eMetaOp_Succeed)
        return true;
    if (skeleton.GetBoneCount() != skeleton.mEntries.GetSize())
        return false;
    for (int32_t bone = 0; bone < skeleton.GetBoneCount(); ++bone) {
        const int32_t parent = skeleton.mBones[size_t(bone)].mParentIndex;
        if (parent < -1 || parent >= bone || skeleton.GetJointParent(bone) != parent)
            return false;
    }
    const Bytes written = MetaStreamTest::WriteObject(skeleton);
    Skeleton again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

// A "skl" file written from the stored layout, without the engine: the
// joint array in a block, each joint its members in order with the rest
// transform, the resource-group map, the constraints and their ranges in
// blocks of their own.
struct StoredJoint {
    const char* mpName = "";
    int32_t mParent = -1;               // a joint before this one, or -1
    float mRot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mTrans[3] = {};
};

inline Bytes WriteStoredSkeleton(const std::vector<StoredJoint>& joints) {
    using MetaStreamTest::ByteWriter;
    ByteWriter entries;
    entries.I32(int32_t(joints.size()));
    for (const StoredJoint& j : joints) {
        entries.U64(StoredSymbol(j.mpName));
        entries.U64(j.mParent >= 0 ? StoredSymbol(joints[size_t(j.mParent)].mpName) : 0).I32(j.mParent);
        entries.U64(0).I32(-1);                                     // no mirror bone
        for (const float v : j.mTrans)
            entries.F32(v);                                         // mLocalPos
        for (const float v : j.mRot)
            entries.F32(v);                                         // mLocalQuat
        ByteWriter rest;
        for (const float v : j.mRot)
            rest.F32(v);
        for (const float v : j.mTrans)
            rest.F32(v);
        entries.Block(rest.bytes);                                  // mRestXform
        for (int scale = 0; scale < 3; ++scale)
            entries.F32(1.0f).F32(1.0f).F32(1.0f);                  // translation scales
        entries.Block(ByteWriter().I32(1).Str("body").F32(1.0f).bytes);   // resource groups
        ByteWriter ranges;
        for (int axis = 0; axis < 3; ++axis)
            ranges.F32(-3.14159274f).F32(3.14159274f);
        entries.Block(ByteWriter().I32(1).F32(0.0f).F32(1.0f).F32(0.0f).Block(ranges.bytes).bytes);   // ball
        entries.U32(0);                                             // mFlags
    }
    const Bytes body = ByteWriter().Block(entries.bytes).bytes;
    ByteWriter debug;
    for (size_t i = 0; i < joints.size(); ++i)
        debug.U32(0).U32(0).U32(0);                                 // the Symbols' texts, never kept
    return MetaStreamTest::MakeVersion5(body, debug.bytes);
}

// Skeletons as the stored layout has them: none, one root, and a chain of
// three with a turn, plus a second root.
inline std::vector<std::vector<StoredJoint>> StoredSkeletons() {
    const StoredJoint root{"root", -1, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
    return {{},
            {root},
            {root,
             {"body", 0, {0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
             {"head", 1, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.4f, 0.0f}},
             {"tail", -1, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}}}};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredSkeletons(), WriteStoredSkeleton);
}

} // namespace SkeletonFuzz
