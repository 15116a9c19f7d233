#pragma once

// The whole body pose of an animation in one block of the animation's key
// data: per frame one position and one rotation per bone, absolute (two
// words each) or a delta on the frame before (one word each), bones in
// groups of four. The block:
//   0..95    six vectors of four floats (the fourth unread): delta position
//            minimum and range, delta rotation minimum and range, absolute
//            position minimum and range
//   96..111  bone count NB (a multiple of 4), frame count NF, absolute frame
//            count NA, run table length NR (int32 each), then 16 unread bytes
//   128      NB bone name Symbols (8 bytes each)
//   then     NA absolute frames of 16 NB bytes (per group: position low,
//            position high, rotation low, rotation high words, four each),
//            NF - NA delta frames of 8 NB bytes (per group: four position
//            codes, four rotation codes), NF frame times (float), NR run
//            lengths (int32: delta frames before absolute frame 0, then
//            between absolute frames k and k + 1; past the table every frame
//            is absolute).
// The block is checked when read: a block whose counts do not fit its size
// is refused. The keys never own the block.
//
// Decoding runs forward and is kept per playback controller: each
// controller holds a CompressedSkeletonPoseContext among its object data,
// keyed by the address of the keys, with its own bone map, mirror state and
// ring of the last four frames. A time before the decoded frames starts
// again from frame 0. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class CompressedSkeletonPoseContext;
class Skeleton;
class SkeletonPose;

class CompressedSkeletonPoseKeys : public AnimationValueInterfaceBase {
public:
    static constexpr int32_t kHeaderBytes = 128;
    // Block storage is taken in whole 32-byte steps.
    static constexpr int32_t kBlockAlignment = 32;

    CompressedSkeletonPoseKeys() = default;
    // The copy shares the block.
    CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys&) = default;
    CompressedSkeletonPoseKeys& operator=(const CompressedSkeletonPoseKeys&) = default;

    MetaClassDescription* GetValueType() const override;
    // The block size, then the block into the key data.
    int32_t SerializeIn(AnimationScratchBuffer& context, int32_t typeData) override;
    // `out` is a SkeletonPose; `contribution` one weight per skeleton bone
    // (all 1 when null). Writes nothing without a controller, without
    // frames or without a wanted bone.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Takes a block that stays the caller's; false (and no block) when its
    // counts do not fit its size. The reason goes to `why` when given.
    bool SetBlock(const uint8_t* block, int32_t size, const char** why = nullptr);
    const uint8_t* GetBlock() const { return mpBlock; }
    int32_t GetDataSize() const { return mDataSize; }
    int32_t GetBoneCount() const { return mBoneCount; }
    int32_t GetFrameCount() const { return mFrameCount; }

private:
    friend class CompressedSkeletonPoseContext;
    friend struct MetaClassBuilder<CompressedSkeletonPoseKeys>;

    struct Ranges {
        Vector3 mDeltaPosMin, mDeltaPosRange, mDeltaRotMin, mDeltaRotRange, mAbsPosMin, mAbsPosRange;
    };

    void ForgetBlock();
    CompressedSkeletonPoseContext* FindOrCreateContext(PlaybackController& controller);
    float GetFrameTime(int32_t frame) const;
    int32_t GetRunLength(int32_t index) const;
    Symbol GetBoneName(int32_t bone) const;
    // Frames lo and hi around the time: lo <= hi, hi - lo <= 1.
    void FindFrames(float time, int32_t& lo, int32_t& hi) const;
    void StorePose(SkeletonPose& pose, const CompressedSkeletonPoseContext& context, const float* ring,
                   int32_t loSlot, int32_t hiSlot, float u, bool bMirrored, const float* weights);

    const uint8_t* mpBlock = nullptr;
    int32_t mDataSize = 0;
    int32_t mBoneCount = 0;
    int32_t mFrameCount = 0;
    int32_t mAbsoluteCount = 0;
    int32_t mRunCount = 0;
    Ranges mRanges;
    // Byte offsets in the block.
    uint32_t mAbsoluteAt = 0, mDeltaAt = 0, mTimesAt = 0, mRunsAt = 0;
};

ENGINE_CLASS_TYPE_NAME(CompressedSkeletonPoseKeys);

// Members "Baseclass_AnimationValueInterfaceBase" and "mDataSize".
template <>
struct MetaClassBuilder<CompressedSkeletonPoseKeys> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// The decoding state of one controller playing one keys object: the wanted
// groups of four stream bones and their skeleton bones, the ring of the
// last four decoded frames (seven rows of four floats per wanted group), and
// the read positions. The map is rebuilt when the skeleton, its mask or the
// mirror state differ from those it was made for; the tables follow the
// group count. Blocks of the "CompressedSkeletonPoseContext" pool.
class CompressedSkeletonPoseContext {
public:
    static constexpr int32_t kRingSlots = 4;
    // The last decoded frame of a new context: the first use starts afresh.
    static constexpr int32_t kNotDecoded = 0x00FFFFFF;

    CompressedSkeletonPoseContext() = default;
    ~CompressedSkeletonPoseContext();
    CompressedSkeletonPoseContext(const CompressedSkeletonPoseContext&) = delete;
    CompressedSkeletonPoseContext& operator=(const CompressedSkeletonPoseContext&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // Maps the keys' bones onto the pose's skeleton when what the map was
    // made for changed; false when the tables cannot be had.
    bool UpdateMap(const CompressedSkeletonPoseKeys& keys, const SkeletonPose& pose, bool bMirrored);
    // Decodes up to `target` (starting again when it lies behind).
    void DecodeTo(const CompressedSkeletonPoseKeys& keys, int32_t target);
    // The ring slot holding a frame decoded at most three frames back.
    int32_t SlotOf(int32_t frame) const { return (mRingPosition - (mLastDecoded - frame)) & (kRingSlots - 1); }

    int32_t GetActiveBoneCount() const { return mActiveBones; }
    const int16_t* GetSkeletonIndices() const { return mpSkeletonIndices; }
    const uint16_t* GetGroupList() const { return mpGroupList; }
    const float* GetRing() const { return mpRing; }
    int32_t GetGroupCount() const { return mActiveBones / 4; }

private:
    // Null tables and nothing wanted.
    void FreeTables();
    // Whether the mask wants the bones the map was made for.
    bool WantsSameBones(const float* mask, int32_t bones) const;
    bool AllocateTables(int32_t groups);
    void Restart(const CompressedSkeletonPoseKeys& keys);
    float* Slot(int32_t slot) const;
    void DecodeAbsolute(const CompressedSkeletonPoseKeys& keys, int32_t frame, float* out) const;
    void DecodeDelta(const CompressedSkeletonPoseKeys& keys, int32_t frame, const float* previous, float* out) const;

    int16_t* mpSkeletonIndices = nullptr;
    uint16_t* mpGroupList = nullptr;
    float* mpRing = nullptr;
    int32_t mActiveBones = 0;
    int32_t mLastDecoded = kNotDecoded;
    int32_t mRingPosition = 0;
    int32_t mDeltaLeft = 0;
    int32_t mAbsoluteRead = 0;
    int32_t mDeltaRead = 0;
    // What the map was made for.
    const uint8_t* mpMappedBlock = nullptr;
    const Skeleton* mpMappedSkeleton = nullptr;
    int32_t mMappedSkeletonBones = -1;
    // Which skeleton bones the mask wanted (one byte each): a pose's mask
    // may change in place between frames.
    uint8_t* mpMappedWanted = nullptr;
    bool mbMappedMirrored = false;
};

ENGINE_CLASS_TYPE_NAME(CompressedSkeletonPoseContext);
