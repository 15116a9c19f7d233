/*
 * Serialises frames of bone transforms into one byte block, appended strictly in order: a
 * fixed-size header, the bone hashes, the packed poses frame by frame, then the key times. Words
 * go out low byte first through Put32, and SkeletonPoseCodec packs each position and rotation. The
 * position minimum and range in the header are the ones used for encoding, and a decoder needs the
 * same pair to scale the codes back.
 */
#include "GameEngine/animation/values/compressed/SkeletonPoseBlockWriter.h"

#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseCodec.h"

#include <bit>

namespace {

constexpr size_t kLanes = 4;

// 0x11223344 is written as 44 33 22 11, whatever the byte order of the machine.
void Put32(std::vector<uint8_t>& out, uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(word >> shift));
}

// The fourth component is padding that makes each vector 16 bytes.
void PutVector(std::vector<uint8_t>& out, const Vector3& v) {
    for (const float component : {v.x, v.y, v.z, 0.0f})
        Put32(out, std::bit_cast<uint32_t>(component));
}

} // namespace

std::vector<uint8_t> WriteAbsoluteSkeletonPoseBlock(const SkeletonPoseFrames& frames) {
    if (frames.mFrames.size() != frames.mTimes.size() || frames.mBones.empty())
        return {};
    for (const std::vector<Transform>& frame : frames.mFrames) {
        if (frame.size() != frames.mBones.size())
            return {};
    }
    // Rounds up to whole groups: 5 bones give (5 + 3) / 4 * 4 = 8.
    const size_t bones = (frames.mBones.size() + kLanes - 1) / kLanes * kLanes;
    const uint32_t frameCount = uint32_t(frames.mTimes.size());

    std::vector<uint8_t> out;
    // No delta frames: their ranges stay zero.
    for (int i = 0; i < 4; ++i)
        PutVector(out, Vector3());
    PutVector(out, frames.mPositionMinimum);
    PutVector(out, frames.mPositionRange);
    // The bone count written is the padded one, matching the hashes and lanes that follow.
    for (const uint32_t count : {uint32_t(bones), frameCount, frameCount, 0u})
        Put32(out, count);
    // Six vectors and four counts fill 112 bytes; zeros pad up to the header size so that the bone
    // hashes start at a fixed offset.
    out.resize(size_t(CompressedSkeletonPoseKeys::kHeaderBytes), 0);
    for (size_t bone = 0; bone < bones; ++bone) {
        // Padding bones get hash 0.
        const uint64_t crc = bone < frames.mBones.size() ? frames.mBones[bone].GetCRC() : 0;
        Put32(out, uint32_t(crc));
        Put32(out, uint32_t(crc >> 32));
    }
    // Per frame and group of four: the position words L of the four lanes,
    // their words H, then the rotation words L and H.
    for (const std::vector<Transform>& frame : frames.mFrames) {
        for (size_t group = 0; group < bones; group += kLanes) {
            SkeletonPoseCodec::Code64 positions[kLanes], rotations[kLanes];
            for (size_t lane = 0; lane < kLanes; ++lane) {
                const size_t bone = group + lane;
                const Transform rest;
                const Transform& place = bone < frame.size() ? frame[bone] : rest;
                positions[lane] =
                    SkeletonPoseCodec::EncodeVector64(place.mTrans, frames.mPositionMinimum, frames.mPositionRange);
                rotations[lane] = SkeletonPoseCodec::EncodeQuaternion64(place.mRot);
            }
            // Each group takes 64 bytes, 32 for positions and 32 for rotations, so 5 bones cost
            // 128 bytes a frame.
            for (const SkeletonPoseCodec::Code64* codes : {positions, rotations}) {
                for (size_t lane = 0; lane < kLanes; ++lane)
                    Put32(out, codes[lane].mLow);
                for (size_t lane = 0; lane < kLanes; ++lane)
                    Put32(out, codes[lane].mHigh);
            }
        }
    }
    for (const float time : frames.mTimes)
        Put32(out, std::bit_cast<uint32_t>(time));
    return out;
}
