#pragma once

// What the skeleton fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "skl" file, read into a
// skeleton. A read either fails, or gives bones whose parents all stand
// before them, one per stored joint, that write and read back to the same
// bytes.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/chores/Skeleton.h"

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

// Skeletons as the engine stores them: none, one root, and a chain of three
// with a turn, plus a second root.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    Skeleton empty;
    seeds.push_back(MetaStreamTest::WriteObject(empty));
    Skeleton root;
    root.mBones.emplace_back(Symbol("root"), -1, Transform(Quaternion(), Vector3(0.0f, 1.0f, 0.0f)));
    seeds.push_back(MetaStreamTest::WriteObject(root));
    Skeleton chain;
    chain.mBones.emplace_back(Symbol("root"), -1, Transform(Quaternion(), Vector3(0.0f, 1.0f, 0.0f)));
    chain.mBones.emplace_back(Symbol("body"), 0, Transform(Quaternion(0.0f, 1.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f)));
    chain.mBones.emplace_back(Symbol("head"), 1, Transform(Quaternion(), Vector3(0.0f, 1.4f, 0.0f)));
    chain.mBones.emplace_back(Symbol("tail"), -1, Transform(Quaternion(), Vector3(0.0f, 0.0f, -1.0f)));
    seeds.push_back(MetaStreamTest::WriteObject(chain));
    seeds.push_back(MetaStreamTest::WriteObject(chain, true));
    return seeds;
}

} // namespace SkeletonFuzz
