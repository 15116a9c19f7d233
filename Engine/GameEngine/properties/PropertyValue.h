#pragma once

// The value of a property key: any described type, held together with its
// description. A value whose type is at most kInlineSize bytes lives in the
// holder's own (pointer-aligned) storage; a larger one lives in its own 16-byte aligned engine-heap block whose address sits
// in the first word of the storage.
//
// Values are never converted: GetValue<T> answers the held value only when
// it is a T (or when both types are shared value types, flag 0x200).

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>
#include <cstring>

class PropertyValue {
public:
    // The storage size the stored layouts were made with.
    static constexpr uint32_t kInlineSize = 28;
    static constexpr uint32_t kInlineAlignment = alignof(void*);
    static constexpr uint32_t kHeapAlignment = 16;

    PropertyValue() = default;
    // An own copy of the other's value under the same type.
    PropertyValue(const PropertyValue& other);
    PropertyValue& operator=(const PropertyValue& other);
    ~PropertyValue() { Clear(); }

    // Destroys the value through its type and frees its heap block; the
    // holder is empty afterwards.
    void Clear();
    // Clears, then copy-constructs `value` (or default-constructs when null)
    // as a `type`. Always true; `type` must not be null.
    bool SetData(const void* value, MetaClassDescription* type);

    MetaClassDescription* GetType() const { return mpType; }
    bool IsEmpty() const { return mpType == nullptr; }
    // The inline storage or the heap block; null when empty.
    void* GetValueAddress() const { return mpType ? AddressFor(mpType) : nullptr; }
    // The address when the held type is `wanted` (or both carry 0x200). The
    // exact match is the look-ups' hot path, kept inline in their loops.
    [[gnu::always_inline]] void* GetValueAs(const MetaClassDescription* wanted) const {
        if (mpType == wanted && wanted)
            return AddressFor(wanted);
        return GetSharedValueAs(wanted);
    }

    template <class T>
    T* GetValue() const {
        return static_cast<T*>(GetValueAs(GetMetaClassDescription<T>()));
    }
    bool* TryGetBool() const { return GetValue<bool>(); }

    // Whether a value of the type lives in the storage.
    static bool IsInline(const MetaClassDescription* type) { return type->mClassSize <= kInlineSize; }

private:
    // Where a value of the held type lives.
    void* AddressFor(const MetaClassDescription* type) const {
        if (IsInline(type))
            return const_cast<unsigned char*>(mStorage);
        void* block;
        std::memcpy(&block, mStorage, sizeof(block));
        return block;
    }
    // GetValueAs when `wanted` is not the held type (or either is null).
    void* GetSharedValueAs(const MetaClassDescription* wanted) const;

    MetaClassDescription* mpType = nullptr;
    alignas(kInlineAlignment) unsigned char mStorage[kInlineSize] = {};
};

ENGINE_CLASS_TYPE_NAME(PropertyValue);

template <>
struct MetaClassBuilder<PropertyValue> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription&) {}
};
