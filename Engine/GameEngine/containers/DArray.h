#pragma once

// A growable array of trivially copied elements: a count, a capacity and one
// engine-heap block. No virtual table and no ContainerInterface: scripts do
// not edit it, but it is described, so members of this type are serialised,
// checksummed and copied through the reflection layer. Elements move and
// copy bytewise and are never destroyed one by one.
//
// Growth never loses elements: when a block cannot be had (the heap is out
// of memory, or the byte size would not fit 32 bits) the array stays as it
// was and the operation reports false or null.

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace DArrayDetail {
// Null when the heap has no block or the size does not fit 32 bits.
void* AllocStorage(uint64_t bytes, uint32_t alignment);
void FreeStorage(void* block);
} // namespace DArrayDetail

template <class T>
class DArray {
    static_assert(std::is_trivially_copyable_v<T>, "DArray elements are copied bytewise");

public:
    static constexpr int32_t kFirstCapacity = 8;

    DArray() = default;
    // A copy that cannot get storage is empty.
    DArray(const DArray& other) { Assign(other); }
    DArray& operator=(const DArray& other) {
        Assign(other);
        return *this;
    }
    ~DArray() { Clear(); }

    // Changes the capacity by delta, keeping the elements that fit. False,
    // changing nothing, when the capacity would be negative or the block
    // cannot be had.
    bool Resize(int32_t delta);
    bool GrowBy(int32_t n) { return Resize(n); }
    // Appends a copy of value, growing by the capacity (8 from empty); null
    // when the array cannot grow. The value may be an element of the array.
    T* Append(const T& value);
    // Copies the source's elements; the capacity becomes the larger of the
    // two. False, changing nothing, when the block cannot be had.
    bool Assign(const DArray& source);
    // Drops every element and the block.
    void Clear() {
        mSize = 0;
        mCapacity = 0;
        DArrayDetail::FreeStorage(mpStorage);
        mpStorage = nullptr;
    }

    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }
    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    T* begin() { return mpStorage; }
    T* end() { return mpStorage + mSize; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;

private:
    static T* AllocateSlots(int64_t count) {
        return static_cast<T*>(DArrayDetail::AllocStorage(uint64_t(count) * sizeof(T), alignof(T)));
    }
};

template <class T>
bool DArray<T>::Resize(int32_t delta) {
    if (delta == 0)
        return true;
    const int64_t capacity = int64_t(mCapacity) + delta;
    if (capacity < 0 || capacity > INT32_MAX)
        return false;
    T* block = nullptr;
    if (capacity > 0) {
        block = AllocateSlots(capacity);
        if (!block)
            return false;
    }
    const int32_t kept = mSize < capacity ? mSize : int32_t(capacity);
    if (kept > 0)
        std::memcpy(static_cast<void*>(block), mpStorage, size_t(kept) * sizeof(T));
    DArrayDetail::FreeStorage(mpStorage);
    mpStorage = block;
    mSize = kept;
    mCapacity = int32_t(capacity);
    return true;
}

template <class T>
T* DArray<T>::Append(const T& value) {
    const T copy = value;   // the value may live in the block that growing frees
    if (!mpStorage && mCapacity > 0) {
        // Assign from an empty source gives capacity without a block.
        mpStorage = AllocateSlots(mCapacity);
        if (!mpStorage)
            return nullptr;
    } else if (mSize == mCapacity) {
        const int32_t step = mCapacity > 0 ? mCapacity : kFirstCapacity;
        if (step > INT32_MAX - mCapacity || !Resize(step))
            return nullptr;
    }
    T* const slot = mpStorage + mSize;
    std::memcpy(static_cast<void*>(slot), &copy, sizeof(T));
    ++mSize;
    return slot;
}

template <class T>
bool DArray<T>::Assign(const DArray& source) {
    if (&source == this)
        return true;
    const int32_t capacity = mCapacity > source.mCapacity ? mCapacity : source.mCapacity;
    // A block is needed only for elements; an empty source allocates nothing
    // even when the capacity grows.
    if (source.mSize > 0 && (!mpStorage || mCapacity < source.mCapacity)) {
        T* const block = AllocateSlots(capacity);
        if (!block)
            return false;
        DArrayDetail::FreeStorage(mpStorage);
        mpStorage = block;
    } else if (mCapacity < source.mCapacity) {
        DArrayDetail::FreeStorage(mpStorage);
        mpStorage = nullptr;
    }
    mSize = source.mSize;
    mCapacity = capacity;
    if (mSize > 0)
        std::memcpy(static_cast<void*>(mpStorage), source.mpStorage, size_t(mSize) * sizeof(T));
    return true;
}

// ---- Type description and meta operations -----------------------------------

template <class T>
struct TypeName<DArray<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class DArray");
        return name;
    }
};

template <class T>
struct DArrayMeta {
    using Array = DArray<T>;

    static MetaClassDescription* ElementType() { return ContainerElementDescription<T>::Get(); }

    // The count, then every element. The binary form is the bare count and
    // elements; the elements sit in an array-shaped object, each as an
    // anonymous object, because a JSON document has no place for values
    // outside one. A failing element does not stop the walk: every stored
    // element is still read. A stored count that the stream cannot hold
    // fails the read before anything is allocated; reading appends after the
    // elements already held.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* array = static_cast<Array*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        int32_t count = array->mSize;
        stream->serialize_int(&count);
        if (count <= 0)
            return stream->HasError() ? 0 : 1;
        MetaClassDescription* const elementType = ElementType();
        const MetaOperation serialize =
            ContainerMeta::ElementOperation(elementType, eMetaOpSerialize, &MetaOperation_Serialize);
        if (!stream->IsWriting() &&
            (stream->HasError() || !ContainerMeta::StoredCountFits(stream, count) ||
             count > INT32_MAX - array->mCapacity || !array->Resize(count))) {
            stream->SetError();
            return 0;
        }
        stream->BeginObject("DArray", 0);
        stream->SetObjectAsArrayType();
        bool allDone = true;
        for (int32_t i = 0; i < count; ++i) {
            T* const element = stream->IsWriting() ? &array->mpStorage[i] : array->Append(T{});
            void* const token = stream->BeginAnonObject(element);
            allDone &= serialize(element, elementType, nullptr, stream) == 1;
            stream->EndAnonObject(token);
        }
        stream->EndObject("DArray");
        return allDone && !stream->HasError() ? 1 : 0;
    }

    static int32_t SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        auto* array = static_cast<Array*>(object);
        if (array->mSize <= 0)
            return 1;
        return ContainerMeta::FinishElements(*array, ElementType(), stream);
    }

    // Each element's checksum with the same record; nothing between them.
    static int32_t ComputeChecksum(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
        auto* array = static_cast<Array*>(object);
        MetaClassDescription* const elementType = ElementType();
        const MetaOperation checksum =
            ContainerMeta::ElementOperation(elementType, eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum);
        bool allDone = true;
        for (T& element : *array)
            allDone &= checksum(&element, elementType, nullptr, record) == 1;
        return allDone ? 1 : 0;
    }

    static inline MetaMemberDescription sSizeMember{};
    static inline MetaMemberDescription sCapacityMember{};
    static inline MetaOperationDescription sOperations[3]{};

    static void Build(MetaClassDescription& description) {
        MarkValueTypeIfAllAre(description, {ElementType()});
        ContainerMeta::SetMember(sSizeMember, "mSize", uint32_t(offsetof(Array, mSize)), 0,
                                 GetMetaClassDescription<int32_t>());
        ContainerMeta::SetMember(sCapacityMember, "mCapacity", uint32_t(offsetof(Array, mCapacity)), 0,
                                 GetMetaClassDescription<int32_t>());
        description.AddMember(&sSizeMember);
        description.AddMember(&sCapacityMember);
        ContainerMeta::Install(description, sOperations[0], eMetaOpSerialize, &Serialize);
        ContainerMeta::Install(description, sOperations[1], eMetaOpSerializeFinish, &SerializeFinish);
        ContainerMeta::Install(description, sOperations[2], eMetaOpComputeChecksum, &ComputeChecksum);
    }
};

template <class T>
struct MetaClassBuilder<DArray<T>> {
    static void Build(MetaClassDescription& description) { DArrayMeta<T>::Build(description); }
};

extern template class DArray<int32_t>;
extern template class DArray<bool>;
extern template struct DArrayMeta<int32_t>;
extern template struct DArrayMeta<bool>;
