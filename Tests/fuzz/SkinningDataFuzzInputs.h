#pragma once

// What the skinning-data fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are a meta stream holding one
// CPU skinning record, read into a new record and checked against a mesh of
// 64 vertices whose first bone palette has 8 bones. A read that succeeds
// holds no more data bytes than the input. Data that passes the check can
// be skinned: every run has at most four bones, uses bones of the palette
// and stays inside the vertex count and the data bytes, and the vertex
// layout is the one the skinning routines read; it is skinned into a block
// of exactly the mesh's vertices in every skinned vector format, which must
// neither write past the block nor pick no kernels. The record then writes,
// and the written stream reads back and writes the same bytes.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningJob.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace SkinningDataFuzz {

using MetaStreamTest::Bytes;

constexpr uint32_t kMeshVertices = 64;
constexpr int32_t kPaletteBones = 8;

inline K3MeshData MakeMesh() {
    K3MeshData mesh;
    mesh.mVertexCount = kMeshVertices;
    if (DCArray<K3MeshBonePaletteEntry>* const palette = mesh.mBonePalettes.AddElement())
        for (int32_t i = 0; i < kPaletteBones; ++i)
            palette->AddElement();
    return mesh;
}

// What the skinning routines need, tested apart from the check.
inline bool CanBeSkinned(const K3MeshCPUSkinningData& data) {
    if (data.mPositionFormat != 2 || data.mWeightFormat != 21 || data.mNormalCount > 3 ||
        (data.mNormalCount > 0 && data.mNormalFormat != 25) || data.mVertexSize != 20 + 4 * data.mNormalCount)
        return false;
    uint64_t vertices = 0;
    for (const K3MeshCPUSkinningEntry& entry : data.mEntries) {
        if (entry.mBoneCount > 4)
            return false;
        for (uint32_t k = 0; k < entry.mBoneCount; ++k)
            if (entry.mBoneIndices[k] >= kPaletteBones)
                return false;
        vertices += entry.mNumVerts;
    }
    return vertices <= kMeshVertices && vertices * data.mVertexSize <= uint64_t(data.mData.GetSize());
}

// Skins checked data in each skinned vector format, with each set of
// kernels the processor has, with bones that scale
// and move; false when no kernel set is found or a guard byte changed.
inline bool SkinsInsideItsBlock(const K3MeshCPUSkinningData& data) {
    Matrix4 bones[kPaletteBones];
    for (int32_t i = 0; i < kPaletteBones; ++i)
        bones[i].SetScaleTranslation(Vector3(float(i), 0.5f, -2.0f), Vector3(1e30f, float(-i), 3.0f));
    constexpr uint8_t kGuard = 0xA5;
    for (const int32_t instructions : {eSkinningInstructions_SSE2, eSkinningInstructions_AVX2, eSkinningInstructions_AVX512})
    for (const int32_t format : {20, 24, 25}) {
        const K3MeshCPUSkinningKernelSet* const kernels = FindCPUSkinningKernels(data, 2, format, instructions);
        if (!kernels)
            return false;
        const size_t size = size_t(kMeshVertices) * kernels->mDestinationStride;
        std::vector<uint8_t> block(size + 64, kGuard);
        RunCPUSkinning(*kernels, data, bones, block.data(), kernels->mDestinationStride);
        for (size_t i = size; i < block.size(); ++i)
            if (block[i] != kGuard)
                return false;
    }
    return true;
}

// False when a read breaks the rules above.
inline bool ReadSkinningDataInput(const uint8_t* bytes, size_t size) {
    const Bytes file(bytes, bytes + size);
    Ptr<K3MeshCPUSkinningData> data = new K3MeshCPUSkinningData;
    if (MetaStreamTest::ReadObject(file, *data) != eMetaOp_Succeed)
        return true;
    if (uint64_t(data->mData.GetSize()) > size || (data->mData.GetSize() == 0) != (data->mData.GetData() == nullptr))
        return false;
    const K3MeshData mesh = MakeMesh();
    if (data->Check(mesh, nullptr) && (!CanBeSkinned(*data) || !SkinsInsideItsBlock(*data)))
        return false;
    const Bytes written = MetaStreamTest::WriteObject(*data);
    if (written.empty())
        return false;
    Ptr<K3MeshCPUSkinningData> again = new K3MeshCPUSkinningData;
    if (MetaStreamTest::ReadObject(written, *again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(*again) == written;
}

// A CPU skinning record written from the stored layout, without the engine:
// its members in order, the entry array, the stream bits and the data bytes
// each in a block of their own.
struct StoredRun {
    uint32_t mVertices = 0;
    std::vector<uint16_t> mBones;   // at most four
};

struct StoredSkinning {
    std::vector<StoredRun> mRuns;
    uint32_t mStreamBits = 0;       // normal 1, tangent 2, second normal 5
    uint8_t mFill = 0;              // the value of every data byte
};

// The record's members: formats 2, 21 and 25 (-1 without vectors), one
// vector for each stream bit, 20 + 4 bytes a vector for each vertex.
inline Bytes WriteStoredSkinningRecord(const StoredSkinning& s) {
    using MetaStreamTest::ByteWriter;
    ByteWriter entries;
    entries.I32(int32_t(s.mRuns.size()));
    uint32_t vertices = 0;
    for (const StoredRun& run : s.mRuns) {
        entries.U32(run.mVertices).U32(uint32_t(run.mBones.size()));
        for (size_t k = 0; k < 4; ++k)
            entries.U16(k < run.mBones.size() ? run.mBones[k] : 0);
        vertices += run.mVertices;
    }
    const uint32_t vectors = uint32_t(std::popcount(s.mStreamBits));
    const uint32_t vertexSize = 20 + 4 * vectors;
    ByteWriter data;
    data.I32(int32_t(vertices * vertexSize));
    for (uint32_t i = 0; i < vertices * vertexSize; ++i)
        data.U8(s.mFill);
    ByteWriter w;
    w.Block(entries.bytes);
    w.I32(2).I32(21).I32(vectors > 0 ? 25 : -1);
    w.Block(ByteWriter().U32(s.mStreamBits).bytes);
    w.U32(vectors).U32(vertexSize);
    w.Block(data.bytes);
    return w.bytes;
}

// Records as stored: positions only in one run of two bones, and normal,
// tangent and second normal in runs of 0 to 4 bones.
inline std::vector<StoredSkinning> StoredRecords() {
    StoredSkinning positions{{{3, {0, 5}}}, 0, 0x3C};
    StoredSkinning vectors{{}, (1u << 1) | (1u << 2) | (1u << 5), 0x81};
    for (uint16_t bones = 0; bones <= 4; ++bones) {
        StoredRun run{uint32_t(bones + 1), {}};
        for (uint16_t k = 0; k < bones; ++k)
            run.mBones.push_back(uint16_t(k + bones));
        vectors.mRuns.push_back(run);
    }
    return {positions, vectors};
}

// A meta stream holding one record.
inline Bytes WriteStoredSkinning(const StoredSkinning& record) {
    return MetaStreamTest::MakeVersion5(WriteStoredSkinningRecord(record));
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredRecords(), WriteStoredSkinning);
}

} // namespace SkinningDataFuzz
