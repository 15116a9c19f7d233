#include "GameEngine/animation/values/templates/AnimationContentWriter.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kMaxValuesOfOneType = 0xFFFF;
constexpr uint32_t kKeyDataAlignment = 32;

struct TypeRun {
    MetaClassDescription* mpType;
    uint32_t mCount;
};

const CompressedSkeletonPoseKeys* AsPoseKeys(AnimationValueInterfaceBase* value) {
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
        used = (used + kKeyDataAlignment - 1) / kKeyDataAlignment * kKeyDataAlignment;
        if (const CompressedSkeletonPoseKeys* keys = AsPoseKeys(animation.GetValue(i)))
            used += (uint64_t(keys->GetDataSize()) + kKeyDataAlignment - 1) / kKeyDataAlignment * kKeyDataAlignment;
    }
    return used > uint64_t(INT32_MAX) ? 0 : uint32_t(used);
}

std::vector<TypeRun> TypeRuns(Animation& animation) {
    std::vector<TypeRun> runs;
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
        MetaClassDescription* const type = animation.GetValue(i)->GetMetaClassDescription();
        if (runs.empty() || runs.back().mpType != type || runs.back().mCount == kMaxValuesOfOneType)
            runs.push_back({type, 0});
        ++runs.back().mCount;
    }
    return runs;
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
    const uint32_t count = animation.GetValueCount();
    const std::vector<TypeRun> runs = TypeRuns(animation);
    int32_t storedCount = int32_t(count);
    int32_t keyDataSize = int32_t(KeyDataSize(animation));
    int32_t typeCount = int32_t(runs.size());
    stream.BeginBlock();
    stream.serialize_int32(&storedCount);
    stream.serialize_int32(&keyDataSize);
    stream.serialize_int32(&typeCount);
    for (const TypeRun& run : runs) {
        Symbol type = run.mpType->GetTypeSymbol();
        uint16_t valueCount = uint16_t(run.mCount);
        uint16_t format = 0;
        stream.serialize_Symbol(&type);
        stream.serialize_uint16(&valueCount);
        stream.serialize_uint16(&format);
    }
    for (uint32_t i = 0; i < count; ++i)
        WriteValue(stream, animation.GetValue(i));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flags = animation.GetValue(i)->GetFlags();
        stream.serialize_uint32(&flags);
    }
    uint16_t namesFollow = 0;
    stream.serialize_uint16(&namesFollow);
    for (uint32_t i = 0; i < count; ++i) {
        Symbol name = animation.GetValue(i)->GetName();
        stream.serialize_Symbol(&name);
    }
    stream.EndBlock();
}

} // namespace

Ptr<DataStream> WriteAnimationWithValues(Animation& animation, Symbol name) {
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
    animation.mVersion = Animation::kWrittenVersion;
    const int32_t result = MetaOperation_Serialize(&animation, GetMetaClassDescription<Animation>(), nullptr, &stream);
    if (result == eMetaOp_Succeed)
        WriteValues(stream, animation);
    const bool failed = result != eMetaOp_Succeed || stream.HasError();
    const uint64_t total = stream.Close();
    if (failed || total == 0 || total != bytes->GetSize())
        return nullptr;
    return bytes;
}
