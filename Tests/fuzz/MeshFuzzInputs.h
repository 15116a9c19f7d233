#pragma once

// What the mesh fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "d3dmesh" file, read into an
// empty mesh. A read either fails, or gives a version from 19 to 25,
// skinning data exactly when its flag is set (with no more vertices to skin
// than the states' buffers hold), and vertex states that are all there.
// The mesh then writes; the written file reads back and writes the same
// bytes again.

#include "../metastream/MetaStreamTestSupport.h"
#include "SkinningDataFuzzInputs.h"

#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/D3DMesh.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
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
    for (const Ptr<K3MeshVertexState>& state : data.mVertexStates) {
        if (!state)
            return false;
        // The skinned buffer is sized by the mesh's count beside the state's own.
        for (int32_t i = 0; data.mpCPUSkinningData && i < state->GetVertexBufferCount(); ++i) {
            const K3MeshBuffer* const buffer = state->GetVertexBuffer(i);
            if (buffer && buffer->mCount < data.mVertexCount)
                return false;
        }
    }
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
    // Gone, the mesh leaves its internal resources' names free: read again,
    // they register under the same names.
    mesh.reset();
    auto again = std::make_unique<D3DMesh>();
    if (MetaStreamTest::ReadObject(written, *again) != eMetaOp_Succeed || !Consistent(*again))
        return false;
    return MetaStreamTest::WriteObject(*again) == written;
}

// One object stored inside a mesh file: its name's and its type's Symbols
// and the bytes of its block.
struct StoredResource {
    uint64_t mName;
    uint64_t mType;
    Bytes mBody;
};

// A "d3dmesh" file written from the stored layout, without the engine: a
// current-format meta stream with no version records; the name, version
// and tool properties; the internal resources from version 22; the
// legacy-block flag (and its block); the mesh data in a block. A mesh with
// geometry has one level of one batch drawing a triangle from one vertex
// state, a 16-bit index buffer and a float3 position buffer whose bytes
// stand in the asynchronous section, index buffer first.
struct StoredMesh {
    const char* mpName = "seed.d3dmesh";
    int32_t mVersion = 25;
    bool mbGeometry = false;
    // The batch's texture slots as stored, (slot, index) pairs before the
    // closing -1, and its usage bits; then what a read makes of them.
    std::vector<std::pair<uint32_t, int32_t>> mTextureSlots = {{0, 3}, {1, 4}};
    uint32_t mBatchUsage = 3;
    int32_t mReadSlots[2] = {3, 4};
    uint32_t mDerivedBits = 30;
    std::vector<StoredResource> mInternal;   // from version 22
    int32_t mRegistered = 0;                 // those of a type the engine makes
    Bytes mLegacyBlock;                 // announced when not empty
    uint64_t mKeyBase = 0;              // the Symbol mPropertyKeyBase
    uint32_t mFlags = 0;                // 0x1 skinned, 0x10 CPU skinning record
    int32_t mTransformPosition = -1;    // one texture-coordinate transform
    std::vector<SkinningDataFuzz::StoredRun> mSkinning;   // under flag 0x10
};

inline constexpr float kBox[6] = {0.0f, 0.0f, -1.0f, 1.0f, 2.0f, 0.0f};
inline constexpr float kSphere[4] = {0.5f, 1.0f, -0.5f, 1.5f};
inline constexpr uint16_t kIndices[3] = {0, 1, 2};
inline constexpr float kPositions[9] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, -1.0f};

// A bounding box (unblocked) then a sphere (blocked).
inline void Bounds(MetaStreamTest::ByteWriter& w) {
    for (const float v : kBox)
        w.F32(v);
    MetaStreamTest::ByteWriter sphere;
    for (const float v : kSphere)
        sphere.F32(v);
    w.Block(sphere.bytes);
}

inline Bytes WriteStoredMesh(const StoredMesh& m) {
    using MetaStreamTest::ByteWriter;
    const auto bits = [](uint32_t word) { return ByteWriter().U32(word).bytes; };
    uint32_t symbols = 0;
    ByteWriter data;
    if (m.mbGeometry) {
        ByteWriter batch;
        Bounds(batch);
        batch.U32(m.mBatchUsage);
        batch.U32(0).U32(2).U32(0).U32(1);                          // vertices 0-2, index 0, one triangle
        ByteWriter slots;
        for (const auto& [slot, index] : m.mTextureSlots)
            slots.U32(slot).I32(index);
        batch.Block(slots.I32(-1).bytes);
        batch.I32(-1).I32(0).I32(-1);                               // material, palette, transform
        ByteWriter lod;
        lod.Block(ByteWriter().I32(1).Append(batch.bytes).bytes);
        lod.Block(bits(0x1));                                       // mVertexStreams: position
        Bounds(lod);
        lod.U32(0).F32(0.25f);                                      // vertex state 0, pixel size
        data.Block(ByteWriter().I32(1).Append(lod.bytes).bytes);
    } else {
        data.Block(ByteWriter().I32(0).bytes);                      // mLODs
    }
    data.Block(ByteWriter().I32(0).bytes);                          // mTextures
    data.Block(ByteWriter().I32(0).bytes);                          // mMaterials
    data.Block(ByteWriter().I32(0).bytes);                          // mMaterialOverrides
    if (!m.mSkinning.empty()) {
        ByteWriter palette;
        palette.I32(1).I32(6);                                      // one palette of six bones
        for (uint64_t bone = 1; bone <= 6; ++bone, ++symbols) {
            palette.U64(bone);
            Bounds(palette);
            palette.I32(3);
        }
        data.Block(palette.bytes);
    } else {
        data.Block(ByteWriter().I32(0).bytes);                      // mBonePalettes
    }
    data.Block(ByteWriter().I32(0).bytes);                          // mLocalTransformPalettes
    data.Block(ByteWriter().Block(bits(0x5)).Block(bits(0x3)).Block(bits(0x9)).bytes);   // requirements
    data.Block(bits(m.mbGeometry ? 0x1 : 0));                       // mVertexStreams
    Bounds(data);
    data.I32(0).U64(m.mKeyBase);                                    // mEndianType, mPropertyKeyBase
    ++symbols;
    data.U32(m.mbGeometry ? 3 : 0).U32(m.mFlags);                   // mVertexCount, mFlags
    if (m.mTransformPosition >= 0)
        data.U32(1).U32(uint32_t(m.mTransformPosition)).F32(2.0f).F32(2.0f).F32(0.5f).F32(0.0f);
    else
        data.U32(0);
    if (m.mFlags & 0x10)
        data.Append(SkinningDataFuzz::WriteStoredSkinningRecord({m.mSkinning, 0, 0x40}));
    ByteWriter pixels;
    if (m.mbGeometry) {
        data.I32(1);                                                // one vertex state
        data.U32(0).U32(1).U32(1);                                  // per instance, buffers, attributes
        data.I32(0).I32(2).U32(0).U32(0).U32(0);                    // position, float3, index 0, buffer 0 at 0
        data.Text("1");                                             // an index buffer follows
        data.I32(0).I32(2).I32(0).U32(3).U32(2);                    // static, index buffer, 16-bit
        data.I32(0).I32(1).I32(-1).U32(3).U32(12);                  // static, vertex buffer, float3
        for (const uint16_t index : kIndices)
            pixels.U16(index);
        for (const float v : kPositions)
            pixels.F32(v);
    } else {
        data.I32(0);
    }

    ByteWriter body;
    body.Block(ByteWriter().Str(m.mpName).bytes);
    body.I32(m.mVersion).Text("0");                                 // mToolProps: none
    if (m.mVersion >= 22) {
        body.I32(int32_t(m.mInternal.size()));
        for (const StoredResource& resource : m.mInternal) {
            body.U64(resource.mName).U64(resource.mType).Block(resource.mBody);
            ++symbols;
        }
    }
    body.U32(m.mLegacyBlock.empty() ? 0 : 1);
    if (!m.mLegacyBlock.empty())
        body.Block(m.mLegacyBlock);
    body.Block(data.bytes);
    ByteWriter debug;
    for (uint32_t i = 0; i < symbols; ++i)
        debug.U32(0);                                               // a Symbol's text, never kept
    return MetaStreamTest::MakeVersion5(body.bytes, debug.bytes, pixels.bytes);
}

// Meshes as the stored layout has them: an empty one; a triangle of version
// 25 with a texture-coordinate transform; one of version 21 with a legacy
// block; a skinned triangle carrying its CPU skinning record; triangles of
// versions 19 and 22, the latter with two strings of one name and an object
// of a type nobody describes inside; and batches whose slots are -1 alone
// or the keys 1, 7 and -1.
inline std::vector<StoredMesh> StoredMeshes() {
    StoredMesh empty;
    empty.mpName = "empty.d3dmesh";
    StoredMesh boat;
    boat.mpName = "boat.d3dmesh";
    boat.mbGeometry = true;
    boat.mKeyBase = 0x0123456789ABCDEFull;
    boat.mTransformPosition = 2;
    StoredMesh old = boat;
    old.mpName = "old.d3dmesh";
    old.mVersion = 21;
    old.mLegacyBlock = MetaStreamTest::ByteWriter().U32(7).Text("legacy bytes").bytes;
    old.mTransformPosition = -1;
    StoredMesh skinned = boat;
    skinned.mpName = "skinned.d3dmesh";
    skinned.mFlags = 0x11;
    skinned.mSkinning = {{2, {0, 5}}, {1, {3}}};
    StoredMesh first = boat;
    first.mpName = "first.d3dmesh";
    first.mVersion = 19;
    StoredMesh inside = boat;
    inside.mpName = "inside.d3dmesh";
    inside.mVersion = 22;
    const uint64_t stringType = GetMetaClassDescription<String>()->mHash.GetCRC();
    inside.mInternal = {{7, stringType, MetaStreamTest::ByteWriter().Str("first").bytes},
                        {7, stringType, MetaStreamTest::ByteWriter().Str("second").bytes},
                        {8, 0x0123456789ABCDEFull, MetaStreamTest::ByteWriter().Text("never read").bytes}};
    inside.mRegistered = 2;
    StoredMesh bare = boat;
    bare.mpName = "bare.d3dmesh";
    bare.mTextureSlots = {};
    bare.mBatchUsage = 1;
    bare.mReadSlots[0] = bare.mReadSlots[1] = -1;
    bare.mDerivedBits = 0x2;
    StoredMesh keys = bare;
    keys.mpName = "keys.d3dmesh";
    keys.mTextureSlots = {{1, 5}, {7, 9}};
    keys.mBatchUsage = 2;
    keys.mReadSlots[1] = 5;
    keys.mDerivedBits = 0;
    return {empty, boat, old, skinned, first, inside, bare, keys};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredMeshes(), WriteStoredMesh);
}

} // namespace MeshFuzz
