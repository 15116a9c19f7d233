/*
 * Turns an animation whose values all share one class into file bytes held in memory. The exported
 * function checks the count and the class of the values before it changes the animation, has the
 * members written, and then lets the helper append the value block to the same open stream. The
 * helper returns nothing: it reports trouble through the stream's error state, which the caller
 * reads before closing.
 */
#include "GameEngine/animation/values/AnimationContentWriter.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <cstdint>

namespace {

// The type entry stores its count in a uint16, so 65535 is the largest that fits; 65536 would be
// stored as 0.
constexpr uint32_t kMaxValuesOfOneType = 0xFFFF;

// The value block of the newer layout, every value a keyframed float
// value stored by its description; such values take no key data.
void WriteKeyframedValues(MetaStream& stream, Animation& animation) {
    const uint32_t count = animation.GetValueCount();
    int32_t storedCount = int32_t(count);
    int32_t keyDataSize = 0;
    int32_t typeCount = count > 0 ? 1 : 0;
    stream.BeginBlock();
    stream.serialize_int32(&storedCount);
    stream.serialize_int32(&keyDataSize);
    stream.serialize_int32(&typeCount);
    if (typeCount > 0) {
        Symbol type = GetMetaClassDescription<KeyframedValue<float>>()->GetTypeSymbol();
        uint16_t valueCount = uint16_t(count);
        uint16_t format = 0;
        stream.serialize_Symbol(&type);
        stream.serialize_uint16(&valueCount);
        stream.serialize_uint16(&format);
    }
    for (uint32_t i = 0; i < count; ++i) {
        AnimationValueInterfaceBase* const value = animation.GetValue(i);
        if (PerformMetaOperation(value->GetObjectPointer(), value->GetMetaClassDescription(), nullptr,
                                 eMetaOpSerialize, &MetaOperation_Serialize, &stream) != eMetaOp_Succeed)
            stream.SetError();
    }
    // The words follow in the order of the values, since nothing stored with a word tells which
    // value it belongs to; the names below rely on the same order.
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
    if (animation.GetValueCount() > kMaxValuesOfOneType)
        return nullptr;
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
        if (animation.GetValue(i)->GetMetaClassDescription() != GetMetaClassDescription<KeyframedValue<float>>())
            return nullptr;
    }
    Ptr<DataStream> bytes = DataStreamMemory::Create(name);
    MetaStream_Binary stream;
    if (!bytes || !stream.Open(bytes, MetaStream::eMetaStream_Write))
        return nullptr;
    // Set only after the checks, so a refused animation keeps its version, and before the members
    // are written, because the version is one of them.
    animation.mVersion = Animation::kWrittenVersion;
    // Called directly, so that Animation::Serialize, which refuses animations holding values, is
    // not what runs.
    const int32_t result = MetaOperation_Serialize(&animation, GetMetaClassDescription<Animation>(), nullptr, &stream);
    if (result == eMetaOp_Succeed)
        WriteKeyframedValues(stream, animation);
    const bool failed = result != eMetaOp_Succeed || stream.HasError();
    const uint64_t total = stream.Close();
    if (failed || total == 0 || total != bytes->GetSize())
        return nullptr;
    return bytes;
}
