#pragma once

// What the skeleton fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "skl" file, read into a
// skeleton. A read either fails, or gives one bone per stored joint whose
// parents lead to a root, and the joints write and read back to the same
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
    const int32_t count = skeleton.GetBoneCount();
    if (count != skeleton.mEntries.GetSize())
        return false;
    // Every walk up the parents ends at a root within the joints.
    for (int32_t bone = 0; bone < count; ++bone) {
        int32_t steps = 0;
        for (int32_t joint = bone; joint != -1; joint = skeleton.GetJointParent(joint)) {
            const int32_t parent = skeleton.GetBones()[size_t(joint)].mParentIndex;
            if (parent < -1 || parent >= count || ++steps > count)
                return false;
        }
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
    int32_t mParent = -1;               // a joint's index, or -1; names it when it is one
    float mRot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mTrans[3] = {};
    // The rest placement in the skeleton's frame, rotation (x, y, z, w) then
    // translation; the local placement when null.
    const float* mpRest = nullptr;
    // The global, local and animation translation scales.
    float mScales[3][3] = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    float mBodyWeight = 1.0f;           // in the resource group "body"
    int32_t mBoneType = 1;              // 1 ball, 0 hinge
    uint32_t mFlags = 0;
};

inline Bytes WriteStoredSkeleton(const std::vector<StoredJoint>& joints) {
    using MetaStreamTest::ByteWriter;
    ByteWriter entries;
    entries.I32(int32_t(joints.size()));
    for (const StoredJoint& j : joints) {
        entries.U64(StoredSymbol(j.mpName));
        const bool bNamesJoint = j.mParent >= 0 && size_t(j.mParent) < joints.size();
        entries.U64(bNamesJoint ? StoredSymbol(joints[size_t(j.mParent)].mpName) : 0).I32(j.mParent);
        entries.U64(0).I32(-1);                                     // no mirror bone
        for (const float v : j.mTrans)
            entries.F32(v);                                         // mLocalPos
        for (const float v : j.mRot)
            entries.F32(v);                                         // mLocalQuat
        ByteWriter rest;
        for (int i = 0; i < 7; ++i)
            rest.F32(j.mpRest ? j.mpRest[i] : i < 4 ? j.mRot[i] : j.mTrans[i - 4]);
        entries.Block(rest.bytes);                                  // mRestXform
        for (const auto& scale : j.mScales)
            entries.F32(scale[0]).F32(scale[1]).F32(scale[2]);      // translation scales
        entries.Block(ByteWriter().I32(1).Str("body").F32(j.mBodyWeight).bytes);   // resource groups
        ByteWriter ranges;
        for (int axis = 0; axis < 3; ++axis)
            ranges.F32(-3.14159274f).F32(3.14159274f);
        entries.Block(ByteWriter().I32(j.mBoneType).F32(0.0f).F32(1.0f).F32(0.0f).Block(ranges.bytes).bytes);
        entries.U32(j.mFlags);                                      // mFlags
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
