#pragma once

// The value type of vertex animation: one counted reference to a vertex
// array (K3VertexSampleDataBase), null meaning no vertices. Copies share the
// array; an operation that writes first makes the array its own
// (copy-on-write), so blending large arrays copies only where the data
// really changes.
//
// Two instances exist, positions and normals:
//     K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>
//     K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>
// They differ in their descriptions and in which mixer they make.

#include "GameEngine/animation/values/K3VertexSampleData.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/K3Allocator.h"

#include <cstdint>

class K3VertexBufferSampleBase {
public:
    K3VertexBufferSampleBase() = default;
    K3VertexBufferSampleBase(const K3VertexBufferSampleBase& other) : mpData(other.mpData) {
        if (mpData)
            mpData->AdjustRef(1);
    }
    K3VertexBufferSampleBase& operator=(const K3VertexBufferSampleBase& other) {
        Assign(other);
        return *this;
    }
    ~K3VertexBufferSampleBase() { Release(); }

    K3VertexSampleDataBase* GetData() const { return mpData; }
    bool HasData() const { return mpData != nullptr; }
    int32_t GetNumVerts() const { return mpData ? mpData->GetNumVerts() : 0; }
    // The array's reference count (0 without one).
    int32_t GetRefCount() const { return mpData ? mpData->GetRefCount() : 0; }

    // Attaches new empty heap data when there is none; returns the data
    // (null when no block could be had).
    K3VertexSampleDataBase* EnsureData();
    // Makes the data this sample's own: new empty data when there is none,
    // a heap copy when it is shared, else the data as it is.
    K3VertexSampleDataBase* MakeUnique();
    // The same, with new or copied data on the thread's scratch heap.
    K3VertexSampleDataBase* MakeUniqueScratch();
    // Attaches new empty data on the thread's scratch heap.
    K3VertexSampleDataBase* InitScratch();
    // Shares other's data.
    void Assign(const K3VertexBufferSampleBase& other);
    // Takes a copy of other's vertices into data of its own; false when
    // storage could not be had.
    bool CopyVertices(const K3VertexBufferSampleBase& other);
    // Drops the reference.
    void Release();
    void Swap(K3VertexBufferSampleBase& other) {
        K3VertexSampleDataBase* const data = mpData;
        mpData = other.mpData;
        other.mpData = data;
    }

    // The same data, or both without data, or both with equal vertices.
    bool operator==(const K3VertexBufferSampleBase& other) const;

protected:
    K3VertexSampleDataBase* MakeUniqueWith(IK3Allocator* allocator);

private:
    // Attaches fresh data of the allocator in place of the current one.
    K3VertexSampleDataBase* Attach(K3VertexSampleDataBase* data);

    K3VertexSampleDataBase* mpData = nullptr;
};

template <class Data, class Allocator>
class K3VertexBufferSample : public K3VertexBufferSampleBase {
public:
    // Meta operation 74 makes the data its own, then serialises the array
    // through its description; meta operation 7 makes the type's mixer. No
    // members.
    static void BuildMetaClassDescription(MetaClassDescription& description);
};

using K3PositionSample = K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;
using K3NormalSample = K3VertexBufferSample<K3NormalSampleData, K3HeapAllocator>;

extern template class K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;
extern template class K3VertexBufferSample<K3NormalSampleData, K3HeapAllocator>;

template <class Data, class Allocator>
struct TypeName<K3VertexBufferSample<Data, Allocator>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<Data, Allocator>("class K3VertexBufferSample");
        return name;
    }
};
ENGINE_CLASS_TYPE_NAME(K3HeapAllocator);

// The sample operations through which the value templates and the
// compressed vertex keys use the type.

// An additive result shares the sample in its additive part with
// contribution 0, any other in its value with contribution w.
template <class S>
void StoreVertexResult(ComputedValue<S>& result, bool bAdditive, const S& sample, float w) {
    if (bAdditive) {
        result.mAdditiveValue.Assign(sample);
        result.mContribution = 0.0f;
    } else {
        result.mValue.Assign(sample);
        result.mContribution = w;
    }
}

// result = a blended towards b by t: a shared when t is near 1 and a has no
// vertices (then b), else a copy of a's vertices of its own lerped to b's.
void LerpVertexSamples(K3VertexBufferSampleBase& result, const K3VertexBufferSampleBase& a,
                       K3VertexBufferSampleBase& b, float t);

// Vertex samples have no spline: the first control point.
template <class S>
S SplineVertexSamples(const S& p0, const S&, const S&, const S&, float) {
    return p0;
}
