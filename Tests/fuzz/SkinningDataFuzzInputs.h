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

// Records the engine stores: positions only in one run of two bones, and
// normal, tangent and second normal in runs of 0 to 4 bones.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    Ptr<K3MeshCPUSkinningData> positions = new K3MeshCPUSkinningData;
    if (K3MeshCPUSkinningEntry* const entry = positions->mEntries.AddElement()) {
        entry->mNumVerts = 3;
        entry->mBoneCount = 2;
        entry->mBoneIndices[1] = 5;
    }
    positions->mPositionFormat = 2;
    positions->mWeightFormat = 21;
    positions->mVertexSize = 20;
    positions->mData.SetData(3 * 20, nullptr);
    positions->mData.Fill(0x3C);
    seeds.push_back(MetaStreamTest::WriteObject(*positions));

    Ptr<K3MeshCPUSkinningData> vectors = new K3MeshCPUSkinningData;
    uint32_t vertices = 0;
    for (uint32_t bones = 0; bones <= 4; ++bones) {
        if (K3MeshCPUSkinningEntry* const entry = vectors->mEntries.AddElement()) {
            entry->mNumVerts = bones + 1;
            entry->mBoneCount = bones;
            for (uint32_t k = 0; k < bones; ++k)
                entry->mBoneIndices[k] = uint16_t(k + bones);
            vertices += bones + 1;
        }
    }
    vectors->mPositionFormat = 2;
    vectors->mWeightFormat = 21;
    vectors->mNormalFormat = 25;
    for (const uint32_t bit : {K3MeshData::kStream_Normal, K3MeshData::kStream_Tangent, K3MeshData::kStream_SecondNormal})
        vectors->mVertexStreams.Set(bit);
    vectors->mNormalCount = 3;
    vectors->mVertexSize = 32;
    vectors->mData.SetData(int32_t(vertices * 32), nullptr);
    vectors->mData.Fill(0x81);
    seeds.push_back(MetaStreamTest::WriteObject(*vectors));
    return seeds;
}

} // namespace SkinningDataFuzz
