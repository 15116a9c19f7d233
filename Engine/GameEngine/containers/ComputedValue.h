#pragma once

// Computed values: one contribution to an animated value of some type T, made
// by meta operation 48 (CreateComputedValue) of T's description so that a
// mixer can hold and blend values without knowing T.
//
// ComputedValue<T> is the typed record a mixer fills: the value, an additive
// value, how strongly the value counts, and the share of lower priorities
// it lets through.
// ComputedValueDerived<T> adds the type-erased face, ComputedValueBase, whose
// ApplyTo blends the value into a variable of type T.
//
// A value type takes part by specialising ComputedValueBlend<T> next to its
// own code and installing MetaOperation_CreateComputedValue<T> as operation
// 48 of its description.
//
// Objects come from the general block pool of their size, or are built in a
// buffer the caller supplies. Delete a pooled object through the base; call
// only the destructor of one built in the caller's buffer.

#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <cstdint>
#include <new>

class BlockPool;
class String;
class Symbol;
struct Color;

class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase();

    // The ComputedValue<T> part of the object.
    virtual void* GetComputedValue() = 0;
    // 1 when the value counts at all, else 0 (Transform: the larger of its
    // two contributions).
    virtual float GetContribution() const = 0;
    // Blends the value into the T at `out` with contribution x weight.
    virtual void ApplyTo(void* out, float weight) const = 0;
};

template <class T>
struct ComputedValue {
    T mValue{};
    T mAdditiveValue{};   // added on top of the blend by the mixers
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

// How a ComputedValue<T> counts and blends. Each value type specialises it with
//     static void Apply(const ComputedValue<T>& computed, T& out, float weight);
// where weight is the caller's, not yet multiplied by the contribution.
// Contribution, when given, replaces the default below.
template <class T>
struct ComputedValueBlend;

template <class T>
float GetComputedValueContribution(const ComputedValue<T>& computed) {
    if constexpr (requires { ComputedValueBlend<T>::Contribution(computed); })
        return ComputedValueBlend<T>::Contribution(computed);
    else
        return computed.mContribution != 0.0f ? 1.0f : 0.0f;   // a NaN counts as not equal
}

#define ENGINE_COMPUTED_VALUE_BLEND(Type)                                                   \
    template <>                                                                             \
    struct ComputedValueBlend<Type> {                                                       \
        static void Apply(const ComputedValue<Type>& computed, Type& out, float weight);   \
    }

ENGINE_COMPUTED_VALUE_BLEND(bool);
ENGINE_COMPUTED_VALUE_BLEND(int32_t);
ENGINE_COMPUTED_VALUE_BLEND(float);
ENGINE_COMPUTED_VALUE_BLEND(String);
ENGINE_COMPUTED_VALUE_BLEND(Symbol);
ENGINE_COMPUTED_VALUE_BLEND(Vector3);
ENGINE_COMPUTED_VALUE_BLEND(Polar);
ENGINE_COMPUTED_VALUE_BLEND(Color);
ENGINE_COMPUTED_VALUE_BLEND(Quaternion);

// The larger of the position and rotation contributions.
template <>
struct ComputedValueBlend<Transform> {
    static void Apply(const ComputedValue<Transform>& computed, Transform& out, float weight);
    static float Contribution(const ComputedValue<Transform>& computed);
};

namespace ComputedValueDetail {
// The general pool whose blocks hold `size` bytes; null when none does.
BlockPool* FindPool(uint32_t size);
// A block of `size` bytes at `alignment` from the pool, or null.
void* AllocBlock(BlockPool* pool, uint32_t size, uint32_t alignment);
void FreeBlock(BlockPool* pool, void* block);
}

template <class T>
class ComputedValueDerived final : public ComputedValueBase, public ComputedValue<T> {
public:
    ComputedValueDerived() = default;

    void* GetComputedValue() override { return static_cast<ComputedValue<T>*>(this); }
    float GetContribution() const override {
        return GetComputedValueContribution<T>(*this);
    }
    void ApplyTo(void* out, float weight) const override {
        ComputedValueBlend<T>::Apply(*this, *static_cast<T*>(out), weight);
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

    // Builds an object in the record's buffer when it is large enough, else
    // in a pool block; copies the initial value when asked and one is given.
    // Fills the result and returns 1, or sets it to null and returns 0 when
    // no block could be had.
    static int32_t Create(MetaCreateComputedValueRecord* record, bool copyInitialValue);
};

template <class T>
int32_t ComputedValueDerived<T>::Create(MetaCreateComputedValueRecord* record, bool copyInitialValue) {
    if (!record)
        return eMetaOp_Fail;
    constexpr uint32_t kSize = uint32_t(sizeof(ComputedValueDerived));
    constexpr uint32_t kAlignment = uint32_t(alignof(ComputedValueDerived));
    void* storage = record->mpBuffer;
    const bool bufferFits = storage && record->mBufferSize >= kSize &&
                            reinterpret_cast<uintptr_t>(storage) % kAlignment == 0;
    if (!bufferFits)
        storage = ComputedValueDetail::AllocBlock(GetPool(), kSize, kAlignment);
    if (!storage) {
        record->mpResult = nullptr;
        return eMetaOp_Fail;
    }
    auto* const object = new (storage) ComputedValueDerived();
    if (copyInitialValue && record->mpInitialValue)
        object->mValue = *static_cast<const T*>(record->mpInitialValue);
    record->mpResult = object;
    return eMetaOp_Succeed;
}

// Operation 48 of T's description.
template <class T>
int32_t MetaOperation_CreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* record) {
    return ComputedValueDerived<T>::Create(static_cast<MetaCreateComputedValueRecord*>(record), true);
}

// Runs operation 48 of the description. A type without one creates nothing.
// The new object, or null when the type has no computed value or creation failed.
ComputedValueBase* CreateComputedValue(MetaClassDescription* description, const void* initialValue = nullptr,
                                       void* buffer = nullptr, uint32_t bufferSize = 0);

// Installs operation 48 on the descriptions of bool, int32, float, String,
// Symbol, Vector3, Quaternion, Transform, Color and Polar. Runs at start-up;
// run it again after the type registry was shut down and rebuilt.
void RegisterComputedValueOperations();
