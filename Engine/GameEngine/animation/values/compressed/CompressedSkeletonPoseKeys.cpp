/*
 * Samples a whole-body pose from one packed block of key data, keeping the decoding state apart
 * from the keys so that several controllers can play the same block. Loading reads the bytes, and
 * SetBlock checks the counts and works out where the sections lie. Sampling finds the controller's
 * context, updates its bone map, searches the two frames around the time, decodes the ring one
 * frame beyond them and blends the pair into the pose. The map must come before decoding because
 * it sizes the ring and picks the bone groups to decode.
 */
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"

#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseCodec.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t kLanes = SkeletonPose::kLanes;
constexpr uint32_t kGroupFloats = SkeletonPose::kGroupFloats;
constexpr float kFrameSpanEpsilon = 0.000001f;

template <class T>
T ReadAt(const uint8_t* block, uint64_t at) {
    T value;
    std::memcpy(&value, block + at, sizeof(T));
    return value;
}

Vector3 ReadVector(const uint8_t* block, uint32_t at) {
    return {ReadAt<float>(block, at), ReadAt<float>(block, at + 4), ReadAt<float>(block, at + 8)};
}

// A group is stored row by row, four lanes to a row, so one bone's seven values lie kLanes floats
// apart: the rotation.w of lane 2 is in row 6 and lands at 6 * 4 + 2 = 26. LanePosition and
// LaneRotation read the same layout and must change with it.
void WriteLane(float* group, uint32_t lane, const Vector3& position, const Quaternion& rotation) {
    const float rows[SkeletonPose::kRows] = {position.x, position.y, position.z, rotation.x,
                                             rotation.y, rotation.z, rotation.w};
    for (uint32_t row = 0; row < SkeletonPose::kRows; ++row)
        group[row * kLanes + lane] = rows[row];
}

Vector3 LanePosition(const float* group, uint32_t lane) {
    return {group[lane], group[kLanes + lane], group[2 * kLanes + lane]};
}

Quaternion LaneRotation(const float* group, uint32_t lane) {
    return {group[3 * kLanes + lane], group[4 * kLanes + lane], group[5 * kLanes + lane], group[6 * kLanes + lane]};
}

BlockPool* ContextPool() {
    // The pool is looked up once, on first use, by the size of the context; operator new and
    // operator delete both come here, so a block goes back to the pool it came from.
    static BlockPool* const pool = BlockPool::FindForSize(sizeof(CompressedSkeletonPoseContext));
    return pool;
}

} // namespace

// ---- Keys -----------------------------------------------------------------------------------

MetaClassDescription* CompressedSkeletonPoseKeys::GetValueType() const {
    return ::GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* CompressedSkeletonPoseKeys::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<CompressedSkeletonPoseKeys>();
}

int32_t CompressedSkeletonPoseKeys::SerializeIn(AnimationScratchBuffer& context, int32_t) {
    static constexpr const char* kWhat = "Skeleton pose keys";
    MetaStream* const stream = context.mpStream;
    if (!stream)
        return eMetaOp_Fail;
    int32_t size = 0;
    stream->serialize_int32(&size);
    if (stream->HasError())
        return eMetaOp_Fail;
    if (size < kHeaderBytes)
        return stream->RefuseRead(kWhat, "a block of %d bytes is shorter than its header", size);
    // Rounds up to whole 32-byte steps, in 64 bits so that the added 31 cannot overflow a size
    // near the int32 limit: 130 bytes give 161 / 32 = 5 steps, 160 bytes. The padding is not read
    // from the stream.
    const int64_t storage = (int64_t(size) + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    auto* const block = static_cast<uint8_t*>(context.Allocate(storage));
    if (!block)
        return stream->RefuseRead(kWhat, "a block of %d bytes does not fit the key data", size);
    if (stream->ReadData(block, uint32_t(size)) != uint32_t(size)) {
        stream->SetError();
        return eMetaOp_Fail;
    }
    const char* why = nullptr;
    if (!SetBlock(block, size, &why))
        return stream->RefuseRead(kWhat, "%s", why);
    return eMetaOp_Succeed;
}

// Points at the block once the checks pass and otherwise drops whatever block was held before, so
// a failed call leaves the object empty, a state in which ComputeValue writes nothing.
bool CompressedSkeletonPoseKeys::SetBlock(const uint8_t* block, int32_t size, const char** why) {
    const auto refuse = [&](const char* reason) {
        if (why)
            *why = reason;
        ForgetBlock();
        return false;
    };
    if (!block || size < kHeaderBytes)
        return refuse("the block is shorter than its header");
    const int32_t bones = ReadAt<int32_t>(block, 96);
    const int32_t frames = ReadAt<int32_t>(block, 100);
    const int32_t absolutes = ReadAt<int32_t>(block, 104);
    const int32_t runs = ReadAt<int32_t>(block, 108);
    if (bones < 0 || bones % int32_t(kLanes) != 0)
        return refuse("the bone count is not a whole number of groups of four");
    // Together the two tests also refuse a negative frame count, since absolutes is at least 0 and
    // frames may not be below it.
    if (absolutes < 0 || absolutes > frames)
        return refuse("the absolute frame count lies outside the frame count");
    if (runs < 0)
        return refuse("the run table length is negative");
    // Each term fits 64 bits: bones, frames and runs are below 2^31.
    const uint64_t nb = uint64_t(bones), nf = uint64_t(frames), na = uint64_t(absolutes);
    const uint64_t needed = kHeaderBytes + 8 * nb + 16 * nb * na + 8 * nb * (nf - na) + 4 * nf + 4 * uint64_t(runs);
    if (needed > uint64_t(size))
        return refuse("the counts need more bytes than the block holds");

    mpBlock = block;
    mDataSize = size;
    mBoneCount = bones;
    mFrameCount = frames;
    mAbsoluteCount = absolutes;
    mRunCount = runs;
    mRanges = {ReadVector(block, 0),  ReadVector(block, 16), ReadVector(block, 32),
               ReadVector(block, 48), ReadVector(block, 64), ReadVector(block, 80)};
    // The sections follow one another without gaps. With 4 bones, 3 frames, 1 of them absolute,
    // and 1 run, the absolute frames start at 128 + 32 = 160, the deltas at 160 + 64 = 224, the
    // times at 224 + 64 = 288 and the runs at 288 + 12 = 300, ending at 304.
    mAbsoluteAt = uint32_t(kHeaderBytes + 8 * nb);
    mDeltaAt = uint32_t(mAbsoluteAt + 16 * nb * na);
    mTimesAt = uint32_t(mDeltaAt + 8 * nb * (nf - na));
    mRunsAt = uint32_t(mTimesAt + 4 * nf);
    return true;
}

void CompressedSkeletonPoseKeys::ForgetBlock() {
    mpBlock = nullptr;
    mDataSize = mBoneCount = mFrameCount = mAbsoluteCount = mRunCount = 0;
    mAbsoluteAt = mDeltaAt = mTimesAt = mRunsAt = 0;
}

float CompressedSkeletonPoseKeys::GetFrameTime(int32_t frame) const {
    return ReadAt<float>(mpBlock, mTimesAt + 4 * uint64_t(frame));
}

int32_t CompressedSkeletonPoseKeys::GetRunLength(int32_t index) const {
    return ReadAt<int32_t>(mpBlock, mRunsAt + 4 * uint64_t(index));
}

Symbol CompressedSkeletonPoseKeys::GetBoneName(int32_t bone) const {
    return Symbol::FromCrc(ReadAt<uint64_t>(mpBlock, kHeaderBytes + 8 * uint64_t(bone)));
}

// Bisects the frame times, which must be in rising order. With times 0, 1, 2, 3, 4 and time 2.5,
// mid 2 moves lo to 2, mid 3 moves hi to 3, and the search stops at that pair. A single frame
// gives 0 for both. At least one frame is needed, which ComputeValue checks.
void CompressedSkeletonPoseKeys::FindFrames(float time, int32_t& lo, int32_t& hi) const {
    lo = 0;
    hi = mFrameCount - 1;
    do {
        const int32_t mid = (lo + hi) / 2;
        if (time >= GetFrameTime(mid))
            lo = mid;
        else
            hi = mid;
    } while (hi - lo > 1);
}

CompressedSkeletonPoseContext* CompressedSkeletonPoseKeys::FindOrCreateContext(PlaybackController& controller) {
    // The address of the keys serves as the name of the context, so two keys objects on one
    // controller get separate contexts even when they share a block.
    const Symbol key = Symbol::FromCrc(uint64_t(reinterpret_cast<uintptr_t>(this)));
    return static_cast<CompressedSkeletonPoseContext*>(
        controller.GetObjData().GetOrCreateObjData(key, ::GetMetaClassDescription<CompressedSkeletonPoseContext>()));
}

void CompressedSkeletonPoseKeys::ComputeValue(void* out, PlaybackController* controller, float time,
                                              const float* contribution) {
    if (!out || !controller || !mpBlock || mFrameCount <= 0)
        return;
    SkeletonPose& pose = *static_cast<SkeletonPose*>(out);
    if (!pose.GetCoverage())
        return;
    const bool bMirrored = controller->IsMirrored();
    CompressedSkeletonPoseContext* const context = FindOrCreateContext(*controller);
    // UpdateMap has to run before the active bone count is read, since it may rebuild the tables.
    // A count of 0 means the mask wants no bone of this block.
    if (!context || !context->UpdateMap(*this, pose, bMirrored) || context->GetActiveBoneCount() == 0)
        return;

    int32_t lo, hi;
    FindFrames(time, lo, hi);
    // Decoding goes one frame past hi, so hi lies one frame back in the four-slot ring and lo at
    // most two. When hi is the last frame, the target equals mFrameCount and DecodeTo fills that
    // extra step with a repeat.
    context->DecodeTo(*this, std::min(hi + 1, mFrameCount));
    const float loTime = GetFrameTime(lo);
    const float span = GetFrameTime(hi) - loTime;
    // Equal or nearly equal times give 0 instead of a division by a tiny span, which also covers
    // lo == hi. With frames at 1.0 and 1.5, time 1.125 gives 0.125 / 0.5 = 0.25.
    const float u = span >= kFrameSpanEpsilon ? (time - loTime) / span : 0.0f;
    StorePose(pose, *context, context->GetRing(), context->SlotOf(lo), context->SlotOf(hi), u, bMirrored,
              contribution);
}

void CompressedSkeletonPoseKeys::StorePose(SkeletonPose& pose, const CompressedSkeletonPoseContext& context,
                                           const float* ring, int32_t loSlot, int32_t hiSlot, float u,
                                           bool bMirrored, const float* weights) {
    const bool bAdditive = GetBlendFlags(this) != 0;
    const int32_t groups = context.GetGroupCount();
    const size_t slotFloats = size_t(groups) * kGroupFloats;
    const float* const loFrame = ring + size_t(loSlot) * slotFloats;
    const float* const hiFrame = ring + size_t(hiSlot) * slotFloats;
    const int16_t* const indices = context.GetSkeletonIndices();
    float sum = 0.0f;
    for (int32_t group = 0; group < groups; ++group) {
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const int32_t bone = indices[size_t(group) * kLanes + lane];
            if (bone < 0)
                continue;
            const float* const loGroup = loFrame + size_t(group) * kGroupFloats;
            const float* const hiGroup = hiFrame + size_t(group) * kGroupFloats;
            const Vector3 loPos = LanePosition(loGroup, lane);
            const Quaternion loRot = LaneRotation(loGroup, lane);
            const Quaternion hiRot = LaneRotation(hiGroup, lane);
            // A quaternion and its negative are the same rotation. A negative dot product means
            // the two lie on opposite sides, and flipping the weight of hiRot blends along the
            // shorter arc: with dot -0.9 and u 0.25 the sum is hiRot * -0.25 + loRot * 0.75.
            const float s = loRot.Dot(hiRot) >= 0.0f ? u : -u;
            const Transform transform(hiRot * s + loRot * (1.0f - u),
                                      loPos + (LanePosition(hiGroup, lane) - loPos) * u);
            pose.StoreSampledBone(bone, transform, weights, bMirrored, bAdditive, sum);
        }
    }
    pose.FinishStore(bAdditive, sum);
}

void MetaClassBuilder<CompressedSkeletonPoseKeys>::Build(MetaClassDescription& description) {
    // An actual object is needed to measure where mDataSize sits; members is static so that it
    // outlasts this call.
    const CompressedSkeletonPoseKeys probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_AnimationValueInterfaceBase", 0, MemberFlag_BaseClass,
         GetMetaClassDescription<AnimationValueInterfaceBase>()},
        {"mDataSize", ContainerMeta::OffsetWithin(&probe, &probe.mDataSize), 0, GetMetaClassDescription<int32_t>()},
    };
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

const MetaObjectOperations* MetaClassBuilder<CompressedSkeletonPoseKeys>::GetObjectOperations() {
    static constexpr MetaObjectOperations operations =
        WithConcreteCast(MetaDetail::ObjectOps<CompressedSkeletonPoseKeys>::kTable, &CastAnimatedValueToConcrete);
    return &operations;
}

// ---- Context --------------------------------------------------------------------------------

void* CompressedSkeletonPoseContext::operator new(size_t size) noexcept {
    BlockPool* const pool = ContextPool();
    return pool ? pool->Alloc(uint32_t(size), "CompressedSkeletonPoseContext") : nullptr;
}

void CompressedSkeletonPoseContext::operator delete(void* block) noexcept {
    if (block)
        ContextPool()->Free(block);
}

CompressedSkeletonPoseContext::~CompressedSkeletonPoseContext() {
    FreeTables();
    EngineHeap::Free(mpMappedWanted);
}

// Compares whether a weight is above 0, not its size, so a change from 0.2 to 0.7 keeps the map
// while one from 0.2 to 0 rebuilds it. The saved table must already hold `bones` entries.
bool CompressedSkeletonPoseContext::WantsSameBones(const float* mask, int32_t bones) const {
    for (int32_t bone = 0; bone < bones; ++bone)
        if ((mask[bone] > 0.0f) != (mpMappedWanted[bone] != 0))
            return false;
    return true;
}

void CompressedSkeletonPoseContext::FreeTables() {
    EngineHeap::Free(mpSkeletonIndices);
    EngineHeap::Free(mpGroupList);
    EngineHeap::Free(mpRing);
    mpSkeletonIndices = nullptr;
    mpGroupList = nullptr;
    mpRing = nullptr;
    mActiveBones = 0;
}

bool CompressedSkeletonPoseContext::AllocateTables(int32_t groups) {
    FreeTables();
    if (groups == 0)
        return true;
    const uint32_t ringBytes = uint32_t(kRingSlots) * uint32_t(groups) * kGroupFloats * sizeof(float);
    mpGroupList = static_cast<uint16_t*>(EngineHeap::Alloc(uint32_t(groups) * sizeof(uint16_t), 16));
    mpRing = static_cast<float*>(EngineHeap::Alloc(ringBytes, 32));
    mpSkeletonIndices = static_cast<int16_t*>(EngineHeap::Alloc(uint32_t(groups) * kLanes * sizeof(int16_t), 32));
    if (!mpGroupList || !mpRing || !mpSkeletonIndices) {
        FreeTables();
        return false;
    }
    std::memset(mpRing, 0, ringBytes);
    mActiveBones = groups * int32_t(kLanes);
    return true;
}

bool CompressedSkeletonPoseContext::UpdateMap(const CompressedSkeletonPoseKeys& keys, const SkeletonPose& pose,
                                              bool bMirrored) {
    const Skeleton& skeleton = pose.GetSkeleton();
    const float* const mask = pose.GetContributionTable();
    const int32_t bones = skeleton.GetBoneCount();
    // WantsSameBones must come last: it indexes the saved table, whose length is right once the
    // bone counts are known to match.
    if (mpMappedBlock == keys.mpBlock && mpMappedSkeleton == &skeleton && mMappedSkeletonBones == bones &&
        mbMappedMirrored == bMirrored && WantsSameBones(mask, bones))
        return true;
    if (mMappedSkeletonBones != bones) {
        EngineHeap::Free(mpMappedWanted);
        mpMappedWanted = static_cast<uint8_t*>(EngineHeap::Alloc(uint32_t(std::max(bones, 1)), 16));
        // Until the rebuild completes, -1 and the null block mark the map as invalid, so a failure
        // on the way makes the next call start over.
        mMappedSkeletonBones = -1;
        mpMappedBlock = nullptr;
        if (!mpMappedWanted)
            return false;
    }

    // The map of every stream bone, then the groups holding a wanted bone.
    const int32_t streamGroups = keys.mBoneCount / int32_t(kLanes);
    TempBuffer scratch;
    const int32_t mapBytes = keys.mBoneCount * int32_t(sizeof(int16_t));
    auto* const map = static_cast<int16_t*>(scratch.Allocate(std::max(mapBytes, 1), alignof(int16_t)));
    if (!map)
        return false;
    int32_t wantedGroups = 0;
    for (int32_t group = 0; group < streamGroups; ++group) {
        bool bWanted = false;
        for (int32_t lane = 0; lane < int32_t(kLanes); ++lane) {
            const int32_t stream = group * int32_t(kLanes) + lane;
            int32_t bone = skeleton.IndexOf(keys.GetBoneName(stream));
            // Swapping to the mirror bone before the mask test means the mask is read for the same
            // bone index that StorePose later uses.
            if (bMirrored && bone >= 0)
                bone = skeleton.GetMirrorBone(bone);
            const bool bUse = bone >= 0 && bone < bones && bone <= INT16_MAX && mask[bone] > 0.0f;
            map[stream] = int16_t(bUse ? bone : -1);
            bWanted = bWanted || bUse;
        }
        wantedGroups += bWanted ? 1 : 0;
    }

    // A change of the wanted groups, or of the keys, starts decoding afresh.
    bool bRestart = mpMappedBlock != keys.mpBlock || wantedGroups != GetGroupCount();
    if (wantedGroups != GetGroupCount() && !AllocateTables(wantedGroups)) {
        mpMappedBlock = nullptr;
        return false;
    }
    int32_t listed = 0;
    for (int32_t group = 0; group < streamGroups; ++group) {
        const int16_t* const lanes = map + group * int32_t(kLanes);
        if (std::all_of(lanes, lanes + kLanes, [](int16_t bone) { return bone < 0; }))
            continue;
        const uint16_t first = uint16_t(group * int32_t(kLanes));
        // The short circuit matters: after AllocateTables the group list is uninitialised, but the
        // differing count has set bRestart by then. The comparison must come before the entry is
        // overwritten.
        bRestart = bRestart || mpGroupList[listed] != first;
        mpGroupList[listed] = first;
        std::copy(lanes, lanes + kLanes, mpSkeletonIndices + listed * int32_t(kLanes));
        ++listed;
    }
    // The ring holds decoded stream bones with the four lanes of a group complete, so a new mask,
    // skeleton or mirror state that keeps the same groups can go on from the current frame. New
    // groups have no previous frame for deltas to build on.
    if (bRestart)
        mLastDecoded = kNotDecoded;

    mpMappedBlock = keys.mpBlock;
    mpMappedSkeleton = &skeleton;
    mMappedSkeletonBones = bones;
    for (int32_t bone = 0; bone < bones; ++bone)
        mpMappedWanted[bone] = mask[bone] > 0.0f ? 1 : 0;
    mbMappedMirrored = bMirrored;
    return true;
}

float* CompressedSkeletonPoseContext::Slot(int32_t slot) const {
    return mpRing + size_t(slot) * size_t(GetGroupCount()) * kGroupFloats;
}

void CompressedSkeletonPoseContext::Restart(const CompressedSkeletonPoseKeys& keys) {
    mAbsoluteRead = 0;
    mDeltaRead = 0;
    const int32_t deltaFrames = keys.mFrameCount - keys.mAbsoluteCount;
    mDeltaLeft = keys.mRunCount > 0 ? std::clamp(keys.GetRunLength(0), 0, deltaFrames) : 0;
    // Slot 0 plays the part of the frame before frame 0, so leading delta frames build on a
    // default position and the identity rotation.
    float* const first = Slot(0);
    for (int32_t group = 0; group < GetGroupCount(); ++group)
        for (uint32_t lane = 0; lane < kLanes; ++lane)
            WriteLane(first + size_t(group) * kGroupFloats, lane, Vector3(), Quaternion::Identity);
    mLastDecoded = -1;
    mRingPosition = 0;
}

// Walks forward frame by frame, taking an absolute frame when the current run of deltas is used
// up. With runs {2, 3}, 2 absolute and 5 delta frames, frames 0 and 1 are deltas, 2 is absolute, 3
// to 5 are deltas and 6 is absolute.
void CompressedSkeletonPoseContext::DecodeTo(const CompressedSkeletonPoseKeys& keys, int32_t target) {
    if (mLastDecoded > target)
        Restart(keys);
    const size_t slotFloats = size_t(GetGroupCount()) * kGroupFloats;
    const int32_t deltaFrames = keys.mFrameCount - keys.mAbsoluteCount;
    while (mLastDecoded < target) {
        const int32_t frame = mLastDecoded + 1;
        // The mask wraps 3 + 1 to 0, which works because kRingSlots is a power of two. After a
        // restart frame f sits in slot (f + 1) & 3, so frame 10 is in slot 3.
        const int32_t next = (mRingPosition + 1) & (kRingSlots - 1);
        const float* const previous = Slot(mRingPosition);
        float* const out = Slot(next);
        // A damaged run table cannot send the decoder past either kind of
        // frame: runs are capped at the delta frames left, and with neither
        // kind left the frame repeats.
        if (frame < keys.mFrameCount && mDeltaLeft == 0 && mAbsoluteRead < keys.mAbsoluteCount) {
            DecodeAbsolute(keys, mAbsoluteRead, out);
            ++mAbsoluteRead;
            // mAbsoluteRead has already moved on, so after absolute frame 0 this reads run 1. Past
            // the table mDeltaLeft stays 0, and the next frame is absolute again as long as one is
            // left.
            if (mAbsoluteRead < keys.mRunCount)
                mDeltaLeft = std::clamp(keys.GetRunLength(mAbsoluteRead), 0, deltaFrames - mDeltaRead);
        } else if (frame < keys.mFrameCount && mDeltaRead < deltaFrames) {
            DecodeDelta(keys, mDeltaRead, previous, out);
            ++mDeltaRead;
            mDeltaLeft = std::max(mDeltaLeft - 1, 0);
        } else {
            std::copy(previous, previous + slotFloats, out);
        }
        // Fills the whole ring with frame 0, so that no slot keeps a pose from before the restart.
        if (frame == 0)
            for (int32_t slot = 0; slot < kRingSlots; ++slot)
                if (slot != next)
                    std::copy(out, out + slotFloats, Slot(slot));
        mRingPosition = next;
        mLastDecoded = frame;
    }
}

void CompressedSkeletonPoseContext::DecodeAbsolute(const CompressedSkeletonPoseKeys& keys, int32_t frame,
                                                   float* out) const {
    const CompressedSkeletonPoseKeys::Ranges& ranges = keys.mRanges;
    const uint64_t frameAt = keys.mAbsoluteAt + uint64_t(frame) * 16 * uint64_t(keys.mBoneCount);
    for (int32_t group = 0; group < GetGroupCount(); ++group) {
        uint32_t words[16];
        // The group list holds the first stream bone of a group, so 16 bytes per bone lead to its
        // 64-byte record: first bone 8 starts 128 bytes into the frame. Lane 1 then takes words 1,
        // 5, 9 and 13.
        std::memcpy(words, keys.mpBlock + frameAt + uint64_t(mpGroupList[group]) * 16, sizeof(words));
        float* const lanes = out + size_t(group) * kGroupFloats;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const Vector3 position = SkeletonPoseCodec::DecodeVector64({words[lane], words[4 + lane]},
                                                                       ranges.mAbsPosMin, ranges.mAbsPosRange);
            const Quaternion rotation = SkeletonPoseCodec::DecodeQuaternion64({words[8 + lane], words[12 + lane]});
            WriteLane(lanes, lane, position, rotation);
        }
    }
}

// Positions are added to the frame before and rotations applied on top of it, so `previous` must
// hold exactly that frame; a skipped one would shift the poses that follow until the next absolute
// frame.
void CompressedSkeletonPoseContext::DecodeDelta(const CompressedSkeletonPoseKeys& keys, int32_t frame,
                                                const float* previous, float* out) const {
    const CompressedSkeletonPoseKeys::Ranges& ranges = keys.mRanges;
    const uint64_t frameAt = keys.mDeltaAt + uint64_t(frame) * 8 * uint64_t(keys.mBoneCount);
    for (int32_t group = 0; group < GetGroupCount(); ++group) {
        uint32_t words[8];
        std::memcpy(words, keys.mpBlock + frameAt + uint64_t(mpGroupList[group]) * 8, sizeof(words));
        const float* const before = previous + size_t(group) * kGroupFloats;
        float* const lanes = out + size_t(group) * kGroupFloats;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const Vector3 position =
                LanePosition(before, lane) +
                SkeletonPoseCodec::DecodeVector32(words[lane], ranges.mDeltaPosMin, ranges.mDeltaPosRange);
            const Quaternion delta = SkeletonPoseCodec::DecodeRotationDelta32(words[4 + lane], ranges.mDeltaRotMin,
                                                                              ranges.mDeltaRotRange);
            WriteLane(lanes, lane, position, SkeletonPoseCodec::ApplyRotationDelta(delta, LaneRotation(before, lane)));
        }
    }
}
