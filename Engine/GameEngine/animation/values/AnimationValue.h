#pragma once

// The animated values of an animation: each is named (the node or key it
// drives), carries flags with its kind, and computes its value at a time.
// A value's result is an absolute part, an additive part and a contribution
// (0: the value has no effect); the mixer of an agent's animation manager
// weighs the results of its animations by their controllers.
//
// Values made in code: SingleValue<T> holds one value, and
// SingleContributionValue<T> one value with its own contribution weight.
// Values stored in "anm" files are found by their type description and read
// themselves through SerializeIn; KeyedFloatValue.h has the one stored kind
// so far. Main thread only.

#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class AnimationManager;
class AnimationMixerBase;
class MetaStream;

// What a value computes at a time: absolute part, additive part and
// contribution.
template <class T>
struct AnimationValueResult {
    T mValue{};
    T mAdditive{};
    float mContribution = 0.0f;
};

// What a value reads itself with: the stream, and the animation's key-data
// buffer, from which values of the newer layout take storage for their keys
// (the older layout gives none).
struct AnimationValueReader {
    MetaStream* mpStream = nullptr;
    uint8_t* mpKeyData = nullptr;
    uint32_t mKeyDataSize = 0;
    uint32_t mReadPosition = 0;

    // The next `bytes` of the key data, rounded up to 4; null when the
    // buffer has no room for them.
    void* TakeKeyStorage(uint32_t bytes);
};

class AnimationValueInterfaceBase {
public:
    // The kinds the agent's animation manager knows.
    enum Kind : uint32_t {
        eKindNone = 0,
        eKindNodeTransform = 4,   // the agent node's transform in the world
        eKindFieldOfView = 5,     // the field of view of the agent's camera
        // Older data animating a mesh's textures: 17 to 31 pick a texture
        // channel (the mesh maps each to its mixer).
        eKindLegacyTextureFirst = 16,
        eKindLegacyTextureLast = 31,
        // Values offered to render objects otherwise.
        eKindRenderOtherFirst = 64,
        eKindRenderOtherLast = 96,
    };
    // The kind is kept in the top byte of the flags.
    static constexpr uint32_t kKindShift = 24;
    static constexpr uint32_t kKindMask = 0xFF000000u;
    // Set on values that their user destroys when it releases its bindings.
    static constexpr uint32_t kFlagOwnedByUser = 0x4000;
    // The value classes: lookups by name stay within one. Values read from
    // an animation file that carry neither are animation values.
    static constexpr uint32_t kFlagAnimationValue = 0x80000;
    static constexpr uint32_t kFlagControlValue = 0x100000;

    AnimationValueInterfaceBase() = default;
    explicit AnimationValueInterfaceBase(Symbol name) : mName(name) {}
    virtual ~AnimationValueInterfaceBase() = default;

    // Values live on the engine heap, whether made in code or by their
    // description, so an owner deletes any of them the same way. Null when
    // the heap refuses.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // In place: into an animation's value block.
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // A copy of the same type (animations copy their values).
    virtual std::unique_ptr<AnimationValueInterfaceBase> Clone() const = 0;
    // The type of the values it computes.
    virtual MetaClassDescription* GetValueType() const = 0;
    // Fills `out`, an AnimationValueResult of the value type, for the time;
    // the contribution is the value's own times `weight`. The mixer may be
    // null.
    virtual void ComputeValue(void* out, AnimationMixerBase* mixer, float time, float weight) const = 0;
    // Gets ready for this update's computations; constant values need nothing.
    virtual void Prepare(AnimationManager* manager) {}
    // Reads the value from the reader's stream; `format` is the number the
    // file gives its type. Answers a meta-operation result. The base reads
    // the concrete object through its description's serializer and ignores
    // the format.
    virtual int32_t SerializeIn(AnimationValueReader& reader, uint32_t format);
    // The concrete object and its description (checksums and casts reach
    // the whole value through them).
    virtual MetaClassDescription* GetTypeDescription() const;
    virtual void* GetObjectPointer() { return this; }

    Symbol GetName() const { return mName; }
    void SetName(Symbol name) { mName = name; }
    void SetKind(uint32_t kind) { mFlags = (mFlags & ~kKindMask) | ((kind << kKindShift) & kKindMask); }
    uint32_t GetKind() const { return (mFlags & kKindMask) >> kKindShift; }
    uint32_t GetFlags() const { return mFlags; }
    // The flags below the kind byte; the kind stays.
    void SetFlagBits(uint32_t bits) { mFlags |= bits & ~kKindMask; }
    // The whole word, kind byte included (a file's flag words do so).
    void SetFlags(uint32_t flags) { mFlags = flags; }

private:
    friend struct MetaClassBuilder<AnimationValueInterfaceBase>;

    Symbol mName;
    uint32_t mFlags = 0;
};

// Owners hold values through uncounted Ptr views.
inline void PtrModifyRefCount(AnimationValueInterfaceBase*, int32_t) {}

ENGINE_CLASS_TYPE_NAME(AnimationValueInterfaceBase);

// Members "mName" and "mFlags". Abstract: no New; Construct and copy do
// nothing; the cast to the concrete object asks the value.
template <>
struct MetaClassBuilder<AnimationValueInterfaceBase> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// The cast-to-concrete entry of every value's object operations.
void CastAnimationValueToConcrete(void** object, MetaClassDescription** description);

// A type's generated object operations with its cast to the concrete object.
constexpr MetaObjectOperations WithConcreteCast(MetaObjectOperations operations,
                                                void (*cast)(void** object, MetaClassDescription** description)) {
    operations.mpCastToConcreteObject = cast;
    return operations;
}

// One constant value, contributing fully.
template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    SingleValue() = default;
    SingleValue(Symbol name, const T& value) : AnimationValueInterfaceBase(name), mValue(value) {}

    std::unique_ptr<AnimationValueInterfaceBase> Clone() const override {
        return std::make_unique<SingleValue<T>>(*this);
    }
    MetaClassDescription* GetValueType() const override { return GetMetaClassDescription<T>(); }
    void ComputeValue(void* out, AnimationMixerBase*, float, float weight) const override {
        auto& result = *static_cast<AnimationValueResult<T>*>(out);
        result.mValue = mValue;
        result.mAdditive = T{};
        result.mContribution = weight;
    }

    const T& GetValue() const { return mValue; }
    void SetValue(const T& value) { mValue = value; }

private:
    T mValue{};
};

// One constant value with a contribution weight of its own (0: no effect).
template <class T>
class SingleContributionValue : public SingleValue<T> {
public:
    SingleContributionValue() = default;
    SingleContributionValue(Symbol name, const T& value, float contribution)
        : SingleValue<T>(name, value), mContribution(contribution) {}

    std::unique_ptr<AnimationValueInterfaceBase> Clone() const override {
        return std::make_unique<SingleContributionValue<T>>(*this);
    }
    void ComputeValue(void* out, AnimationMixerBase* mixer, float time, float weight) const override {
        SingleValue<T>::ComputeValue(out, mixer, time, weight * mContribution);
    }

    float GetContribution() const { return mContribution; }
    void SetContribution(float contribution) { mContribution = contribution; }

private:
    float mContribution = 0.0f;
};

// A transform value's result at the time: its absolute part composed with
// its additive part (the additive applied first, in the value's frame).
AnimationValueResult<Transform> EvaluateTransformValue(const AnimationValueInterfaceBase& value, float time,
                                                       float weight);
