#pragma once

// What the mesh fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "d3dmesh" file, read into an
// empty mesh. A read either fails, or gives a version from 19 to 25,
// skinning data exactly when its flag is set, and vertex states that are all
// there. The mesh then writes; the written file reads back and writes the
// same bytes again.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/D3DMesh.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace MeshFuzz {

using MetaStreamTest::Bytes;

inline bool Consistent(const D3DMesh& mesh) {
    const K3MeshData& data = mesh.mMeshData;
    if (mesh.mVersion < D3DMesh::kFirstVersion || mesh.mVersion > D3DMesh::kVersion)
        return false;
    const bool bSkinningFlag = (data.mFlags.mFlags & K3MeshData::kFlag_CPUSkinning) != 0;
    if (bSkinningFlag != (data.mpCPUSkinningData.Get() != nullptr))
        return false;
    for (const Ptr<K3MeshVertexState>& state : data.mVertexStates)
        if (!state)
            return false;
    return true;
}

// False when a read breaks the rules above.
inline bool ReadMeshInput(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    auto mesh = std::make_unique<D3DMesh>();
    if (MetaStreamTest::ReadObject(file, *mesh) != eMetaOp_Succeed)
        return true;
    if (!Consistent(*mesh))
        return false;
    const Bytes written = MetaStreamTest::WriteObject(*mesh);
    if (written.empty())
        return false;
    auto again = std::make_unique<D3DMesh>();
    if (MetaStreamTest::ReadObject(written, *again) != eMetaOp_Succeed || !Consistent(*again))
        return false;
    return MetaStreamTest::WriteObject(*again) == written;
}

// Meshes the engine builds and stores: an empty one, and one with a level,
// a batch, a transform and an indexed vertex state holding its bytes.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    auto empty = std::make_unique<D3DMesh>();
    empty->mName = "empty.d3dmesh";
    seeds.push_back(MetaStreamTest::WriteObject(*empty));

    auto mesh = std::make_unique<D3DMesh>();
    mesh->mName = "seed.d3dmesh";
    K3MeshData& meshData = mesh->mMeshData;
    K3MeshLOD lod;
    K3MeshBatch batch;
    batch.mTextureIndices.mIndex[0] = 0;
    batch.mBatchUsage.mFlags = 3;
    lod.mBatches.PushBack(batch);
    meshData.mLODs.PushBack(lod);
    meshData.mMaterials.PushBack(K3MeshMaterial::Make(Handle<PropertySet>(), Symbol("hull")));
    meshData.mTexCoordTransforms[3].mOffset = Vector2(0.5f, 0.25f);
    meshData.mPropertyKeyBase = Symbol("seed");
    meshData.mVertexCount = 4;
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    const K3MeshAttributeDesc attributes[] = {{2, eVertexSemantic_Position, 0}, {25, eVertexSemantic_Color, 0}};
    K3MeshBuffer* const vertices = state->AddVertexBuffer(4, attributes, 2, 0, false, nullptr);
    Ptr<K3MeshBuffer> indices = K3MeshBuffer::CreateIndexBuffer(6, 0, 0);
    state->SetIndexBuffer(indices);
    for (K3MeshBuffer* const buffer : {vertices, indices.Get()})
        if (void* const bytes = buffer ? buffer->GetCPUData() : nullptr)
            std::memset(bytes, 0x11, buffer->GetByteSize());
    meshData.mVertexStates.PushBack(state);
    seeds.push_back(MetaStreamTest::WriteObject(*mesh));
    return seeds;
}

} // namespace MeshFuzz
