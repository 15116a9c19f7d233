#pragma once

// The animated values of the compressed key streams: CompressedVector3Keys2,
// CompressedQuaternionKeys2 and CompressedTransformKeys, each a
// CompressedKeyStream of its type behind the value interface.
//
// Stored form in an "anm" file: the value stream's byte length (one byte, or
// 255 and a 16-bit length), its bytes, then the time stream the same way.
// The bytes are read into the animation's key data block, which the value
// reads in place and never owns; a copy reads the same bytes. Evaluating
// changes the decoder, so a value is evaluated on the main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/compressed/CompressedKeyStream.h"

template <class T>
class CompressedStreamValue : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueType() const override;
    // Refuses a stream that does not fit the stream or the key data block.
    int32_t SerializeIn(AnimationScratchBuffer& context, int32_t typeData) override;
    // The decoded value by the additive rule; no keys give the empty result
    // with contribution 0. A Transform also writes the additive-mix factor:
    // 0 when additive, else the contribution.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;

private:
    CompressedKeyStream<T> mStream;
};

extern template class CompressedStreamValue<Vector3>;
extern template class CompressedStreamValue<Quaternion>;
extern template class CompressedStreamValue<Transform>;

class CompressedVector3Keys2 final : public CompressedStreamValue<Vector3> {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
};

class CompressedQuaternionKeys2 final : public CompressedStreamValue<Quaternion> {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
};

class CompressedTransformKeys final : public CompressedStreamValue<Transform> {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
};

ENGINE_CLASS_TYPE_NAME(CompressedVector3Keys2);
ENGINE_CLASS_TYPE_NAME(CompressedQuaternionKeys2);
ENGINE_CLASS_TYPE_NAME(CompressedTransformKeys);

// One member each, "Baseclass_AnimationValueInterfaceBase". New takes the
// object from the engine heap; a copy reads the same key bytes.
template <>
struct MetaClassBuilder<CompressedVector3Keys2> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
template <>
struct MetaClassBuilder<CompressedQuaternionKeys2> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
template <>
struct MetaClassBuilder<CompressedTransformKeys> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
