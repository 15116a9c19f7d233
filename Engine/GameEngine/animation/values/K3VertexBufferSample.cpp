/*
 * Manages the counted reference to a vertex array and separates shared arrays before they are
 * written. Attach and Release do the counting, and the functions that change vertices go through
 * MakeUniqueWith first. Pointers obtained earlier from a sample may therefore no longer be its
 * data after such a call. Blending and serialising are built on the same steps.
 */
#include "GameEngine/animation/values/K3VertexBufferSample.h"

#include "GameEngine/animation/values/VertexAnimationMixer.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstring>

// The new reference is taken before the old one is dropped; the other way round, attaching the
// data already held could free it. Null just releases the current data.
K3VertexSampleDataBase* K3VertexBufferSampleBase::Attach(K3VertexSampleDataBase* data) {
    if (data)
        data->AdjustRef(1);
    Release();
    mpData = data;
    return data;
}

K3VertexSampleDataBase* K3VertexBufferSampleBase::EnsureData() {
    return mpData ? mpData : Attach(K3VertexSampleDataBase::Create(K3HeapAllocator::Get()));
}

K3VertexSampleDataBase* K3VertexBufferSampleBase::MakeUniqueWith(IK3Allocator* allocator) {
    if (!mpData)
        return Attach(K3VertexSampleDataBase::Create(allocator));
    // A single reference means nobody else sees the array. It is returned as it is, even if it
    // belongs to a different allocator than the one asked for.
    if (mpData->GetRefCount() < 2)
        return mpData;
    K3VertexSampleDataBase* const copy = K3VertexSampleDataBase::Create(allocator);
    if (!copy)
        return nullptr;
    if (!copy->CopyFrom(allocator, *mpData)) {
        // Nobody owns the copy yet, so one reference up and down again frees it. The sample keeps
        // its shared data.
        copy->AdjustRef(1);
        copy->AdjustRef(-1);
        return nullptr;
    }
    return Attach(copy);
}

K3VertexSampleDataBase* K3VertexBufferSampleBase::MakeUnique() {
    return MakeUniqueWith(K3HeapAllocator::Get());
}

K3VertexSampleDataBase* K3VertexBufferSampleBase::MakeUniqueScratch() {
    return MakeUniqueWith(K3FastTempAllocator::Get());
}

K3VertexSampleDataBase* K3VertexBufferSampleBase::InitScratch() {
    return Attach(K3VertexSampleDataBase::Create(K3FastTempAllocator::Get()));
}

void K3VertexBufferSampleBase::Assign(const K3VertexBufferSampleBase& other) {
    if (other.mpData != mpData)
        Attach(other.mpData);
}

bool K3VertexBufferSampleBase::CopyVertices(const K3VertexBufferSampleBase& other) {
    // Holds only when a sample with unshared data is copied onto itself.
    if (other.mpData == mpData && mpData && mpData->GetRefCount() < 2)
        return true;
    K3VertexSampleDataBase* const data = MakeUnique();
    if (!data)
        return false;
    if (!other.mpData)
        return data->Resize(0);
    const K3VertexSampleDataBase& source = *other.mpData;
    if (!data->Resize(source.GetNumVerts()))
        return false;
    if (source.GetNumVerts() > 0)
        std::memcpy(data->GetFloats(), source.GetFloats(), size_t(source.GetNumVerts()) * size_t(source.GetVertSize()));
    return true;
}

void K3VertexBufferSampleBase::Release() {
    K3VertexSampleDataBase* const data = mpData;
    mpData = nullptr;
    if (data)
        data->AdjustRef(-1);
}

bool K3VertexBufferSampleBase::operator==(const K3VertexBufferSampleBase& other) const {
    if (mpData == other.mpData)
        return true;
    if (!mpData || !other.mpData)
        return false;
    return mpData->Equals(*other.mpData);
}

void LerpVertexSamples(K3VertexBufferSampleBase& result, const K3VertexBufferSampleBase& a,
                       K3VertexBufferSampleBase& b, float t) {
    // Sharing a first and separating afterwards leaves a's own vertices untouched. If a has none,
    // the blend starts from zeros: b's 4.0 at t = 0.5 gives 2.0.
    result.Assign(a);
    if (t > 0.999999f && !result.HasData()) {
        result.Assign(b);
        return;
    }
    // May attach empty data to b, which is why b is not const. An empty target changes no
    // vertices.
    K3VertexSampleDataBase* const target = b.EnsureData();
    K3VertexSampleDataBase* const own = result.MakeUnique();
    if (target && own)
        own->Lerp(*target, t, 0);
}

namespace {

// The meta-operation answer for memory that could not be had.
constexpr int32_t kMetaOpOutOfMemory = 3;

int32_t SerializeSample(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& sample = *static_cast<K3VertexBufferSampleBase*>(object);
    // Separating first keeps a read from overwriting vertices that other samples share, and
    // provides an object to read into when there was none.
    K3VertexSampleDataBase* const data = sample.MakeUnique();
    if (!data)
        return kMetaOpOutOfMemory;
    return PerformMetaOperation(data, GetMetaClassDescription<K3VertexSampleDataBase>(), nullptr, eMetaOpSerialize,
                                &::MetaOperation_Serialize, userData);
}

} // namespace

template <class Data, class Allocator>
void K3VertexBufferSample<Data, Allocator>::BuildMetaClassDescription(MetaClassDescription& description) {
    // Each instantiation has its own pair of statics, so positions and normals do not share
    // operation records.
    static MetaOperationDescription serialize{};
    static MetaOperationDescription createMixer{};
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &SerializeSample);
    ContainerMeta::Install(description, createMixer, eMetaOpCreateAnimationMixer,
                           &MetaOperation_CreateVertexMixer<K3VertexBufferSample>);
}

// These match the extern declarations in the header and have to stay where the member template is
// defined.
template class K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;
template class K3VertexBufferSample<K3NormalSampleData, K3HeapAllocator>;
