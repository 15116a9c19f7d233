/*
 * Supplies constant vector and rotation values to the animation system and converts them from
 * their one-word stream form. Reading unpacks the word into an ordinary Vector3 or Quaternion, so
 * computing a value does no decoding and ignores time. The vector passes the caller's contribution
 * on as it is, while the rotation works out its weight from the controller chain. The builders at
 * the end attach the two serializers to the type descriptions, which is how streaming reaches
 * them.
 */
#include "GameEngine/animation/values/SinglePackedValues.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/PlaybackController.h"

namespace {

constexpr uint32_t kCodeBits = 10;
constexpr uint32_t kCodeMask = (1u << kCodeBits) - 1u;
// Selector 3 has no range of its own and reads as the widest.
constexpr float kRanges[] = {1.0f, 1.5f, 2.0f, 2.0f};

// The controller's contribution scaled by every parent's.
float EffectiveContribution(const PlaybackController& controller) {
    // Contributions multiply up the chain: 0.5 under a parent of 0.5 gives 0.25, and one zero
    // silences the value. The parent chain must end in null for the loop to stop.
    float contribution = controller.GetContribution();
    for (const PlaybackController* parent = controller.GetParent(); parent; parent = parent->GetParent())
        contribution *= parent->GetContribution();
    return contribution;
}

} // namespace

// ---- SingleVector3Value -----------------------------------------------------

MetaClassDescription* SingleVector3Value::GetValueType() const { return ::GetMetaClassDescription<Vector3>(); }

MetaClassDescription* SingleVector3Value::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<SingleVector3Value>();
}

// `out` must point to a ComputedValue<Vector3>; the cast does not check it. Nonzero blend flags
// make the result additive.
void SingleVector3Value::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    const bool bAdditive = GetBlendFlags(this) != 0;
    WriteComputedResult(*static_cast<ComputedValue<Vector3>*>(out), mValue, bAdditive, contribution);
}

Vector3 DequantizePackedVector3(uint32_t word) {
    // Two bits remain after the shift, so the index is 0 to 3 and stays within the four ranges.
    const float range = kRanges[word >> 30];
    const auto component = [&](uint32_t shift) {
        return DequantizeFloat((word >> shift) & kCodeMask, kCodeBits, -range, range);
    };
    // In 0x80000401 the selector is 2, giving range 2, and the codes are 1 for x, 1 for y and 0
    // for z.
    return Vector3(component(0), component(kCodeBits), component(2 * kCodeBits));
}

int32_t SerializeFullVector3(MetaStream* stream, Vector3& vector) {
    // Goes through Vector3's own description, so the layout of the full form is left to that type.
    MetaClassDescription* const vectorType = ::GetMetaClassDescription<Vector3>();
    return PerformMetaOperation(&vector, vectorType, nullptr, eMetaOpSerialize, &MetaOperation_Serialize, stream);
}

int32_t SingleVector3ValueSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const value = static_cast<SingleVector3Value*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (!value || !stream || stream->IsWriting())
        return eMetaOp_Succeed;
    uint32_t word = 0;
    stream->serialize_uint32(&word);
    // Must be tested before unpacking: the marker's bits would otherwise decode as selector 3 with
    // the highest code, 1023, in all three components.
    if (word == SingleVector3Value::kFullVectorWord)
        SerializeFullVector3(stream, value->mValue);
    else
        value->mValue = DequantizePackedVector3(word);
    return eMetaOp_Succeed;
}

// ---- SingleQuaternionValue --------------------------------------------------

MetaClassDescription* SingleQuaternionValue::GetValueType() const { return ::GetMetaClassDescription<Quaternion>(); }

MetaClassDescription* SingleQuaternionValue::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<SingleQuaternionValue>();
}

void SingleQuaternionValue::ComputeValue(void* out, PlaybackController* controller, float, const float* contribution) {
    const bool bAdditive = GetBlendFlags(this) != 0;
    // The controller wins over the argument, and with neither the weight is 1. The result is kept
    // in a local so that its address can be passed on below.
    const float weight = controller ? EffectiveContribution(*controller) : (contribution ? *contribution : 1.0f);
    WriteComputedResult(*static_cast<ComputedValue<Quaternion>*>(out), mValue, bAdditive, &weight);
}

int32_t SingleQuaternionValueSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const value = static_cast<SingleQuaternionValue*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (!value || !stream)
        return eMetaOp_Succeed;
    // A stream that is not reading takes the writing branch.
    if (stream->IsReading()) {
        uint32_t word = 0;
        stream->serialize_uint32(&word);
        value->mValue.Unpack32(word);
    } else {
        // Four floats go into 32 bits, so a rotation read back is close to the one written but
        // need not equal it.
        uint32_t word = value->mValue.Pack32();
        stream->serialize_uint32(&word);
    }
    return eMetaOp_Succeed;
}

// ---- Descriptions -----------------------------------------------------------

namespace {

// The caller passes in the records because each type needs its own pair; statics in this helper
// would be shared by both types.
void BuildPackedValueDescription(MetaClassDescription& description, MetaMemberDescription& base,
                                 MetaOperationDescription& serialize, MetaOperation serializer) {
    BuildAnimatedValueInterfaceDescription(description, base);
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, serializer);
}

// The standard operations for the type, with the cast replaced so that a pointer to the interface
// can be resolved to the concrete value.
constexpr MetaObjectOperations kVectorOperations =
    WithConcreteCast(MetaDetail::ObjectOps<SingleVector3Value>::kTable, &CastAnimatedValueToConcrete);
constexpr MetaObjectOperations kQuaternionOperations =
    WithConcreteCast(MetaDetail::ObjectOps<SingleQuaternionValue>::kTable, &CastAnimatedValueToConcrete);

} // namespace

void MetaClassBuilder<SingleVector3Value>::Build(MetaClassDescription& description) {
    // Static, so the records stay valid after the description has been built.
    static MetaMemberDescription base;
    static MetaOperationDescription serialize;
    BuildPackedValueDescription(description, base, serialize, &SingleVector3ValueSerialize);
}

const MetaObjectOperations* MetaClassBuilder<SingleVector3Value>::GetObjectOperations() { return &kVectorOperations; }

void MetaClassBuilder<SingleQuaternionValue>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base;
    static MetaOperationDescription serialize;
    BuildPackedValueDescription(description, base, serialize, &SingleQuaternionValueSerialize);
}

const MetaObjectOperations* MetaClassBuilder<SingleQuaternionValue>::GetObjectOperations() {
    return &kQuaternionOperations;
}
