/*
 * Builds an animation file in memory: first the animation's members through its description, then
 * one block with the value count, key data size, type table, values and trailers. All values are
 * checked before the stream is opened, so an unsupported one is refused before anything is
 * written. Failures while writing are gathered in the stream's error state and tested once at the
 * end.
 */
#include "GameEngine/animation/values/templates/AnimationContentWriter.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <cstdint>

namespace {

constexpr uint32_t kKeyDataAlignment = 32;

const CompressedSkeletonPoseKeys* AsPoseKeys(AnimationValueInterfaceBase* value) {
    // The class must match exactly, which is what makes the static_cast below valid; null means
    // some other class.
    if (value->GetMetaClassDescription() != GetMetaClassDescription<CompressedSkeletonPoseKeys>())
        return nullptr;
    return static_cast<const CompressedSkeletonPoseKeys*>(value);
}

bool IsWritable(AnimationValueInterfaceBase* value) {
    if (const CompressedSkeletonPoseKeys* keys = AsPoseKeys(value))
        return keys->GetBlock() != nullptr;
    return dynamic_cast<KeyframedValueInterface*>(value) != nullptr;
}

// The key data the reader hands out: each value's part from the next
// 32-byte boundary, a pose block in whole 32-byte steps.
uint32_t KeyDataSize(Animation& animation) {
    uint64_t used = 0;
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
        // Two pose blocks of 40 and 10 bytes take 0 to 64 and 64 to 96, giving 96. Values of other
        // classes add nothing beyond this rounding.
        used = (used + kKeyDataAlignment - 1) / kKeyDataAlignment * kKeyDataAlignment;
        if (const CompressedSkeletonPoseKeys* keys = AsPoseKeys(animation.GetValue(i)))
            used += (uint64_t(keys->GetDataSize()) + kKeyDataAlignment - 1) / kKeyDataAlignment * kKeyDataAlignment;
    }
    return used > uint64_t(INT32_MAX) ? 0 : uint32_t(used);
}

void WriteValue(MetaStream& stream, AnimationValueInterfaceBase* value) {
    if (const CompressedSkeletonPoseKeys* keys = AsPoseKeys(value)) {
        int32_t size = keys->GetDataSize();
        stream.serialize_int32(&size);
        if (!stream.WriteData(keys->GetBlock(), uint32_t(size)))
            stream.SetError();
        return;
    }
    if (PerformMetaOperation(value->GetObjectPointer(), value->GetMetaClassDescription(), nullptr, eMetaOpSerialize,
                             &MetaOperation_Serialize, &stream) != eMetaOp_Succeed)
        stream.SetError();
}

void WriteValues(MetaStream& stream, Animation& animation) {
    int32_t storedCount = int32_t(animation.GetValueCount());
    // The size precedes the values in the stream, so it is worked out in a pass of its own before
    // any of them is written.
    int32_t keyDataSize = int32_t(KeyDataSize(animation));
    stream.BeginBlock();
    stream.serialize_int32(&storedCount);
    stream.serialize_int32(&keyDataSize);
    animation.WriteTypeTable(stream);
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i)
        WriteValue(stream, animation.GetValue(i));
    animation.WriteValueTrailers(stream);
    stream.EndBlock();
}

} // namespace

Ptr<DataStream> WriteAnimationWithValues(Animation& animation, Symbol name) {
    // The count is stored as a signed 32-bit number.
    if (animation.GetValueCount() > uint32_t(INT32_MAX))
        return nullptr;
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
        if (!IsWritable(animation.GetValue(i)))
            return nullptr;
    }
    Ptr<DataStream> bytes = DataStreamMemory::Create(name);
    MetaStream_Binary stream;
    if (!bytes || !stream.Open(bytes, MetaStream::eMetaStream_Write))
        return nullptr;
    // Set only once the stream is open, so the earlier refusals leave the animation's version
    // alone, and before the members are serialised.
    animation.mVersion = Animation::kWrittenVersion;
    const int32_t result = MetaOperation_Serialize(&animation, GetMetaClassDescription<Animation>(), nullptr, &stream);
    if (result == eMetaOp_Succeed)
        WriteValues(stream, animation);
    const bool failed = result != eMetaOp_Succeed || stream.HasError();
    const uint64_t total = stream.Close();
    // The size reported by Close must match what the memory stream holds; a mismatch counts as a
    // failed write.
    if (failed || total == 0 || total != bytes->GetSize())
        return nullptr;
    return bytes;
}
