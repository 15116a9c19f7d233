/*
 * Loads and plays key streams of vectors, rotations and transforms, and describes the three
 * concrete value classes to the meta system. SerializeIn reads two length-prefixed byte streams
 * into the key data block and binds the decoder to them; ComputeValue asks that decoder for the
 * value at a time and writes it with its blend weight. A freshly made value has no keys until a
 * load succeeds, and evaluates to an empty result with weight 0.
 */
#include "GameEngine/animation/values/compressed/CompressedKeyValues.h"

#include "GameEngine/animation/values/compressed/StoredKeyStream.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

#include <type_traits>

namespace {

constexpr const char* kWhat = "Compressed key stream";

// One stream of the record: its length, then its bytes, read into the key
// data block. Null when the stream ends early or the block has no room.
const uint8_t* ReadStream(AnimationScratchBuffer& context, uint32_t& length) {
    if (!ReadShortStreamLength(*context.mpStream, length))
        return nullptr;
    return ReadStoredKeyStream(context, length, kWhat);
}

// The transform is spelled out because its empty result has a rotation of four zeros, w included,
// rather than the identity rotation that an empty quaternion stream gives.
template <class T>
T EmptyResult() {
    if constexpr (std::is_same_v<T, Transform>)
        return Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3::Zero);
    else
        return T();
}

} // namespace

template <class T>
MetaClassDescription* CompressedStreamValue<T>::GetValueType() const {
    return ::GetMetaClassDescription<T>();
}

// The stream is consumed in stored order, values before times, each length just ahead of its
// bytes. The decoder is bound after both reads succeed, so a failed load leaves its earlier
// binding in place, although the stream has already advanced.
template <class T>
int32_t CompressedStreamValue<T>::SerializeIn(AnimationScratchBuffer& context, int32_t) {
    if (!context.mpStream)
        return eMetaOp_Fail;
    uint32_t valueLength = 0, timeLength = 0;
    const uint8_t* const values = ReadStream(context, valueLength);
    if (!values)
        return eMetaOp_Fail;
    const uint8_t* const times = ReadStream(context, timeLength);
    if (!times)
        return eMetaOp_Fail;
    mStream.Attach(values, valueLength, times, timeLength);
    return eMetaOp_Succeed;
}

template <class T>
void CompressedStreamValue<T>::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    auto& result = *static_cast<ComputedValue<T>*>(out);
    // Lives on the stack for this call, so that the weight pointer can refer to a zero when there
    // are no keys, even if the caller passed no contribution.
    const float none = 0.0f;
    const bool bKeys = mStream.GetKeyCount() > 0;
    const float* const weight = bKeys ? contribution : &none;
    const bool bAdditive = GetBlendFlags(this) != 0;
    WriteComputedResult(result, bKeys ? mStream.Evaluate(time) : EmptyResult<T>(), bAdditive, weight);
    // A null contribution counts as full weight here. For a stream with keys, a contribution of
    // 0.25 gives 0.25, a null one gives 1, and an additive value gives 0 whatever was passed.
    if constexpr (std::is_same_v<T, Transform>)
        result.mPassThrough = bAdditive ? 0.0f : (weight ? *weight : 1.0f);
}

// The header declares these instantiations extern, so other sources rely on the definitions
// emitted here; a further key type needs a line in both places.
template class CompressedStreamValue<Vector3>;
template class CompressedStreamValue<Quaternion>;
template class CompressedStreamValue<Transform>;

MetaClassDescription* CompressedVector3Keys2::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<CompressedVector3Keys2>();
}

MetaClassDescription* CompressedQuaternionKeys2::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<CompressedQuaternionKeys2>();
}

MetaClassDescription* CompressedTransformKeys::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<CompressedTransformKeys>();
}

namespace {

// The member array is static inside a template, so each value class gets its own and it outlives
// the call. The base-class offset is measured on a real object of the class instead of being
// assumed to be zero.
template <class Value>
void BuildStreamValueDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[1];
    const Value probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_AnimationValueInterfaceBase",
         ContainerMeta::OffsetWithin(&probe, static_cast<const AnimationValueInterfaceBase*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<AnimationValueInterfaceBase>()},
    };
    ContainerMeta::AddMembers(description, members, layout, 1);
}

// One operations table per value class, with the concrete cast set to the animated-value one. It
// has static storage, so the builders can hand out its address.
template <class Value>
constexpr MetaObjectOperations kStreamValueOperations =
    WithConcreteCast(MetaDetail::ObjectOps<Value>::kTable, &CastAnimatedValueToConcrete);

} // namespace

void MetaClassBuilder<CompressedVector3Keys2>::Build(MetaClassDescription& description) {
    BuildStreamValueDescription<CompressedVector3Keys2>(description);
}

const MetaObjectOperations* MetaClassBuilder<CompressedVector3Keys2>::GetObjectOperations() {
    return &kStreamValueOperations<CompressedVector3Keys2>;
}

void MetaClassBuilder<CompressedQuaternionKeys2>::Build(MetaClassDescription& description) {
    BuildStreamValueDescription<CompressedQuaternionKeys2>(description);
}

const MetaObjectOperations* MetaClassBuilder<CompressedQuaternionKeys2>::GetObjectOperations() {
    return &kStreamValueOperations<CompressedQuaternionKeys2>;
}

void MetaClassBuilder<CompressedTransformKeys>::Build(MetaClassDescription& description) {
    BuildStreamValueDescription<CompressedTransformKeys>(description);
}

const MetaObjectOperations* MetaClassBuilder<CompressedTransformKeys>::GetObjectOperations() {
    return &kStreamValueOperations<CompressedTransformKeys>;
}
