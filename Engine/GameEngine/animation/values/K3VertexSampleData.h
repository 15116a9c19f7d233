#pragma once

// A counted array of vertices for vertex (morph) animation: mNumVerts
// elements of mVertSize bytes, three floats x, y, z each (12 bytes in every
// array the engine makes or reads). The record comes from the named pool
// "K3VertexSampleDataBase"; the storage comes from the allocator recorded
// in it and goes back there.
//
// The reference count changes atomically, so arrays can be shared across
// threads; everything else is done by the one thread that owns the array
// (copy-on-write samples make an array their own before they write).
//
// Element operations grow the array first when the other operand reaches
// further; a failed allocation leaves the array as it was and answers
// false.

#include "GameEngine/meta/MetaClassDescription.h"

#include <atomic>
#include <cstdint>

class IK3Allocator;

class K3VertexSampleDataBase {
public:
    static constexpr int32_t kVertexSize = 12;   // x, y, z

    // New empty data (reference count 0, no vertices), or null when no
    // block can be had. A null allocator means K3HeapAllocator.
    static K3VertexSampleDataBase* Create(IK3Allocator* allocator = nullptr);

    K3VertexSampleDataBase(const K3VertexSampleDataBase&) = delete;
    K3VertexSampleDataBase& operator=(const K3VertexSampleDataBase&) = delete;

    // Adds delta to the count; at 0 the storage and the record go back.
    void AdjustRef(int32_t delta);
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    int32_t GetNumVerts() const { return mNumVerts; }
    int32_t GetVertSize() const { return mVertSize; }
    IK3Allocator* GetAllocator() const { return mpAllocator; }
    float* GetFloats() { return static_cast<float*>(mpData); }
    const float* GetFloats() const { return static_cast<const float*>(mpData); }

    // Takes other's vertices into storage of the given allocator (null:
    // the heap); the old storage goes back. False when none can be had.
    bool CopyFrom(IK3Allocator* allocator, const K3VertexSampleDataBase& other);
    // n zeroed vertices of which the first min(n, old) are kept; false for
    // a negative n or when no storage can be had.
    bool Resize(int32_t n);
    // v[start + i] += (o[i] - v[start + i]) * t.
    bool Lerp(const K3VertexSampleDataBase& other, float t, int32_t start = 0);
    // v[start + i] += o[i] * t.
    bool AddScaled(const K3VertexSampleDataBase& other, float t, int32_t start = 0);
    bool Add(const K3VertexSampleDataBase& other, int32_t start = 0);
    bool Subtract(const K3VertexSampleDataBase& other);
    // Each vertex divided by its length; a squared length below 1e-20 stays.
    void Normalize();
    // Same counts, same vertex size and the same bytes.
    bool Equals(const K3VertexSampleDataBase& other) const;
    // Null past the count.
    void* GetVertex(int32_t i);
    // Copies one element's bytes in; false past the count.
    bool SetVertex(int32_t i, const void* bytes);
    // Gives the storage back: no vertices.
    void ReleaseArray();

    // Members "mNumVerts" and "mVertSize", then the vertex bytes. Reading
    // takes storage from the record's allocator and refuses a negative
    // count, a vertex size other than 12, and more bytes than the stream
    // holds.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static void BuildMetaClassDescription(MetaClassDescription& description);

private:
    explicit K3VertexSampleDataBase(IK3Allocator* allocator) : mpAllocator(allocator) {}
    ~K3VertexSampleDataBase() = default;

    // Grows to `count` vertices when shorter.
    bool GrowTo(int64_t count);
    template <class Op>
    bool ForEachFloat(const K3VertexSampleDataBase& other, int32_t start, Op op);

    IK3Allocator* mpAllocator;
    std::atomic<int32_t> mRefCount{0};
    int32_t mNumVerts = 0;
    int32_t mVertSize = kVertexSize;
    void* mpData = nullptr;
};

ENGINE_CLASS_TYPE_NAME(K3VertexSampleDataBase);

// Element kinds of the two vertex sample types.
struct K3PositionSampleData {};
struct K3NormalSampleData {};
ENGINE_CLASS_TYPE_NAME(K3PositionSampleData);
ENGINE_CLASS_TYPE_NAME(K3NormalSampleData);
