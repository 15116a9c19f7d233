#pragma once

// Computed values: the result of evaluating an animated value of some type T,
// made by meta operation 48 (CreateComputedValue) of T's description so that
// code that knows T only by its description can compute a value and apply it.
//
// ComputedValue<T> is the typed record every ComputeValue fills: the value,
// an additive value, how strongly the value counts, and the share of lower
// priorities it lets through (the pass-through). A value-initialised record,
// ComputedValue<T>{}, is the fresh one: zero or empty value, T's additive
// identity, contribution 0, pass-through 1. The mixers rely on that.
// ComputedValueDerived<T> adds the type-erased face, ComputedValueBase.
//
// A value type takes part by declaring ENGINE_COMPUTED_VALUE_TYPE(T) next to
// its own code, defining ComputedValueBlend<T>::BlendInto there with
// ENGINE_COMPUTED_VALUE_INSTANCE(T) in its .cpp, and installing the creation
// operation at start-up with InstallComputedValueCreation<T>().
//
// Objects come from the general block pool of their size, or are built in a
// buffer the caller supplies. Delete a pooled object through the base; call
// only the destructor of one built in the caller's buffer. Main thread.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <new>

class BlockPool;

class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase();

    // The ComputedValue<T> part of the object, the output of ComputeValue.
    virtual void* GetComputedValue() = 0;
    // The record's value (the same address: the value comes first).
    virtual void* GetValue() = 0;
    // 1 when the value counts at all, else 0 (Transform: the larger of its
    // two contributions).
    virtual float GetContribution() const = 0;
    // Blends the value into the T at `out` with weight contribution x factor.
    virtual void BlendInto(void* out, float factor) const = 0;
};

// The fresh value and the additive identity of T; T{} unless specialised.
template <class T>
struct ComputedValueFresh {
    static T Value() { return T{}; }
    static T Additive() { return T{}; }
};

template <>
struct ComputedValueFresh<Quaternion> {
    static constexpr Quaternion Value() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr Quaternion Additive() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};

template <>
struct ComputedValueFresh<Color> {
    static constexpr Color Value() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr Color Additive() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};

template <>
struct ComputedValueFresh<Polar> {
    static Polar Value() { return {0.0f, 0.0f, 0.0f}; }
    static Polar Additive() { return {1.0f, 0.0f, 0.0f}; }
};

template <class T>
struct ComputedValue {
    T mValue = ComputedValueFresh<T>::Value();
    T mAdditiveValue = ComputedValueFresh<T>::Additive();   // added on top of the blend by the mixers
    float mContribution = 0.0f;
    float mPassThrough = 1.0f;
};

// Position and rotation count separately. The value starts all zero (its
// rotation is the zero quaternion), the additive value as the identity.
template <>
struct ComputedValue<Transform> {
    Transform mValue{Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3::Zero};
    Transform mAdditiveValue{};
    float mPosContribution = 0.0f;
    float mRotContribution = 0.0f;
    float mPassThrough = 1.0f;
};

// The parameter record of operation 48.
struct MetaCreateComputedValueRecord {
    ComputedValueBase* mpResult = nullptr;     // out: the new object, or null
    const void* mpInitialValue = nullptr;      // optional T copied into the value
    void* mpBuffer = nullptr;                  // optional storage for the object
    uint32_t mBufferSize = 0;
};

// How one value moves toward another by a weight w: the rule every blend of
// the type follows, the computed values' and Interpolate's alike.
void BlendToward(float& out, float target, float w);
// The difference wraps at 32 bits, the step is w times it in single
// precision truncated toward zero (beyond the int32 range it is clamped, a
// NaN moves nothing), and the sum wraps at 32 bits.
void BlendToward(int32_t& out, int32_t target, float w);
// The discrete types take the target from w = 0.5 on.
void BlendToward(bool& out, bool target, float w);
void BlendToward(String& out, const String& target, float w);
void BlendToward(ScriptEnum& out, const ScriptEnum& target, float w);
void BlendToward(Symbol& out, const Symbol& target, float w);
void BlendToward(Vector3& out, const Vector3& target, float w);
void BlendToward(Color& out, const Color& target, float w);
void BlendToward(Polar& out, const Polar& target, float w);
// Spherical interpolation.
void BlendToward(Quaternion& out, const Quaternion& target, float w);
void BlendToward(Transform& out, const Transform& target, float translationWeight, float rotationWeight);

// How a ComputedValue<T> counts and blends. Each value type specialises it with
//     static void BlendInto(const ComputedValue<T>& computed, T& out, float factor);
// where factor is the caller's, not yet multiplied by the contribution.
// Contribution, when given, replaces the default below; TakeInitialValue,
// when given, replaces copying the whole initial value.
template <class T>
struct ComputedValueBlend;

template <class T>
float GetComputedValueContribution(const ComputedValue<T>& computed) {
    if constexpr (requires { ComputedValueBlend<T>::Contribution(computed); })
        return ComputedValueBlend<T>::Contribution(computed);
    else
        return computed.mContribution != 0.0f ? 1.0f : 0.0f;   // a NaN counts as not equal
}

// A fresh record's value taken from `initial`, as operation 48 takes it.
template <class T>
void TakeComputedInitialValue(ComputedValue<T>& computed, const T& initial) {
    if constexpr (requires { ComputedValueBlend<T>::TakeInitialValue(computed.mValue, initial); })
        ComputedValueBlend<T>::TakeInitialValue(computed.mValue, initial);
    else
        computed.mValue = initial;
}

namespace ComputedValueDetail {
// The general pool whose blocks hold `size` bytes; null when none does.
BlockPool* FindPool(uint32_t size);
// A block of `size` bytes at `alignment` from the pool, or null.
void* AllocBlock(BlockPool* pool, uint32_t size, uint32_t alignment);
void FreeBlock(BlockPool* pool, void* block);
// Links the record as operation 48 of the description unless it has one.
void InstallCreation(MetaClassDescription* description, MetaOperationDescription& record, MetaOperation fn);
}

template <class T>
class ComputedValueDerived final : public ComputedValueBase, public ComputedValue<T> {
public:
    ComputedValueDerived() = default;

    void* GetComputedValue() override { return static_cast<ComputedValue<T>*>(this); }
    void* GetValue() override { return &this->mValue; }
    float GetContribution() const override { return GetComputedValueContribution<T>(*this); }
    void BlendInto(void* out, float factor) const override {
        ComputedValueBlend<T>::BlendInto(*this, *static_cast<T*>(out), factor);
    }

    // The pool of this object size, found once.
    static BlockPool* GetPool() {
        static BlockPool* const pool = ComputedValueDetail::FindPool(uint32_t(sizeof(ComputedValueDerived)));
        return pool;
    }

    // Pooled objects are built with placement new and return to the pool
    // when deleted; there is no other way to allocate one.
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) { ComputedValueDetail::FreeBlock(GetPool(), block); }

    // Builds a fresh object in the record's buffer when it is large enough
    // and aligned for it, else in a pool block, and copies the initial value
    // when asked and one is given. The result is null when no block could be
    // had; nothing is built then.
    static void Create(MetaCreateComputedValueRecord& record, bool bTakeInitialValue);
};

template <class T>
void ComputedValueDerived<T>::Create(MetaCreateComputedValueRecord& record, bool bTakeInitialValue) {
    constexpr uint32_t kSize = uint32_t(sizeof(ComputedValueDerived));
    constexpr uint32_t kAlignment = uint32_t(alignof(ComputedValueDerived));
    void* storage = record.mpBuffer;
    const bool bBufferFits = storage && record.mBufferSize >= kSize &&
                             reinterpret_cast<uintptr_t>(storage) % kAlignment == 0;
    if (!bBufferFits)
        storage = ComputedValueDetail::AllocBlock(GetPool(), kSize, kAlignment);
    if (!storage) {
        record.mpResult = nullptr;
        return;
    }
    auto* const object = new (storage) ComputedValueDerived();
    if (bTakeInitialValue && record.mpInitialValue)
        TakeComputedInitialValue<T>(*object, *static_cast<const T*>(record.mpInitialValue));
    record.mpResult = object;
}

// Operation 48 of T's description. Answers 1 whether or not an object could
// be made (the caller checks the result); 0 only without a record.
template <class T>
int32_t MetaOperation_CreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!record)
        return eMetaOp_Fail;
    ComputedValueDerived<T>::Create(*static_cast<MetaCreateComputedValueRecord*>(record), true);
    return eMetaOp_Succeed;
}

// Installs operation 48 on T's description, making the description first;
// the first installation of the id on a description stays.
template <class T>
void InstallComputedValueCreation() {
    static MetaOperationDescription record{};
    ComputedValueDetail::InstallCreation(GetMetaClassDescription<T>(), record, &MetaOperation_CreateComputedValue<T>);
}

// Runs operation 48 of the description. A type without one creates nothing.
// The new object, or null when the type has no computed value or creation failed.
ComputedValueBase* CreateComputedValue(MetaClassDescription* description, const void* initialValue = nullptr,
                                       void* buffer = nullptr, uint32_t bufferSize = 0);

// A value type's computed value: its blend rule, declared here, and the one
// instantiation of its class, made by ENGINE_COMPUTED_VALUE_INSTANCE in the
// .cpp that defines the rule.
#define ENGINE_COMPUTED_VALUE_TYPE(Type)                                                          \
    template <>                                                                                   \
    struct ComputedValueBlend<Type> {                                                             \
        static void BlendInto(const ComputedValue<Type>& computed, Type& out, float factor);     \
    };                                                                                            \
    extern template class ComputedValueDerived<Type>

#define ENGINE_COMPUTED_VALUE_INSTANCE(Type) template class ComputedValueDerived<Type>

ENGINE_COMPUTED_VALUE_TYPE(bool);
ENGINE_COMPUTED_VALUE_TYPE(int32_t);
ENGINE_COMPUTED_VALUE_TYPE(float);
ENGINE_COMPUTED_VALUE_TYPE(String);
ENGINE_COMPUTED_VALUE_TYPE(ScriptEnum);
ENGINE_COMPUTED_VALUE_TYPE(Symbol);
ENGINE_COMPUTED_VALUE_TYPE(Vector3);
ENGINE_COMPUTED_VALUE_TYPE(Polar);
ENGINE_COMPUTED_VALUE_TYPE(Color);
ENGINE_COMPUTED_VALUE_TYPE(Quaternion);
// Phoneme keys are not blended: BlendInto leaves the output alone.
ENGINE_COMPUTED_VALUE_TYPE(PhonemeKey);

// The larger of the position and rotation contributions.
template <>
struct ComputedValueBlend<Transform> {
    static void BlendInto(const ComputedValue<Transform>& computed, Transform& out, float factor);
    static float Contribution(const ComputedValue<Transform>& computed);
};
extern template class ComputedValueDerived<Transform>;
