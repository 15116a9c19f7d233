// The "d3dmesh" stream. After the mesh's name, version and tool properties:
// the internal resources (from version 22), a uint32 that announces one
// legacy block to skip, and the mesh data in a block: its listed members,
// the texture-coordinate transforms that are not identity, the CPU skinning
// data under its flag and the vertex states.
//
// Versions 19 to 25 are read; writing gives 25. A transform position beyond
// the four slots fails the read; skinning data that fails its load check is
// dropped with its flag, and the rest of the mesh still loads. Internal
// resources of types this program does not know or cannot make are skipped
// block by block.

#include "GameEngine/render/resources/D3DMesh.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/CacheUnloadRing.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace {

// Names the kind of resource in the reports and refusals below.
constexpr const char* kMeshWhat = "mesh";
// The result of a read whose allocation failed.
constexpr int32_t kOutOfMemory = 3;
// Internal resources may be meshes with internal resources of their own; a
// file nesting them deeper than this is refused before the stack runs out.
constexpr int32_t kMaxMeshNesting = 8;
// One count per thread, so that meshes read at the same time on different threads do not add to
// each other's depth.
thread_local int32_t tMeshReadDepth = 0;

// Counts the meshes being read on this thread while it lives.
class MeshReadScope {
public:
    // D3DMesh::Serialize makes one scope per mesh and handles the internal resources inside it, so
    // the count is the current nesting. The destructor takes the step back on each early return as
    // well. A write raises the count too, but only a read compares it with the limit.
    MeshReadScope() { ++tMeshReadDepth; }
    ~MeshReadScope() { --tMeshReadDepth; }
    // A copy would lower the count a second time for a single raise.
    MeshReadScope(const MeshReadScope&) = delete;
    MeshReadScope& operator=(const MeshReadScope&) = delete;
};

// Goes through the type's description, so that an installed operation such as
// K3MeshData::Serialize takes part; MetaOperation_Serialize is handed over as the default. The
// nested parts of the mesh stream are read and written this way.
int32_t SerializeDescribed(void* object, MetaClassDescription* description, MetaStream& stream) {
    return PerformMetaOperation(object, description, nullptr, eMetaOpSerialize, MetaOperation_Serialize, &stream);
}

// The counterpart of SerializeDescribed for the finish pass, which D3DMesh::SerializeFinish runs
// on the internal resources and then on the mesh data.
int32_t FinishDescribed(void* object, MetaClassDescription* description, void* stream) {
    return PerformMetaOperation(object, description, nullptr, eMetaOpSerializeFinish, MetaOperation_SerializeFinish,
                                stream);
}

// Stored sparsely: a count, then a position and a transform for each slot that is not identity.
// With only slot 2 scaled, the stream holds 1, then 2, then that transform. The count precedes the
// entries and so needs a pass of its own; both passes must use the same test, or a reader would
// fall out of step.
int32_t WriteTexCoordTransforms(MetaStream& stream, K3MeshData& data) {
    uint32_t count = 0;
    for (const K3MeshTexCoordTransform& transform : data.mTexCoordTransforms)
        count += transform.IsIdentity() ? 0 : 1;
    stream.serialize_uint32(&count);
    MetaClassDescription* const type = GetMetaClassDescription<K3MeshTexCoordTransform>();
    for (uint32_t position = 0; position < uint32_t(K3MeshData::kTexCoordTransformCount); ++position) {
        K3MeshTexCoordTransform& transform = data.mTexCoordTransforms[position];
        if (transform.IsIdentity())
            continue;
        stream.serialize_uint32(&position);
        if (const int32_t result = SerializeDescribed(&transform, type, stream); result != eMetaOp_Succeed)
            return result;
    }
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

int32_t ReadTexCoordTransforms(MetaStream& stream, K3MeshData& data) {
    // Slots the stream does not name must end up as identity, even when the record held other
    // transforms before the read.
    for (K3MeshTexCoordTransform& transform : data.mTexCoordTransforms)
        transform = K3MeshTexCoordTransform();
    uint32_t count = 0;
    stream.serialize_uint32(&count);
    MetaClassDescription* const type = GetMetaClassDescription<K3MeshTexCoordTransform>();
    // The count itself is not held against the four slots: a position may repeat, and the later
    // entry then overwrites the earlier one. The error test ends the loop once the stream reports
    // an error, whatever count the file gives.
    for (uint32_t i = 0; i < count && !stream.HasError(); ++i) {
        uint32_t position = 0;
        stream.serialize_uint32(&position);
        if (stream.HasError())
            break;
        // Four slots: a larger position would land outside them.
        if (position >= uint32_t(K3MeshData::kTexCoordTransformCount))
            return stream.RefuseRead(kMeshWhat, "texture-coordinate transform at position %u, the mesh has %d", position,
                                     K3MeshData::kTexCoordTransformCount);
        if (const int32_t result = SerializeDescribed(&data.mTexCoordTransforms[position], type, stream);
            result != eMetaOp_Succeed)
            return result;
    }
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Called only when the mesh's flags carry kFlag_CPUSkinning. A read makes a new record and fills
// it, a write needs the record to be there already. Whether the mesh can use the data is judged
// later, in CheckSkinningData, because the vertex states follow it in the stream.
int32_t SerializeSkinningData(MetaStream& stream, K3MeshData& data) {
    if (stream.IsReading()) {
        // The mesh holds the record before it is filled, so after a failed read it stays with the
        // mesh and is released along with it.
        data.mpCPUSkinningData = new K3MeshCPUSkinningData;
        if (!data.mpCPUSkinningData)
            return kOutOfMemory;
        return SerializeDescribed(data.mpCPUSkinningData.Get(), GetMetaClassDescription<K3MeshCPUSkinningData>(),
                                  stream);
    }
    // The flag promises a record the mesh does not have.
    if (!data.mpCPUSkinningData) {
        ConsolePrintf("ERROR: %s %s: flagged for CPU skinning without skinning data\n", kMeshWhat,
                      stream.GetStreamNameText().c_str());
        return kOutOfMemory;
    }
    return SerializeDescribed(data.mpCPUSkinningData.Get(), GetMetaClassDescription<K3MeshCPUSkinningData>(),
                              stream);
}

// The stream holds a count and then the states, each stored by its own Serialize. Their order has
// to be kept, because a level of detail refers to its state by position, through
// mVertexStateIndex.
int32_t SerializeVertexStates(MetaStream& stream, K3MeshData& data) {
    int32_t count = data.mVertexStates.GetSize();
    stream.serialize_int32(&count);
    if (stream.IsWriting()) {
        for (int32_t i = 0; i < count; ++i) {
            Ptr<K3MeshVertexState>& state = data.mVertexStates[i];
            // Nothing to store in the entry: the write ends as when a read
            // cannot make the state.
            if (!state) {
                ConsolePrintf("ERROR: %s %s: vertex state %d is missing\n", kMeshWhat,
                              stream.GetStreamNameText().c_str(), i);
                return kOutOfMemory;
            }
            if (const int32_t result = state->Serialize(stream); result != eMetaOp_Succeed)
                return result;
        }
        return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }
    if (stream.HasError())
        return eMetaOp_Fail;
    // A state takes its three counts at the least.
    if (count < 0 || !stream.RecordsFit(uint64_t(count), 12))
        return stream.RefuseRead(kMeshWhat, "%d vertex states do not fit in the stream", count);
    // States from before the read are dropped first, so that reading into a used record does not
    // append to them and shift the positions the levels refer to.
    data.mVertexStates.Truncate(0);
    if (count > 0 && !data.mVertexStates.Resize(count))
        return kOutOfMemory;
    for (int32_t i = 0; i < count; ++i) {
        Ptr<K3MeshVertexState> state = new K3MeshVertexState;
        // The state joins the array before it is filled, so after a failure the array ends with a
        // partly read state. The failing result is what tells the caller not to use it.
        if (!state || !data.mVertexStates.PushBack(state))
            return kOutOfMemory;
        if (const int32_t result = state->Serialize(stream); result != eMetaOp_Succeed)
            return result;
    }
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// The vertices every per-vertex buffer of the state holds; 0 when it has none.
uint32_t VertexCountOf(const K3MeshVertexState& state) {
    // Starts at the largest value so that the first buffer replaces it; if it is still there at
    // the end, no buffer was found. Buffers of 500 and 480 vertices give 480, the number up to
    // which both have data.
    uint32_t count = UINT32_MAX;
    for (int32_t i = 0; i < state.GetVertexBufferCount(); ++i)
        if (const K3MeshBuffer* const buffer = state.GetVertexBuffer(i))
            count = std::min(count, buffer->mCount);
    return count == UINT32_MAX ? 0 : count;
}

// The skinned buffer is made with the mesh's vertex count beside each
// state's own buffers: a count past what a state holds would size it from
// the file alone. False, with the reason in `why`, for such a count.
bool SkinnedVerticesFitStates(const K3MeshData& data, String& why) {
    // Each state has to hold the vertices, not just one: 600 vertices to skin with states of 800
    // and 500 fail at state 1. A missing state counts as holding 0 and so fails a mesh that has
    // vertices. A mesh without states passes this test.
    for (int32_t i = 0; i < data.mVertexStates.GetSize(); ++i) {
        const K3MeshVertexState* const state = data.mVertexStates[i].Get();
        const uint32_t held = state ? VertexCountOf(*state) : 0;
        if (data.mVertexCount > held) {
            char text[96];
            snprintf(text, sizeof(text), "%u vertices to skin, vertex state %d holds %u", data.mVertexCount, i, held);
            why = text;
            return false;
        }
    }
    return true;
}

// Skinning data the mesh cannot skin with is dropped, and with it the flag,
// so the mesh draws without CPU skinning and writes back consistently.
void CheckSkinningData(MetaStream& stream, K3MeshData& data) {
    if (!data.mpCPUSkinningData)
        return;
    String why;
    // The data's own check comes first and is given the same text to explain itself in; the vertex
    // counts are compared only when it passes. Either failure leads to the same report and drop
    // below.
    if (data.mpCPUSkinningData->Check(data, &why) && SkinnedVerticesFitStates(data, why))
        return;
    ConsolePrintf("ERROR: mesh %s: %s\n", stream.GetStreamNameText().c_str(), why.c_str());
    // The data and the flag have to go together: with the flag left set and no data, a later write
    // would fail in SerializeSkinningData.
    data.mpCPUSkinningData = nullptr;
    data.mFlags.mFlags &= ~uint32_t(K3MeshData::kFlag_CPUSkinning);
}

// Why a batch cannot be drawn from the state's buffers, written to `why`;
// false when it can. Formatted into a fixed buffer: a read may run on a
// thread without scratch memory for String::Format.
bool FindBatchFault(const K3MeshBatch& batch, const K3MeshVertexState* state, uint32_t stateIndex, char (&why)[160]) {
    if (!state) {
        snprintf(why, sizeof(why), "its level names vertex state %u, which the mesh lacks", stateIndex);
        return true;
    }
    const K3MeshBuffer* const indices = state->GetIndexBuffer();
    // Summed in 64 bits, because values from a file can pass the 32-bit range: start 4294967290
    // with 4 triangles ends at 4294967302, which would wrap to 6 and look valid.
    const uint64_t indexEnd = uint64_t(batch.mStartIndex) + uint64_t(batch.mNumPrimitives) * 3;
    const uint32_t indexCount = indices ? indices->mCount : 0;
    // The end is exclusive: start 6 with 2 triangles ends at 12 and just fits 12 indices. Without
    // an index buffer the count is 0, so a batch with triangles fails. A batch without triangles
    // draws no index, and its start is not tested.
    if (batch.mNumPrimitives > 0 && indexEnd > indexCount) {
        snprintf(why, sizeof(why), "start index %u and %u triangles reach index %llu, past the %u indices",
                 batch.mStartIndex, batch.mNumPrimitives, static_cast<unsigned long long>(indexEnd), indexCount);
        return true;
    }
    if (batch.mMinVertIndex > batch.mMaxVertIndex) {
        snprintf(why, sizeof(why), "lowest vertex %u lies above the highest, %u", batch.mMinVertIndex,
                 batch.mMaxVertIndex);
        return true;
    }
    // Instanced states' per-instance buffers are shorter by design.
    const uint32_t vertexCount = VertexCountOf(*state);
    // The highest vertex is inclusive: of 100 vertices, 99 passes and 100 fails. The lowest was
    // found not to lie above it, so this one test bounds the whole range. A state without vertex
    // buffers holds 0, which fails a batch even with highest vertex 0.
    if (!state->mVertexCountPerInstance && batch.mMaxVertIndex >= vertexCount) {
        snprintf(why, sizeof(why), "highest vertex %u lies past the %u vertices", batch.mMaxVertIndex, vertexCount);
        return true;
    }
    return false;
}

// Batches that would draw past the mesh's buffers are reported and dropped;
// the rest of the mesh draws. Run once the states hold their buffers.
void CheckBatches(MetaStream& stream, K3MeshData& data) {
    for (int32_t lodIndex = 0; lodIndex < data.mLODs.GetSize(); ++lodIndex) {
        K3MeshLOD& lod = data.mLODs[lodIndex];
        const uint32_t stateIndex = lod.mVertexStateIndex;
        // An index past the array becomes a null state, the same as an empty entry. FindBatchFault
        // then finds fault with each batch of the level, and the level stays in place with no
        // batches.
        const K3MeshVertexState* const state =
            stateIndex < uint32_t(data.mVertexStates.GetSize()) ? data.mVertexStates[int32_t(stateIndex)].Get() : nullptr;
        // Runs from the last batch down, because removing one may move those after it. The
        // positions still to visit, and the numbers in the reports, stay those of the file.
        for (int32_t batchIndex = lod.mBatches.GetSize() - 1; batchIndex >= 0; --batchIndex) {
            char why[160];
            if (!FindBatchFault(lod.mBatches[batchIndex], state, stateIndex, why))
                continue;
            ConsolePrintf("ERROR: mesh %s: level %d batch %d: %s; the batch is not drawn\n",
                          stream.GetStreamNameText().c_str(), lodIndex, batchIndex, why);
            lod.mBatches.RemoveElement(batchIndex);
        }
    }
}

// Mirrors ReadInternalResources: a count, then for each resource its name, the 64-bit hash of its
// type and the object inside a block. The block is what lets a reader that cannot make the type
// step over the object.
int32_t WriteInternalResources(MetaStream& stream, DCArray<HandleBase>& resources) {
    int32_t count = resources.GetSize();
    stream.serialize_int32(&count);
    for (HandleBase& handle : resources) {
        HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        void* const object = info ? info->GetObject() : nullptr;
        MetaClassDescription* const type = info ? info->GetDescription() : nullptr;
        if (!object || !type)
            return stream.RefuseRead(kMeshWhat, "an internal resource has no object to store");
        Symbol name = handle.GetObjectName();
        uint64_t typeSymbol = type->mHash.GetCRC();
        stream.serialize_Symbol(&name);
        stream.serialize_uint64(&typeSymbol);
        stream.BeginBlock();
        // The result is looked at only after the block is closed, so that begin and end stay
        // paired on a failure too.
        const int32_t result = SerializeDescribed(object, type, stream);
        stream.EndBlock();
        if (result != eMetaOp_Succeed)
            return result;
    }
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Each object is registered as soon as it is read. Those registered before a later failure stay in
// mInternalResources, and the mesh deletes them when it is cleared. Skipped entries leave no gap,
// so the array can end up shorter than the stored count.
int32_t ReadInternalResources(MetaStream& stream, D3DMesh& mesh) {
    int32_t count = 0;
    stream.serialize_int32(&count);
    if (stream.HasError())
        return eMetaOp_Fail;
    // A resource takes its name, its type and a block header at the least.
    if (count < 0 || !stream.RecordsFit(uint64_t(count), 20))
        return stream.RefuseRead(kMeshWhat, "%d internal resources do not fit in the stream", count);
    if (count > 0 && !mesh.mInternalResources.Resize(count))
        return kOutOfMemory;
    for (int32_t i = 0; i < count; ++i) {
        Symbol name;
        uint64_t typeSymbol = 0;
        stream.serialize_Symbol(&name);
        stream.serialize_uint64(&typeSymbol);
        if (stream.HasError())
            return eMetaOp_Fail;
        // The type hash is passed as its low half and then its high half: 0x1122334455667788 goes
        // in as 0x55667788 and 0x11223344.
        MetaClassDescription* const type =
            FindMetaClassDescriptionBySymbolCrc(uint32_t(typeSymbol), uint32_t(typeSymbol >> 32));
        stream.BeginBlock();
        // Described types made only by the engine (vertex states, buffers)
        // have no New: like unknown ones they are skipped, not reported
        // as a lack of memory.
        const bool bMakeable = type && type->mpObjectOperations && type->mpObjectOperations->mpNew;
        if (!bMakeable) {
            // Moving to the block's end puts the stream at the next resource's name, so an entry
            // that cannot be made costs only itself.
            stream.SkipToEndOfBlock();
            stream.EndBlock();
            continue;
        }
        void* const object = type->New();
        if (!object) {
            stream.EndBlock();
            return kOutOfMemory;
        }
        const int32_t result = SerializeDescribed(object, type, stream);
        stream.EndBlock();
        if (result != eMetaOp_Succeed || stream.HasError()) {
            // The mesh does not own the object before AddInternalResource, so a failed read has to
            // delete it here. A stream error counts as a failure even when the operation reported
            // success; otherwise the operation's own result is passed on.
            type->Delete(object);
            return result != eMetaOp_Succeed ? result : eMetaOp_Fail;
        }
        // After this call the object either belongs to the mesh or has been deleted, so it must
        // not be used here again. A resource the cache does not take is reported, and the read
        // goes on with the next.
        if (!mesh.AddInternalResource(name, object, type))
            ConsolePrintf("ERROR: mesh %s: internal resource %d of type %s was not registered\n",
                          stream.GetStreamNameText().c_str(), i, type->mpTypeInfoName);
    }
    return eMetaOp_Succeed;
}

// Whether the name is taken: the cache holds an object under the address
// (loading one it can), or the resource locations hold a resource of that
// name that no handle has asked for yet.
bool NameIsTaken(HandleObjectInfoRegistry& registry, const ResourceAddress& address) {
    HandleBase found;
    registry.Find(found, address);
    const HandleObjectInfo* const info = found.GetHandleObjectInfo();
    // A record alone does not make the name taken: when it yields no object, the answer is left to
    // the resource locations.
    if (info && info != HandleObjectInfoRegistry::GetNullRecord() && found.GetHandleObjectPointer() != nullptr)
        return true;
    return MasterHasResource(address.GetResourceName());
}

int32_t ReportGPUBytes(void* object, MetaClassDescription*, MetaMemberDescription*, void* bytes) {
    if (!object || !bytes)
        return eMetaOp_Fail;
    // The answer goes out as an int32, so larger sizes are clamped: 3221225472 bytes would turn
    // negative and are given as 2147483647.
    const uint64_t size = static_cast<D3DMesh*>(object)->mMeshData.GetByteSize();
    *static_cast<int32_t*>(bytes) = size > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(size);
    return eMetaOp_Succeed;
}

// Runs when a mesh is attached to its cache record. The size set on the record is that of the
// D3DMesh object alone, without the arrays it points to; the vertex states' buffers are counted by
// ReportGPUBytes. A failed registration leaves the size unset.
int32_t AttachMesh(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, info);
    if (result == eMetaOp_Succeed && info)
        static_cast<HandleObjectInfo*>(info)->SetObjectSize(sizeof(D3DMesh));
    return result;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using Layout = ContainerMeta::MemberLayout;

// Both arrays share the length N, so a member table whose size differs from its layout does not
// compile. A row added to a layout below therefore needs its members array enlarged as well.
template <size_t N>
void AddMemberTable(MetaClassDescription& description, MetaMemberDescription (&members)[N], const Layout (&layout)[N]) {
    ContainerMeta::AddMembers(description, members, layout, uint32_t(N));
}

MetaClassDescription* BoxType() { return GetMetaClassDescription<BoundingBox>(); }
MetaClassDescription* SphereType() { return GetMetaClassDescription<Sphere>(); }
MetaClassDescription* Int32Type() { return GetMetaClassDescription<int32_t>(); }
MetaClassDescription* UInt32Type() { return GetMetaClassDescription<uint32_t>(); }
MetaClassDescription* FloatType() { return GetMetaClassDescription<float>(); }
MetaClassDescription* BitsType() { return GetMetaClassDescription<BitSetBase<1>>(); }

} // namespace

// ---- Records ----------------------------------------------------------------------

int32_t K3MeshLOD::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed || !static_cast<MetaStream*>(userData)->IsReading())
        return result;
    // The derived bits are not in the stream, so they are computed as soon as the batches hold
    // their texture indices and usage bits. Code that changes either later has to compute them
    // again.
    for (K3MeshBatch& batch : static_cast<K3MeshLOD*>(object)->mBatches)
        batch.mDerivedFlags = batch.ComputeDerivedFlags();
    return result;
}

// The order of the steps is the stream's format and has to be the same for reading and writing.
// The listed members come first, because mFlags is one of them and decides whether skinning data
// follows.
int32_t K3MeshData::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData) {
    auto& data = *static_cast<K3MeshData*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool bReading = stream.IsReading();
    // When the stream does not carry the skinning flag, nothing below assigns this pointer, and
    // data from an earlier read would otherwise survive.
    if (bReading)
        data.mpCPUSkinningData = nullptr;
    int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;
    result = bReading ? ReadTexCoordTransforms(stream, data) : WriteTexCoordTransforms(stream, data);
    if (result != eMetaOp_Succeed)
        return result;
    if (data.mFlags.mFlags & kFlag_CPUSkinning) {
        result = SerializeSkinningData(stream, data);
        if (result != eMetaOp_Succeed)
            return result;
    }
    result = SerializeVertexStates(stream, data);
    if (result != eMetaOp_Succeed)
        return result;
    // Only here have both the skinning data and the vertex states been read, and the check needs
    // the two. It drops what does not fit instead of failing, so the read still succeeds.
    if (bReading)
        CheckSkinningData(stream, data);
    return eMetaOp_Succeed;
}

int32_t K3MeshData::SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* stream) {
    int32_t result = MetaOperation_SerializeFinish(object, description, member, stream);
    if (result != eMetaOp_Succeed)
        return result;
    // The vertex states are not among the described members of K3MeshData, so the finish of the
    // listed members above does not reach them and they are finished one by one here.
    MetaClassDescription* const stateType = GetMetaClassDescription<K3MeshVertexState>();
    for (Ptr<K3MeshVertexState>& state : static_cast<K3MeshData*>(object)->mVertexStates) {
        // An empty entry is passed over and leaves the result at the success of the step before
        // it. The first state that fails ends the finish, and the batches are then not checked.
        if (state)
            result = PerformMetaOperationDefault(state.Get(), stateType, nullptr, eMetaOpSerializeFinish, stream);
        if (result != eMetaOp_Succeed)
            return result;
    }
    // The buffers' counts are known once the states have finished.
    MetaStream& metaStream = *static_cast<MetaStream*>(stream);
    // Only on a read, because the check removes batches from the levels; a write has to leave the
    // mesh as it is.
    if (metaStream.IsReading())
        CheckBatches(metaStream, *static_cast<K3MeshData*>(object));
    return result;
}

// ---- The mesh ---------------------------------------------------------------------

int32_t D3DMesh::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData) {
    auto& mesh = *static_cast<D3DMesh*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const bool bReading = stream.IsReading();
    // Set before the members are written, as mVersion is one of them. The object keeps the new
    // value: a mesh read as version 19 is version 25 after a write, and that write includes the
    // list of internal resources.
    if (stream.IsWriting())
        mesh.mVersion = kVersion;
    int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;
    // Checked before anything the version shapes is read.
    if (bReading && (mesh.mVersion < kFirstVersion || mesh.mVersion > kVersion))
        return stream.RefuseRead(kMeshWhat, "version %d, versions %d to %d are read", mesh.mVersion, kFirstVersion,
                                 kVersion);
    // Lives to the end of the function and so spans the internal resources, whose own meshes count
    // on from here. The outermost mesh counts 1: eight meshes inside one another are read, the
    // ninth is refused.
    const MeshReadScope scope;
    if (bReading && tMeshReadDepth > kMaxMeshNesting)
        return stream.RefuseRead(kMeshWhat, "meshes nest more than %d deep in their internal resources", kMaxMeshNesting);
    // A read goes by the version in the file: a version 21 mesh has no list and continues with the
    // legacy value. A write has version 25 by now, so the list is written even when empty, as a
    // count of 0.
    if (mesh.mVersion >= kInternalResourcesVersion) {
        result = bReading ? ReadInternalResources(stream, mesh) : WriteInternalResources(stream, mesh.mInternalResources);
        if (result != eMetaOp_Succeed)
            return result;
    }

    // A legacy block, never interpreted.
    uint32_t legacyBlock = 0;
    // A write stores 0 here, so no legacy block follows it. On a read, a value other than 0 means
    // that one block has to be stepped over before the mesh data.
    stream.serialize_uint32(&legacyBlock);
    if (bReading && legacyBlock != 0 && !stream.HasError()) {
        stream.BeginBlock();
        stream.SkipToEndOfBlock();
        stream.EndBlock();
    }
    if (stream.HasError())
        return eMetaOp_Fail;

    // The mesh data has a block of its own, closed before the result is examined so that the pair
    // also matches when the data fails.
    stream.BeginBlock();
    result = SerializeDescribed(&mesh.mMeshData, GetMetaClassDescription<K3MeshData>(), stream);
    stream.EndBlock();
    if (result != eMetaOp_Succeed)
        return result;
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Second pass over a mesh that has been read or written: the internal resources first, then the
// mesh data, then, on a read, the property set. A failure keeps the later steps from running and
// is returned.
int32_t D3DMesh::SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& mesh = *static_cast<D3DMesh*>(object);
    int32_t result = eMetaOp_Succeed;
    for (HandleBase& handle : mesh.mInternalResources) {
        HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        void* const resource = info ? info->GetObject() : nullptr;
        // After a failure the loop runs on without finishing further resources, so the first
        // failing result is the one returned. Entries without a record or an object are passed
        // over.
        if (resource && result == eMetaOp_Succeed)
            result = FinishDescribed(resource, info->GetDescription(), userData);
    }
    if (result == eMetaOp_Succeed)
        result = FinishDescribed(&mesh.mMeshData, GetMetaClassDescription<K3MeshData>(), userData);
    // Last, because the set's keys are named after the key base and the materials of the mesh
    // data. A write keeps the set the mesh already holds.
    if (result == eMetaOp_Succeed && static_cast<MetaStream*>(userData)->IsReading())
        mesh.CreateMeshProperties();
    return result;
}

// Given an object and its description, the call takes the object over: on success the mesh deletes
// it in DeleteInternalResources, on a failure it is deleted here before false is returned. The
// caller must not delete it in either case.
bool D3DMesh::AddInternalResource(Symbol name, void* object, MetaClassDescription* description) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry || !object || !description) {
        if (object && description)
            description->Delete(object);
        return false;
    }
    ResourceAddress address(eResourceAddress_QbCache, name);
    // Each round appends one character: with "rock" and "rock1" taken, the resource is registered
    // as "rock11". The address is built anew because it was made from the earlier name.
    while (NameIsTaken(*registry, address)) {
        name.Concat("1");
        address = ResourceAddress(eResourceAddress_QbCache, name);
    }
    HandleBase handle;
    registry->SetObject(handle, address, object, description);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // The record has to hold exactly this object. Were another one accepted, the mesh would later
    // delete an object it does not own.
    if (!info || info == HandleObjectInfoRegistry::GetNullRecord() || info->GetObject() != object) {
        description->Delete(object);
        return false;
    }
    // The object is already in memory, so its record is marked as loaded by hand;
    // DeleteInternalResources takes the flag back.
    info->SetFlags(eHandleFlag_Loaded);
    // Held locked: the cache never unloads what the mesh deletes itself.
    info->ModifyLockCount(1);
    // Through this handle WriteInternalResources later finds the object to store and
    // DeleteInternalResources the record to empty. The order of the list is the order in which a
    // write stores the resources.
    mInternalResources.PushBack(handle);
    return true;
}

// Undoes AddInternalResource for each entry. D3DMesh::Clear resets the mesh data first, so the
// handles in it, to textures for example, are gone before the records they may have shared are
// emptied here.
void D3DMesh::DeleteInternalResources() {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    for (HandleBase& handle : mInternalResources) {
        HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        // Without a real record there is no object to delete and no lock to give back.
        if (!info || info == HandleObjectInfoRegistry::GetNullRecord()) {
            handle.Clear();
            continue;
        }
        void* const object = info->GetObject();
        MetaClassDescription* const description = info->GetDescription();
        // As when the cache unloads: no longer loaded, the record still holds
        // the object, told it left, while it is deleted, so that the
        // object's change callbacks (the render objects showing it)
        // recognise it; then it forgets it.
        info->ClearFlags(eHandleFlag_Loaded);
        info->SetFlags(eHandleFlag_NotLoaded);
        if (object && description) {
            // Detached before the delete, because the operation is handed the object and needs it
            // whole. It is the counterpart of the attach operation, which for a mesh is AttachMesh
            // with RegisterEmbeddedResources.
            PerformMetaOperation(object, description, nullptr, eMetaOpDetachFromHandle, UnregisterEmbeddedResources,
                                 info);
            info->SetFlags(eHandleFlag_Detached);
            description->Delete(object);
        }
        // Other handles may keep the record alive after this, so it must not go on pointing at the
        // deleted object.
        info->SetHandleObjectPointer(nullptr);
        // Gives back the lock AddInternalResource took, before the registry is asked to free the
        // record if it is unused. The record may be gone after that, so info must not be used
        // below.
        info->ModifyLockCount(-1);
        if (registry)
            registry->ReleaseHandleAndFreeIfUnused(handle);
        handle.Clear();
    }
    mInternalResources.Truncate(0);
}

// ---- Descriptions -----------------------------------------------------------------

void MetaClassBuilder<K3MeshBatch>::Build(MetaClassDescription& description) {
    using T = K3MeshBatch;
    // Static, so the table outlives this call. The last of the twelve rows, mDerivedFlags, is
    // described but kept out of the stream; K3MeshLOD::Serialize fills it after a read.
    static MetaMemberDescription members[12];
    const Layout layout[] = {
        {"mBoundingBox", uint32_t(offsetof(T, mBoundingBox)), 0, BoxType()},
        {"mBoundingSphere", uint32_t(offsetof(T, mBoundingSphere)), 0, SphereType()},
        {"mBatchUsage", uint32_t(offsetof(T, mBatchUsage)), 0, GetMetaClassDescription<Flags>()},
        {"mMinVertIndex", uint32_t(offsetof(T, mMinVertIndex)), 0, UInt32Type()},
        {"mMaxVertIndex", uint32_t(offsetof(T, mMaxVertIndex)), 0, UInt32Type()},
        {"mStartIndex", uint32_t(offsetof(T, mStartIndex)), 0, UInt32Type()},
        {"mNumPrimitives", uint32_t(offsetof(T, mNumPrimitives)), 0, UInt32Type()},
        {"mTextureIndices", uint32_t(offsetof(T, mTextureIndices)), 0, GetMetaClassDescription<K3MeshTextureIndices>()},
        {"mMaterialIndex", uint32_t(offsetof(T, mMaterialIndex)), 0, Int32Type()},
        {"mBonePaletteIndex", uint32_t(offsetof(T, mBonePaletteIndex)), 0, Int32Type()},
        {"mLocalTransformIndex", uint32_t(offsetof(T, mLocalTransformIndex)), 0, Int32Type()},
        {"mDerivedFlags", uint32_t(offsetof(T, mDerivedFlags)), MemberFlag_NotSerialized, UInt32Type()},
    };
    AddMemberTable(description, members, layout);
}

void MetaClassBuilder<K3MeshLOD>::Build(MetaClassDescription& description) {
    using T = K3MeshLOD;
    static MetaMemberDescription members[6];
    static MetaOperationDescription serialize{};
    const Layout layout[] = {
        {"mBatches", uint32_t(offsetof(T, mBatches)), 0, GetMetaClassDescription<DCArray<K3MeshBatch>>()},
        {"mVertexStreams", uint32_t(offsetof(T, mVertexStreams)), 0, BitsType()},
        {"mBoundingBox", uint32_t(offsetof(T, mBoundingBox)), 0, BoxType()},
        {"mBoundingSphere", uint32_t(offsetof(T, mBoundingSphere)), 0, SphereType()},
        {"mVertexStateIndex", uint32_t(offsetof(T, mVertexStateIndex)), 0, UInt32Type()},
        {"mPixelSize", uint32_t(offsetof(T, mPixelSize)), 0, FloatType()},
    };
    AddMemberTable(description, members, layout);
    // Installed in place of the plain member operation, which K3MeshLOD::Serialize calls itself
    // before it derives the batches' flags. Without it a read would leave mDerivedFlags at 0.
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &K3MeshLOD::Serialize);
}

void MetaClassBuilder<K3MeshTexture>::Build(MetaClassDescription& description) {
    using T = K3MeshTexture;
    // The texture type is held as a plain int32, with -1 for none, so its row names the int32 type
    // and adds the enum flag.
    static MetaMemberDescription members[7];
    const Layout layout[] = {
        {"mTextureType", uint32_t(offsetof(T, mTextureType)), MemberFlag_EnumIntType, Int32Type()},
        {"mhTexture", uint32_t(offsetof(T, mhTexture)), 0, GetMetaClassDescription<Handle<K3Texture>>()},
        {"mNameSymbol", uint32_t(offsetof(T, mNameSymbol)), 0, GetMetaClassDescription<Symbol>()},
        {"mBoundingBox", uint32_t(offsetof(T, mBoundingBox)), 0, BoxType()},
        {"mBoundingSphere", uint32_t(offsetof(T, mBoundingSphere)), 0, SphereType()},
        {"mMaxObjAreaPerUVArea", uint32_t(offsetof(T, mMaxObjAreaPerUVArea)), 0, FloatType()},
        {"mAverageObjAreaPerUVArea", uint32_t(offsetof(T, mAverageObjAreaPerUVArea)), 0, FloatType()},
    };
    AddMemberTable(description, members, layout);
}

void MetaClassBuilder<K3MeshMaterial>::Build(MetaClassDescription& description) {
    using T = K3MeshMaterial;
    static MetaMemberDescription members[5];
    const Layout layout[] = {
        {"mhMaterial", uint32_t(offsetof(T, mhMaterial)), 0, GetMetaClassDescription<Handle<PropertySet>>()},
        {"mBaseMaterialName", uint32_t(offsetof(T, mBaseMaterialName)), 0, GetMetaClassDescription<Symbol>()},
        {"mBoundingBox", uint32_t(offsetof(T, mBoundingBox)), 0, BoxType()},
        {"mBoundingSphere", uint32_t(offsetof(T, mBoundingSphere)), 0, SphereType()},
        {"mFlags", uint32_t(offsetof(T, mFlags)), 0, GetMetaClassDescription<Flags>()},
    };
    AddMemberTable(description, members, layout);
}

void MetaClassBuilder<K3MeshMaterialOverride>::Build(MetaClassDescription& description) {
    using T = K3MeshMaterialOverride;
    static MetaMemberDescription members[2];
    const Layout layout[] = {
        {"mhOverrideMaterial", uint32_t(offsetof(T, mhOverrideMaterial)), 0,
         GetMetaClassDescription<Handle<PropertySet>>()},
        {"mMaterialIndex", uint32_t(offsetof(T, mMaterialIndex)), 0, UInt32Type()},
    };
    AddMemberTable(description, members, layout);
}

void MetaClassBuilder<K3MeshBonePaletteEntry>::Build(MetaClassDescription& description) {
    using T = K3MeshBonePaletteEntry;
    static MetaMemberDescription members[4];
    const Layout layout[] = {
        {"mBoneName", uint32_t(offsetof(T, mBoneName)), 0, GetMetaClassDescription<Symbol>()},
        {"mBoundingBox", uint32_t(offsetof(T, mBoundingBox)), 0, BoxType()},
        {"mBoundingSphere", uint32_t(offsetof(T, mBoundingSphere)), 0, SphereType()},
        {"mNumVerts", uint32_t(offsetof(T, mNumVerts)), 0, Int32Type()},
    };
    AddMemberTable(description, members, layout);
}

void MetaClassBuilder<K3MeshLocalTransformEntry>::Build(MetaClassDescription& description) {
    using T = K3MeshLocalTransformEntry;
    static MetaMemberDescription members[2];
    const Layout layout[] = {
        {"mTransform", uint32_t(offsetof(T, mTransform)), 0, GetMetaClassDescription<Transform>()},
        {"mCameraFacingType", uint32_t(offsetof(T, mCameraFacingType)), MemberFlag_EnumIntType, Int32Type()},
    };
    AddMemberTable(description, members, layout);
}

void MetaClassBuilder<K3MeshTexCoordTransform>::Build(MetaClassDescription& description) {
    using T = K3MeshTexCoordTransform;
    // The slot a transform belongs to is no member of it: WriteTexCoordTransforms stores the
    // position in front of each transform, and ReadTexCoordTransforms checks it before it picks
    // the slot.
    static MetaMemberDescription members[2];
    MetaClassDescription* const vector2 = GetMetaClassDescription<Vector2>();
    const Layout layout[] = {
        {"mScale", uint32_t(offsetof(T, mScale)), 0, vector2},
        {"mOffset", uint32_t(offsetof(T, mOffset)), 0, vector2},
    };
    AddMemberTable(description, members, layout);
}

void MetaClassBuilder<K3MaterialRequirements>::Build(MetaClassDescription& description) {
    using T = K3MaterialRequirements;
    static MetaMemberDescription members[3];
    const Layout layout[] = {
        {"mPasses", uint32_t(offsetof(T, mPasses)), 0, BitsType()},
        {"mChannels", uint32_t(offsetof(T, mChannels)), 0, BitsType()},
        {"mInputs", uint32_t(offsetof(T, mInputs)), 0, BitsType()},
    };
    AddMemberTable(description, members, layout);
}

void MetaClassBuilder<K3MeshData>::Build(MetaClassDescription& description) {
    using T = K3MeshData;
    // The vertex states, the CPU skinning data and the texture-coordinate transforms have no row
    // here. K3MeshData::Serialize handles them after the listed members, so a change to how they
    // are stored belongs there and not in this table.
    static MetaMemberDescription members[14];
    static MetaOperationDescription operations[2]{};
    MetaClassDescription* const symbol = GetMetaClassDescription<Symbol>();
    const Layout layout[] = {
        {"mLODs", uint32_t(offsetof(T, mLODs)), 0, GetMetaClassDescription<DCArray<K3MeshLOD>>()},
        {"mTextures", uint32_t(offsetof(T, mTextures)), 0, GetMetaClassDescription<DCArray<K3MeshTexture>>()},
        {"mMaterials", uint32_t(offsetof(T, mMaterials)), 0, GetMetaClassDescription<DCArray<K3MeshMaterial>>()},
        {"mMaterialOverrides", uint32_t(offsetof(T, mMaterialOverrides)), 0,
         GetMetaClassDescription<DCArray<K3MeshMaterialOverride>>()},
        {"mBonePalettes", uint32_t(offsetof(T, mBonePalettes)), 0,
         GetMetaClassDescription<DCArray<DCArray<K3MeshBonePaletteEntry>>>()},
        {"mLocalTransformPalettes", uint32_t(offsetof(T, mLocalTransformPalettes)), 0,
         GetMetaClassDescription<DCArray<DCArray<K3MeshLocalTransformEntry>>>()},
        {"mMaterialRequirements", uint32_t(offsetof(T, mMaterialRequirements)), 0,
         GetMetaClassDescription<K3MaterialRequirements>()},
        {"mVertexStreams", uint32_t(offsetof(T, mVertexStreams)), 0, BitsType()},
        {"mBoundingBox", uint32_t(offsetof(T, mBoundingBox)), 0, BoxType()},
        {"mBoundingSphere", uint32_t(offsetof(T, mBoundingSphere)), 0, SphereType()},
        {"mEndianType", uint32_t(offsetof(T, mEndianType)), MemberFlag_EnumIntType, Int32Type()},
        {"mPropertyKeyBase", uint32_t(offsetof(T, mPropertyKeyBase)), 0, symbol},
        {"mVertexCount", uint32_t(offsetof(T, mVertexCount)), 0, UInt32Type()},
        {"mFlags", uint32_t(offsetof(T, mFlags)), 0, GetMetaClassDescription<Flags>()},
    };
    AddMemberTable(description, members, layout);
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &K3MeshData::Serialize);
    // The finish has to be installed as well: it is what finishes the vertex states and then drops
    // the batches that reach past their buffers.
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &K3MeshData::SerializeFinish);
}

void MetaClassBuilder<D3DMesh>::Build(MetaClassDescription& description) {
    using T = D3DMesh;
    static MetaMemberDescription members[5];
    // One slot for each of the five operations installed below; a further operation needs a larger
    // array and an index of its own, since a slot used twice would serve two operations.
    static MetaOperationDescription operations[5]{};
    // The mesh data and the internal resources are described but marked as not serialized, because
    // D3DMesh::Serialize stores them itself once the version is known and checked. The property
    // set handle and the change callbacks have no row and are not stored.
    const Layout layout[] = {
        {"mName", uint32_t(offsetof(T, mName)), 0, GetMetaClassDescription<String>()},
        {"mVersion", uint32_t(offsetof(T, mVersion)), 0, Int32Type()},
        {"mMeshData", uint32_t(offsetof(T, mMeshData)), MemberFlag_NotSerialized, GetMetaClassDescription<K3MeshData>()},
        {"mInternalResources", uint32_t(offsetof(T, mInternalResources)), MemberFlag_NotSerialized,
         GetMetaClassDescription<DCArray<HandleBase>>()},
        {"mToolProps", uint32_t(offsetof(T, mToolProps)), 0, GetMetaClassDescription<ToolProps>()},
    };
    description.mpExt = D3DMesh::kExtension;
    description.mFlags |= kMetaFlagGraphicsResource;
    AddMemberTable(description, members, layout);
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &D3DMesh::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &D3DMesh::SerializeFinish);
    // Attaching goes through AttachMesh, so that the embedded resources are registered and the
    // record learns the object's size in one step.
    ContainerMeta::Install(description, operations[2], eMetaOpAttachToHandle, &AttachMesh);
    // Asked of every resource; a mesh has nothing to answer.
    ContainerMeta::Install(description, operations[3], eMetaOpFloatPass, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[4], eMetaOpRenderIntegerQuery, &ReportGPUBytes);
}

#pragma GCC diagnostic pop
