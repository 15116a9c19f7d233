#pragma once

// The engine's growable array: elements contiguous in one engine-heap block,
// editable through ContainerInterface.
//
// Growth never loses elements: when a larger block cannot be had (the heap
// is out of memory, or the count or byte size would not fit 32 bits) the
// array stays as it was and the operation reports the failure (false or
// null). Indices from the container interface are checked; engine code
// indexing with operator[] keeps within 0..mSize-1.

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace DCArrayDetail {

// Largest element count whose block the engine heap could serve.
constexpr int32_t MaxCapacity(size_t elementSize) {
    const uint64_t byBytes = UINT32_MAX / elementSize;
    return byBytes < uint64_t(INT32_MAX) ? int32_t(byBytes) : INT32_MAX;
}

// Null when the heap has no block.
void* AllocStorage(uint32_t bytes, uint32_t alignment);
// The block resized, in place or moved with its bytes; null, leaving the
// block as it was, when the heap has no room.
void* ReallocStorage(void* block, uint32_t bytes);
void FreeStorage(void* block);

} // namespace DCArrayDetail

template <class T>
class DCArray : public ContainerInterface {
public:
    static constexpr int32_t kAddElementGrowth = 4;
    static constexpr int32_t kPushBackGrowth = 10;
    static constexpr int32_t kMaxCapacity = DCArrayDetail::MaxCapacity(sizeof(T));

    DCArray() = default;
    // A copy has the source's elements and none of its callbacks. When the
    // copy cannot get storage it is empty.
    DCArray(const DCArray& other) : ContainerInterface() { Assign(other); }
    DCArray& operator=(const DCArray& other) {
        Assign(other);
        return *this;
    }
    // A move takes the source's block and leaves it empty; callbacks stay
    // where they are.
    DCArray(DCArray&& other) noexcept : ContainerInterface() { SwapStorage(other); }
    DCArray& operator=(DCArray&& other) noexcept {
        if (this != &other) {
            DCArray taken(std::move(other));
            SwapStorage(taken);
        }
        return *this;
    }
    ~DCArray() override {
        DestroyRange(0, mSize);
        DCArrayDetail::FreeStorage(mpStorage);
    }

    // Copy assignment. False, leaving the array unchanged, when no block of
    // the source's capacity can be had.
    bool Assign(const DCArray& source);
    // Changes the capacity by delta, dropping elements past a smaller
    // capacity. False, leaving the array unchanged, when the new capacity
    // would be negative or too large or the heap has no block.
    bool Resize(int32_t delta);
    // Destroys the elements from start on.
    void Truncate(int32_t start);
    // Appends a default element (growing by max(capacity, 4)); null when the
    // array cannot grow.
    T* AddElement();
    // Appends a copy of value (growing by max(capacity, 10)); null when the
    // array cannot grow. The value may be an element of this array.
    // The array's own fields are not reached through the value or the
    // storage (restrict), so a loop of appends keeps them in registers.
    T* PushBack(const T& value) __restrict {
        const int32_t size = mSize;
        if (size < mCapacity) {
            T* const slot = ::new (static_cast<void*>(mpStorage + size)) T(value);
            mSize = size + 1;
            return slot;
        }
        // The slow path needs an unrestricted object (clang is strict here).
        DCArray* const self = const_cast<DCArray*>(this);
        return self->PushBackGrowing(value);
    }

    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }
    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    T* GetData() { return mpStorage; }
    const T* GetData() const { return mpStorage; }
    T* begin() { return mpStorage; }
    T* end() { return mpStorage + mSize; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }

    // ---- ContainerInterface ----------------------------------------------
    MetaClassDescription* GetElementClassDescription() const override;
    int32_t GetNumElements() const override { return mSize; }
    String GetElementName(int32_t index) const override { return FormatIndexName(index); }
    void* GetElement(int32_t index) override { return IsIndex(index) ? mpStorage + index : nullptr; }
    // Makes the count `count`: new elements are default-constructed, surplus
    // ones destroyed. False, changing nothing, for a negative count or when
    // the storage cannot grow.
    bool DoSetNumElements(int32_t count) override;
    // Destroys every element; the storage stays for reuse.
    void DoClearElements() override { Truncate(0); }
    // An index past the last element removes the last; a negative one nothing.
    void DoRemoveElement(int32_t index) override;
    // Index 0..mSize; anything else, or an array that cannot grow, changes nothing.
    void DoInsertElement(int32_t index, const void* pKey, const void* pValue,
                         MetaClassDescription* pValueDescription) override;
    // Index 0..mSize-1; anything else changes nothing.
    void DoSetElement(int32_t index, const void* pKey, const void* pValue,
                      MetaClassDescription* pValueDescription) override;

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;

private:
    void SwapStorage(DCArray& other) noexcept {
        std::swap(mSize, other.mSize);
        std::swap(mCapacity, other.mCapacity);
        std::swap(mpStorage, other.mpStorage);
    }

    static constexpr bool kPlain = std::is_trivially_copyable_v<T>;

    bool IsIndex(int32_t index) const { return index >= 0 && index < mSize; }
    // The growth step of an append: max(capacity, minimum), or what is left
    // below the largest capacity.
    int32_t GrowthStep(int32_t minimum) const {
        const int32_t step = mCapacity > minimum ? mCapacity : minimum;
        return step <= kMaxCapacity - mCapacity ? step : kMaxCapacity - mCapacity;
    }
    bool Grow(int32_t minimum) {
        const int32_t step = GrowthStep(minimum);
        return step > 0 && Resize(step);
    }
    T* PushBackGrowing(const T& value);
    void DestroyRange(int32_t first, int32_t last) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int32_t i = first; i < last; ++i)
                mpStorage[i].~T();
        }
    }
    // Moves count elements into raw slots and destroys the sources.
    static void Relocate(T* destination, T* source, int32_t count) {
        if (count <= 0)
            return;
        if constexpr (kPlain) {
            std::memcpy(static_cast<void*>(destination), source, size_t(count) * sizeof(T));
        } else {
            for (int32_t i = 0; i < count; ++i) {
                ::new (static_cast<void*>(destination + i)) T(std::move_if_noexcept(source[i]));
                source[i].~T();
            }
        }
    }
    static T* AllocateSlots(int32_t count) {
        if (count <= 0 || count > kMaxCapacity)
            return nullptr;
        return static_cast<T*>(DCArrayDetail::AllocStorage(uint32_t(count) * uint32_t(sizeof(T)), alignof(T)));
    }
};

template <class T>
bool DCArray<T>::Resize(int32_t delta) {
    if (delta == 0)
        return true;
    const int64_t wanted = int64_t(mCapacity) + delta;
    if (wanted < 0 || wanted > kMaxCapacity)
        return false;
    const int32_t capacity = int32_t(wanted);
    if constexpr (kPlain) {
        // Plain elements move with their bytes: the heap may grow the block in place.
        if (mpStorage && capacity > 0) {
            void* const resized = DCArrayDetail::ReallocStorage(mpStorage, uint32_t(capacity) * uint32_t(sizeof(T)));
            if (!resized)
                return false;
            mpStorage = static_cast<T*>(resized);
            mSize = mSize < capacity ? mSize : capacity;
            mCapacity = capacity;
            return true;
        }
    }
    T* block = nullptr;
    if (capacity > 0) {
        block = AllocateSlots(capacity);
        if (!block)
            return false;
    }
    const int32_t kept = mSize < capacity ? mSize : capacity;
    DestroyRange(kept, mSize);
    Relocate(block, mpStorage, kept);
    DCArrayDetail::FreeStorage(mpStorage);
    mpStorage = block;
    mSize = kept;
    mCapacity = capacity;
    return true;
}

template <class T>
bool DCArray<T>::Assign(const DCArray& source) {
    if (&source == this)
        return true;
    T* block = nullptr;
    if (mCapacity < source.mCapacity) {
        block = AllocateSlots(source.mCapacity);
        if (!block)
            return false;
    }
    DestroyRange(0, mSize);
    mSize = 0;
    if (block) {
        DCArrayDetail::FreeStorage(mpStorage);
        mpStorage = block;
        mCapacity = source.mCapacity;
    }
    if constexpr (kPlain) {
        if (source.mSize > 0)
            std::memcpy(static_cast<void*>(mpStorage), source.mpStorage, size_t(source.mSize) * sizeof(T));
        mSize = source.mSize;
    } else {
        for (; mSize < source.mSize; ++mSize)
            ::new (static_cast<void*>(mpStorage + mSize)) T(source.mpStorage[mSize]);
    }
    return true;
}

template <class T>
void DCArray<T>::Truncate(int32_t start) {
    if (start < 0)
        start = 0;
    if (start >= mSize)
        return;
    DestroyRange(start, mSize);
    mSize = start;
}

template <class T>
T* DCArray<T>::AddElement() {
    if (mSize == mCapacity && !Grow(kAddElementGrowth))
        return nullptr;
    T* slot = ::new (static_cast<void*>(mpStorage + mSize)) T();
    ++mSize;
    return slot;
}

template <class T>
T* DCArray<T>::PushBackGrowing(const T& value) {
    // The value may live in the block that growing frees.
    if constexpr (kPlain) {
        const T copy = value;
        if (!Grow(kPushBackGrowth))
            return nullptr;
        T* const slot = ::new (static_cast<void*>(mpStorage + mSize)) T(copy);
        ++mSize;
        return slot;
    }
    const int32_t step = GrowthStep(kPushBackGrowth);
    if (step <= 0)
        return nullptr;
    T* block = AllocateSlots(mCapacity + step);
    if (!block)
        return nullptr;
    T* slot = ::new (static_cast<void*>(block + mSize)) T(value);
    Relocate(block, mpStorage, mSize);
    DCArrayDetail::FreeStorage(mpStorage);
    mpStorage = block;
    mCapacity += step;
    ++mSize;
    return slot;
}

template <class T>
bool DCArray<T>::DoSetNumElements(int32_t count) {
    if (count < 0)
        return false;
    if (count > mCapacity && !Resize(count - mCapacity))
        return false;
    for (; mSize < count; ++mSize)
        ::new (static_cast<void*>(mpStorage + mSize)) T();
    Truncate(count);
    return true;
}

template <class T>
void DCArray<T>::DoRemoveElement(int32_t index) {
    if (mSize == 0 || index < 0)
        return;
    if (index > mSize - 1)
        index = mSize - 1;
    for (int32_t i = index; i < mSize - 1; ++i)
        mpStorage[i] = std::move(mpStorage[i + 1]);
    --mSize;
    DestroyRange(mSize, mSize + 1);
}

template <class T>
void DCArray<T>::DoInsertElement(int32_t index, const void*, const void* pValue, MetaClassDescription*) {
    if (index < 0 || index > mSize)
        return;
    // Copied first: the value may be an element of this array.
    T value = pValue ? T(*static_cast<const T*>(pValue)) : ContainerElementDefault<T>::Make();
    if (mSize == mCapacity && !Grow(kAddElementGrowth))
        return;
    if (index == mSize) {
        ::new (static_cast<void*>(mpStorage + mSize)) T(std::move(value));
        ++mSize;
        return;
    }
    ::new (static_cast<void*>(mpStorage + mSize)) T(std::move(mpStorage[mSize - 1]));
    ++mSize;
    for (int32_t i = mSize - 2; i > index; --i)
        mpStorage[i] = std::move(mpStorage[i - 1]);
    mpStorage[index] = std::move(value);
}

template <class T>
void DCArray<T>::DoSetElement(int32_t index, const void*, const void* pValue, MetaClassDescription*) {
    if (!IsIndex(index))
        return;
    if (pValue)
        mpStorage[index] = *static_cast<const T*>(pValue);
    else
        mpStorage[index] = ContainerElementDefault<T>::Make();
}

template <class T>
MetaClassDescription* DCArray<T>::GetElementClassDescription() const {
    return ContainerElementDescription<T>::Get();
}

// ---- Type description and meta operations -----------------------------------

template <class T>
struct TypeName<DCArray<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class DCArray");
        return name;
    }
};

template <class T>
struct DCArrayMeta {
    using Array = DCArray<T>;

    static MetaClassDescription* ElementType() { return ContainerElementDescription<T>::Get(); }

    // Writes the count and the elements, stopping at the first element that
    // fails. Reading appends to what the array holds; a count the array
    // could never hold fails the read before anything is allocated, and
    // reading stops at the first element that fails or leaves the stream in
    // error (the elements read so far stay).
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* array = static_cast<Array*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        int32_t count = array->mSize;
        stream->serialize_int(&count);
        stream->BeginObject("DCArray", 0);
        stream->SetObjectAsArrayType();
        int32_t result = 1;
        if (count >= 1) {
            MetaClassDescription* const elementType = ElementType();
            const MetaOperation serialize =
                ContainerMeta::ElementOperation(elementType, eMetaOpSerialize, &MetaOperation_Serialize);
            if (stream->IsWriting()) {
                for (int32_t i = 0; i < count; ++i) {
                    void* const token = stream->BeginAnonObject(&array->mpStorage[i]);
                    result = serialize(&array->mpStorage[i], elementType, nullptr, stream);
                    stream->EndAnonObject(token);
                    if (result != 1)
                        break;
                }
            } else {
                result = Read(array, count, elementType, serialize, stream);
            }
        }
        stream->EndObject("DCArray");
        return result;
    }

    static int32_t Read(Array* array, int32_t count, MetaClassDescription* elementType, MetaOperation serialize,
                        MetaStream* stream) {
        if (stream->HasError())
            return 0;
        if (count > Array::kMaxCapacity - array->mCapacity || !stream->CountFits(uint64_t(count))) {
            stream->SetError();
            return 0;
        }
        // Room for the stored count, but never more elements than there are
        // bytes left, nor more than one step: a damaged count must not
        // reserve gigabytes (a compressed section's size is only a claim).
        // The array grows as it reads past that.
        constexpr int32_t kMaxReserveStep = 1 << 20;
        int32_t reserve = count < kMaxReserveStep ? count : kMaxReserveStep;
        const uint64_t size = stream->GetSize();
        const uint64_t position = stream->GetPos();
        const uint64_t left = size > position ? size - position : 0;
        if (uint64_t(reserve) > left)
            reserve = int32_t(left);
        if (!array->Resize(reserve))
            return 3;
        int32_t i = 0;
        if constexpr (RawStoredRecord<T>::kBytes > 0) {
            if (!ReadRawRecords(array, count, elementType, serialize, stream, i))
                return 3;
        }
        for (; i < count; ++i) {
            void* const token = stream->BeginAnonObject(nullptr);
            T* const element = array->AddElement();
            if (!element) {
                stream->EndAnonObject(token);
                return 3;
            }
            int32_t result = serialize(element, elementType, nullptr, stream);
            stream->EndAnonObject(token);
            if (result == 1 && stream->HasError())
                result = 0;
            if (result != 1)
                return result;
        }
        return 1;
    }

    // Records stored as raw primitives come in a chunk per read. Stops at the
    // first record in another form, and before a chunk the stream cannot
    // give whole: `done` records are read, the rest is the serializer's. False
    // when the array cannot grow.
    static bool ReadRawRecords(Array* array, int32_t count, MetaClassDescription* elementType, MetaOperation serialize,
                               MetaStream* stream, int32_t& done) {
        using Record = RawStoredRecord<T>;
        if constexpr (Record::kBytes == 0) {
            return true;
        } else {
            if (!stream->StoresRawPrimitives() || !Record::Applies(stream, elementType, serialize))
                return true;
            constexpr uint32_t kChunk = Record::kBytes >= 4096 ? 1 : 4096 / Record::kBytes;
            uint8_t bytes[kChunk * Record::kBytes];
            while (done < count) {
                const uint32_t records = uint32_t(count - done) < kChunk ? uint32_t(count - done) : kChunk;
                const uint64_t at = stream->GetPos();
                if (stream->ReadData(bytes, records * Record::kBytes) != records * Record::kBytes) {
                    stream->SetPos(at);
                    return true;
                }
                for (uint32_t r = 0; r < records; ++r) {
                    T record{};
                    if (!Record::Decode(bytes + r * Record::kBytes, record)) {
                        stream->SetPos(at + uint64_t(r) * Record::kBytes);
                        return true;
                    }
                    T* const element = array->AddElement();
                    if (!element)
                        return false;
                    *element = record;
                    ++done;
                }
            }
            return true;
        }
    }

    static int32_t SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        return ContainerMeta::FinishElements(*static_cast<Array*>(object), ElementType(), stream);
    }

    // Each element's checksum, then 1 added to the running CRC.
    static int32_t ComputeChecksum(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* array = static_cast<Array*>(object);
        auto* record = static_cast<MetaComputeChecksumRecord*>(userData);
        MetaClassDescription* const elementType = ElementType();
        const MetaOperation checksum =
            ContainerMeta::ElementOperation(elementType, eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum);
        bool allDone = true;
        for (int32_t i = 0; i < array->mSize; ++i) {
            allDone &= checksum(&array->mpStorage[i], elementType, nullptr, record) == 1;
            record->mCrc += 1;
        }
        return allDone ? 1 : 0;
    }

    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* array = static_cast<Array*>(object);
        auto* record = static_cast<MetaEquivalenceRecord*>(userData);
        const auto* other = static_cast<const Array*>(record->mpOther);
        record->mbEqual = other && other->mSize == array->mSize &&
                          ContainerMeta::ElementsEquivalent(*array, *other, ElementType());
        return 1;
    }

    static int32_t FromString(void* object, MetaClassDescription*, MetaMemberDescription* member, void* source) {
        return ContainerInterface::SetFromDelimitedText(static_cast<Array*>(object),
                                                        GetMetaClassDescription<ContainerInterface>(), member,
                                                        *static_cast<const String*>(source));
    }

    // Arrays have no text form: the output stays as it was.
    static int32_t ToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return 1; }

    static int32_t FloatPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* value) {
        auto* array = static_cast<Array*>(object);
        MetaClassDescription* const elementType = ElementType();
        const MetaOperation pass = ContainerMeta::ElementOperation(elementType, eMetaOpFloatPass, &MetaOperationNotHandled);
        for (int32_t i = 0; i < array->mSize; ++i)
            pass(&array->mpStorage[i], elementType, nullptr, value);
        return 1;
    }

    static inline MetaMemberDescription sBaseMember{};
    static inline MetaMemberDescription sSizeMember{};
    static inline MetaMemberDescription sCapacityMember{};
    static inline MetaOperationDescription sOperations[7]{};

    static void Build(MetaClassDescription& description) {
        description.mFlags |= MetaFlag_Container;
        MarkValueTypeIfAllAre(description, {ElementType()});
        const Array probe;
        ContainerMeta::SetMember(sBaseMember, "Baseclass_ContainerInterface",
                                 ContainerMeta::OffsetWithin(&probe, static_cast<const ContainerInterface*>(&probe)),
                                 MemberFlag_BaseClass, GetMetaClassDescription<ContainerInterface>());
        ContainerMeta::SetMember(sSizeMember, "mSize", ContainerMeta::OffsetWithin(&probe, &probe.mSize), 0,
                                 GetMetaClassDescription<int32_t>());
        ContainerMeta::SetMember(sCapacityMember, "mCapacity", ContainerMeta::OffsetWithin(&probe, &probe.mCapacity),
                                 0, GetMetaClassDescription<int32_t>());
        description.AddMember(&sBaseMember);
        description.AddMember(&sSizeMember);
        description.AddMember(&sCapacityMember);
        ContainerMeta::Install(description, sOperations[0], eMetaOpSerialize, &Serialize);
        ContainerMeta::Install(description, sOperations[1], eMetaOpSerializeFinish, &SerializeFinish);
        ContainerMeta::Install(description, sOperations[2], eMetaOpComputeChecksum, &ComputeChecksum);
        ContainerMeta::Install(description, sOperations[3], eMetaOpEquivalence, &Equivalence);
        ContainerMeta::Install(description, sOperations[4], eMetaOpFromString, &FromString);
        ContainerMeta::Install(description, sOperations[5], eMetaOpToString, &ToString);
        ContainerMeta::Install(description, sOperations[6], eMetaOpFloatPass, &FloatPass);
    }
};

template <class T>
struct MetaClassBuilder<DCArray<T>> {
    static void Build(MetaClassDescription& description) { DCArrayMeta<T>::Build(description); }
};
