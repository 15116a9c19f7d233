/*
 * Stores a reference-counted array of vertices and does arithmetic on it as a flat run of floats.
 * The object itself lives in a pool or heap block, while its array comes from the allocator it
 * remembers, so the two are freed by different routes. The arithmetic goes through ForEachFloat,
 * which grows the array through GrowTo and Resize when the other operand reaches further. Reading
 * from a stream first empties the object, then checks the stored count and size before it
 * allocates.
 */
#include "GameEngine/animation/values/K3VertexSampleData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/K3Allocator.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

// The object is built in place in a pool block and has to fit.
static_assert(sizeof(K3VertexSampleDataBase) <= kK3VertexSampleDataBaseBlockSize);

namespace {

constexpr const char* kVertexDataPoolName = "K3VertexSampleDataBase";
constexpr int32_t kFloatsPerVertex = K3VertexSampleDataBase::kVertexSize / int32_t(sizeof(float));
// The largest array whose bytes the allocators can be asked for.
constexpr int64_t kMaxVerts = (int64_t(UINT32_MAX) - 64) / K3VertexSampleDataBase::kVertexSize;

// The lookup happens once and its result is kept, null included, so allocating and freeing a block
// are given the same pool.
BlockPool* VertexDataPool() {
    static BlockPool* const pool = BlockPool::FindByName(kVertexDataPoolName);
    return pool;
}

IK3Allocator* HeapIfNull(IK3Allocator* allocator) {
    return allocator ? allocator : K3HeapAllocator::Get();
}

} // namespace

K3VertexSampleDataBase* K3VertexSampleDataBase::Create(IK3Allocator* allocator) {
    void* const block =
        AllocPoolOrHeapBlock(VertexDataPool(), sizeof(K3VertexSampleDataBase), kVertexDataPoolName, eAnimation);
    return block ? new (block) K3VertexSampleDataBase(HeapIfNull(allocator)) : nullptr;
}

void K3VertexSampleDataBase::AdjustRef(int32_t delta) {
    // fetch_add returns the old count, so adding delta again gives the new one: 1 and -1 make 0
    // and the object goes. The acquire-release order makes other threads' writes before their own
    // release visible here.
    if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta != 0)
        return;
    ReleaseArray();
    // The object was made with placement new, so it is destroyed by hand and its block goes back
    // separately.
    this->~K3VertexSampleDataBase();
    FreePoolOrHeapBlock(VertexDataPool(), this);
}

bool K3VertexSampleDataBase::CopyFrom(IK3Allocator* allocator, const K3VertexSampleDataBase& other) {
    allocator = HeapIfNull(allocator);
    const uint32_t bytes = uint32_t(other.mNumVerts) * uint32_t(other.mVertSize);
    void* copy = nullptr;
    if (bytes > 0) {
        // The copy is made before the old array is released, so a failed allocation leaves this
        // object as it was.
        copy = allocator->Alloc(bytes);
        if (!copy)
            return false;
        std::memcpy(copy, other.mpData, bytes);
    }
    ReleaseArray();
    mpAllocator = allocator;
    mNumVerts = other.mNumVerts;
    mVertSize = other.mVertSize;
    mpData = copy;
    return true;
}

bool K3VertexSampleDataBase::Resize(int32_t n) {
    if (n == mNumVerts)
        return true;
    // The upper bound keeps the byte count below within 32 bits.
    if (n < 0 || n > kMaxVerts)
        return false;
    void* storage = nullptr;
    if (n > 0) {
        const uint32_t bytes = uint32_t(n) * uint32_t(mVertSize);
        storage = mpAllocator->Alloc(bytes);
        if (!storage)
            return false;
        // New vertices start as zeros, which the arithmetic relies on when it grows an array.
        // Going from 3 to 5 vertices keeps 3 and clears 2.
        std::memset(storage, 0, bytes);
        const int32_t kept = n < mNumVerts ? n : mNumVerts;
        if (kept > 0)
            std::memcpy(storage, mpData, size_t(kept) * size_t(mVertSize));
    }
    mpAllocator->Free(mpData);
    mpData = storage;
    mNumVerts = n;
    return true;
}

// Never shrinks. The count is 64 bits wide so that a start plus a vertex count cannot overflow
// before it is checked.
bool K3VertexSampleDataBase::GrowTo(int64_t count) {
    if (count <= mNumVerts)
        return true;
    return count <= kMaxVerts && Resize(int32_t(count));
}

template <class Op>
bool K3VertexSampleDataBase::ForEachFloat(const K3VertexSampleDataBase& other, int32_t start, Op op) {
    // Grows to cover the whole range: 2 vertices combined with 3 from start 1 become 4. Vertices
    // outside the range keep their values, and added ones enter op as zeros.
    if (start < 0 || !GrowTo(int64_t(start) + other.mNumVerts))
        return false;
    // Both pointers are taken after growing, since Resize replaces the array.
    float* const v = GetFloats() + size_t(start) * kFloatsPerVertex;
    const float* const o = other.GetFloats();
    const size_t count = size_t(other.mNumVerts) * kFloatsPerVertex;
    for (size_t i = 0; i < count; ++i)
        v[i] = op(v[i], o[i]);
    return true;
}

bool K3VertexSampleDataBase::Lerp(const K3VertexSampleDataBase& other, float t, int32_t start) {
    return ForEachFloat(other, start, [t](float v, float o) { return v + (o - v) * t; });
}

bool K3VertexSampleDataBase::AddScaled(const K3VertexSampleDataBase& other, float t, int32_t start) {
    return ForEachFloat(other, start, [t](float v, float o) { return v + o * t; });
}

bool K3VertexSampleDataBase::Add(const K3VertexSampleDataBase& other, int32_t start) {
    return ForEachFloat(other, start, [](float v, float o) { return v + o; });
}

bool K3VertexSampleDataBase::Subtract(const K3VertexSampleDataBase& other) {
    return ForEachFloat(other, 0, [](float v, float o) { return v - o; });
}

void K3VertexSampleDataBase::Normalize() {
    float* v = GetFloats();
    for (int32_t i = 0; i < mNumVerts; ++i, v += kFloatsPerVertex) {
        const float lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // Vectors shorter than about 1e-10 are left as they are, which avoids dividing by next to
        // nothing. A vector (3, 0, 4) has the squared length 25 and becomes (0.6, 0, 0.8).
        if (lengthSquared < 1e-20f)
            continue;
        const float length = std::sqrt(lengthSquared);
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

bool K3VertexSampleDataBase::Equals(const K3VertexSampleDataBase& other) const {
    if (mNumVerts != other.mNumVerts || mVertSize != other.mVertSize)
        return false;
    const size_t bytes = size_t(mNumVerts) * size_t(mVertSize);
    // Compares bytes and not numbers, so 0.0 and -0.0 differ. Empty arrays are settled before
    // memcmp could be given null pointers.
    return bytes == 0 || std::memcmp(mpData, other.mpData, bytes) == 0;
}

void* K3VertexSampleDataBase::GetVertex(int32_t i) {
    if (i < 0 || i >= mNumVerts)
        return nullptr;
    return static_cast<uint8_t*>(mpData) + size_t(i) * size_t(mVertSize);
}

bool K3VertexSampleDataBase::SetVertex(int32_t i, const void* bytes) {
    void* const vertex = GetVertex(i);
    if (!vertex)
        return false;
    // The source has to supply mVertSize bytes.
    std::memcpy(vertex, bytes, size_t(mVertSize));
    return true;
}

// The allocator and the vertex size stay, so the object can be filled again.
void K3VertexSampleDataBase::ReleaseArray() {
    mpAllocator->Free(mpData);
    mpData = nullptr;
    mNumVerts = 0;
}

int32_t K3VertexSampleDataBase::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                                        MetaMemberDescription* member, void* userData) {
    auto& data = *static_cast<K3VertexSampleDataBase*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    // Released before the members are read, because reading overwrites the count that belongs to
    // the old array.
    if (stream.IsReading())
        data.ReleaseArray();
    if (::MetaOperation_Serialize(object, description, member, userData) != eMetaOp_Succeed || stream.HasError()) {
        // A failed pass may have changed the count or size, so both return to the empty state.
        data.ReleaseArray();
        data.mVertSize = kVertexSize;
        return eMetaOp_Fail;
    }
    if (stream.IsWriting()) {
        if (data.mNumVerts > 0)
            stream.serialize_bytes(data.mpData, uint32_t(data.mNumVerts) * uint32_t(data.mVertSize));
        return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }
    if (!stream.IsReading())
        return eMetaOp_Succeed;
    // The members set the count and size alone; the vertices are not there yet.
    const int32_t count = data.mNumVerts;
    // The stored numbers move to locals and the members go back to empty. Every refusal below then
    // leaves a consistent object, and Resize sees a real change; with the count still in place it
    // would return at once without allocating.
    const int32_t vertSize = data.mVertSize;
    data.mNumVerts = 0;
    data.mVertSize = kVertexSize;
    if (count < 0)
        return stream.RefuseRead("vertex samples", "count %d is negative", count);
    if (vertSize != kVertexSize)
        return stream.RefuseRead("vertex samples", "vertex size %d is not %d", vertSize, kVertexSize);
    // Checked before allocating, so a count larger than the remaining data costs no memory.
    // Negative counts are already gone, as the cast would turn them into huge ones.
    if (!stream.RecordsFit(uint64_t(count), uint64_t(kVertexSize)) || count > kMaxVerts)
        return stream.RefuseRead("vertex samples", "%d vertices do not fit what is left", count);
    if (count == 0)
        return eMetaOp_Succeed;
    if (!data.Resize(count))
        return stream.RefuseRead("vertex samples", "no memory for %d vertices", count);
    stream.serialize_bytes(data.mpData, uint32_t(count) * uint32_t(kVertexSize));
    if (stream.HasError()) {
        // A partly read array is dropped, so a failed read leaves no vertices behind.
        data.ReleaseArray();
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// Only the count and size are described as members; the vertices follow them as raw bytes, handled
// by the serialise operation installed here.
void K3VertexSampleDataBase::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    static MetaOperationDescription serialize{};
    MetaClassDescription* const i32 = GetMetaClassDescription<int32_t>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mNumVerts", uint32_t(offsetof(K3VertexSampleDataBase, mNumVerts)), 0, i32},
        {"mVertSize", uint32_t(offsetof(K3VertexSampleDataBase, mVertSize)), 0, i32},
    };
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &K3VertexSampleDataBase::MetaOperation_Serialize);
}
