#pragma once

// SingleVector3Value and SingleQuaternionValue: constant values stored as
// one packed 32-bit word. They behave as SingleValue<Vector3> and
// SingleValue<Quaternion> do (no keys, no clone, no derivative); only their
// stream form differs, and the rotation takes its weight from its playback
// controller.
//
// Vector word: bits 0-9, 10-19 and 20-29 are x, y and z as 10-bit codes over
// [-r, r], bits 30-31 pick r (1, 1.5, 2, and 2 again for 3); 0xFFFFFFFF is
// followed by the full vector. Rotation word: Quaternion::Pack32's.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/meta/TypeName.h"

class MetaStream;

class SingleVector3Value final : public AnimationValueInterfaceBase {
public:
    // The word that is followed by the full vector.
    static constexpr uint32_t kFullVectorWord = 0xFFFFFFFFu;

    SingleVector3Value() = default;
    SingleVector3Value(Symbol name, const Vector3& value) : AnimationValueInterfaceBase(name), mValue(value) {}

    MetaClassDescription* GetValueType() const override;
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    bool IsConstant() const override { return true; }
    MetaClassDescription* GetMetaClassDescription() const override;

    const Vector3& GetValue() const { return mValue; }
    void SetValue(const Vector3& value) { mValue = value; }

    friend int32_t SingleVector3ValueSerialize(void*, MetaClassDescription*, MetaMemberDescription*, void*);

private:
    Vector3 mValue = Vector3::Zero;
};

class SingleQuaternionValue final : public AnimationValueInterfaceBase {
public:
    SingleQuaternionValue() = default;
    SingleQuaternionValue(Symbol name, const Quaternion& value) : AnimationValueInterfaceBase(name), mValue(value) {}

    MetaClassDescription* GetValueType() const override;
    // The weight is the controller's contribution times its parents'; the
    // argument is used only when no controller is given.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    bool IsConstant() const override { return true; }
    MetaClassDescription* GetMetaClassDescription() const override;

    const Quaternion& GetValue() const { return mValue; }
    void SetValue(const Quaternion& value) { mValue = value; }

    friend int32_t SingleQuaternionValueSerialize(void*, MetaClassDescription*, MetaMemberDescription*, void*);

private:
    Quaternion mValue = Quaternion::Identity;
};

// The vector of a packed word that is not the marker.
Vector3 DequantizePackedVector3(uint32_t word);

// Reads or writes a vector in its own stream form; answers that result.
int32_t SerializeFullVector3(MetaStream* stream, Vector3& vector);

// Operation 74 of the vector. Reading takes a packed word, or the marker and
// the full vector; writing writes nothing. Answers 1.
int32_t SingleVector3ValueSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* stream);

// Operation 74 of the rotation: the Pack32 word (writing normalises the
// held rotation). Answers 1.
int32_t SingleQuaternionValueSerialize(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* stream);

ENGINE_CLASS_TYPE_NAME(SingleVector3Value);
ENGINE_CLASS_TYPE_NAME(SingleQuaternionValue);

// One member, "Baseclass_AnimationValueInterfaceBase"; operation 74 is the
// packed serializer.
template <>
struct MetaClassBuilder<SingleVector3Value> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

template <>
struct MetaClassBuilder<SingleQuaternionValue> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
