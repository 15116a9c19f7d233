/*
 * Gives a fixed-length inline array its type name, element access and meta operations.
 * MetaClassBuilder passes a description to SArrayMeta::Build, which installs the serialise and
 * finish operations. Both receive the array as an untyped pointer, cast it back to the exact
 * SArray type and work on its elements with the description of T.
 */
#pragma once

// A fixed array of exactly N elements stored inline: the serialisable form
// of a fixed-length array member. Described, with no members; its stored
// form is the N elements back to back, with no count.

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdint>

template <class T, int N>
class SArray {
    // C++ has no zero-length arrays, so N = 0 is refused at compile time.
    static_assert(N > 0);

public:
    static constexpr int kSize = N;

    // The index is not checked: the caller keeps it within 0 to N - 1.
    T& operator[](int index) { return mData[index]; }
    const T& operator[](int index) const { return mData[index]; }
    T* begin() { return mData; }
    T* end() { return mData + N; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + N; }

    // The empty braces value-initialise the elements, so a new array of int32_t or float holds
    // zeros.
    T mData[N] = {};
};

namespace SArrayDetail {
// "class SArray<element,N>", interned.
const char* ComposeTypeName(const char* element, int count);
} // namespace SArrayDetail

template <class T, int N>
struct TypeName<SArray<T, N>> {
    static const char* Get() {
        // Composed on the first call only; later calls for the same T and N return the same
        // pointer.
        static const char* const name = SArrayDetail::ComposeTypeName(TypeName<T>::Get(), N);
        return name;
    }
};

template <class T, int N>
struct SArrayMeta {
    using Array = SArray<T, N>;

    static MetaClassDescription* ElementType() { return ContainerElementDescription<T>::Get(); }

    // Every element as an anonymous object inside one array-shaped object;
    // stops at the first element that fails and gives its result.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* array = static_cast<Array*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        MetaClassDescription* const elementType = ElementType();
        const MetaOperation serialize =
            ContainerMeta::ElementOperation(elementType, eMetaOpSerialize, &MetaOperation_Serialize);
        stream->BeginObject("SArray", 0);
        stream->SetObjectAsArrayType();
        int32_t result = 1;
        // With no count stored, reader and writer must agree on N, or the data after the array is
        // read from the wrong place.
        for (T& element : *array) {
            void* const token = stream->BeginAnonObject(&element);
            result = serialize(&element, elementType, nullptr, stream);
            // Closed before the result is looked at, so a failing element still leaves its object
            // balanced.
            stream->EndAnonObject(token);
            // An element can report 1 although the stream is in error; that becomes 0 and ends the
            // loop. With N = 3 and an error at the second element, the third is not visited and 0
            // is returned.
            if (result == 1 && stream->HasError())
                result = 0;
            if (result != 1)
                break;
        }
        stream->EndObject("SArray");
        return result;
    }

    static int32_t SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        return ContainerMeta::FinishElements(*static_cast<Array*>(object), ElementType(), stream);
    }

    // Each T and N pair has its own two slots, one per operation installed by Build.
    static inline MetaOperationDescription sOperations[2]{};

    static void Build(MetaClassDescription& description) {
        MarkValueTypeIfAllAre(description, {ElementType()});
        ContainerMeta::Install(description, sOperations[0], eMetaOpSerialize, &Serialize);
        ContainerMeta::Install(description, sOperations[1], eMetaOpSerializeFinish, &SerializeFinish);
    }
};

template <class T, int N>
struct MetaClassBuilder<SArray<T, N>> {
    static void Build(MetaClassDescription& description) { SArrayMeta<T, N>::Build(description); }
};

// These stop other files from instantiating the same code; a line added here needs its match in
// SArray.cpp, or linking fails.
extern template struct SArrayMeta<int32_t, 3>;
extern template struct SArrayMeta<int32_t, 4>;
extern template struct SArrayMeta<uint32_t, 3>;
extern template struct SArrayMeta<float, 3>;
extern template struct SArrayMeta<float, 9>;
