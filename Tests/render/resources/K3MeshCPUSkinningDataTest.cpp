// CPU skinning data: its stored form laid out by hand and read back, the
// load check that keeps data the skinning routines cannot run on away from
// them, and the skinned vertex buffer added to a mesh instance's state.

#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"

#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/D3DMesh.h"

#include "../../fuzz/SavedFuzzInputs.h"
#include "../../fuzz/SkinningDataFuzzInputs.h"
#include "../../metastream/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

// The bone count comes from the list, and the slots behind it take the filler: MakeRun(2, {0, 2},
// 7) stores 0, 2, 7, 7. The filler lets a test tell a slot that is merely stored from one that is
// used.
K3MeshCPUSkinningEntry MakeRun(uint32_t vertices, std::vector<uint16_t> bones, uint16_t unused = 0) {
    K3MeshCPUSkinningEntry entry;
    entry.mNumVerts = vertices;
    entry.mBoneCount = uint32_t(bones.size());
    for (uint32_t k = 0; k < K3MeshCPUSkinningEntry::kMaxBones; ++k)
        entry.mBoneIndices[k] = k < bones.size() ? bones[k] : unused;
    return entry;
}

// Positions, weights, normals and second normals: 28 bytes a vertex. Runs
// of 2 vertices on bones (0, 2) and 1 vertex on no bone.
Ptr<K3MeshCPUSkinningData> MakeData() {
    Ptr<K3MeshCPUSkinningData> data = new K3MeshCPUSkinningData;
    *data->mEntries.AddElement() = MakeRun(2, {0, 2}, 7);
    *data->mEntries.AddElement() = MakeRun(1, {});
    data->mPositionFormat = 2;
    data->mWeightFormat = 21;
    data->mNormalFormat = 25;
    data->mVertexStreams.Set(K3MeshData::kStream_Normal);
    data->mVertexStreams.Set(K3MeshData::kStream_SecondNormal);
    // Has to equal the number of vector streams set above, and the size below follows from it: 20
    // bytes of position and weights plus 4 for each vector, 20 + 2 * 4 = 28. Check tests both.
    data->mNormalCount = 2;
    data->mVertexSize = 28;
    // An ASSERT cannot be used in a function that returns a value, hence EXPECT. The loop then
    // fills the buffer; its largest value, 83 * 3 = 249, still fits a byte, so no two bytes are
    // equal.
    EXPECT_TRUE(data->mData.SetData(3 * 28, nullptr));
    for (int32_t i = 0; i < data->mData.GetSize(); ++i)
        static_cast<uint8_t*>(data->mData.GetData())[i] = uint8_t(i * 3);
    return data;
}

// A mesh of 4 vertices whose first bone palette has 3 bones.
K3MeshData MakeMesh(const Ptr<K3MeshCPUSkinningData>& data) {
    // One vertex more than the runs of MakeData cover, and enough bones for their highest index,
    // 2. The data pointer may be null, which gives a mesh without CPU skinning.
    K3MeshData mesh;
    mesh.mVertexCount = 4;
    DCArray<K3MeshBonePaletteEntry>* const palette = mesh.mBonePalettes.AddElement();
    for (int i = 0; i < 3; ++i)
        palette->AddElement();
    mesh.mpCPUSkinningData = data;
    return mesh;
}

// Low byte first. The writer is handed back so that calls nest, and the innermost writes first:
// U16(U16(w, 0), 2) stores 0 and then 2.
ByteWriter& U16(ByteWriter& w, uint16_t v) { return w.U8(uint8_t(v)).U8(uint8_t(v >> 8)); }

TEST(CPUSkinningDataStream, MembersAreStoredInOrderAndReadBack) {
    Ptr<K3MeshCPUSkinningData> data = MakeData();
    const Bytes file = MetaStreamTest::WriteObject(*data);
    ASSERT_FALSE(file.empty());

    // Entries, formats, stream bits and data are blocks with their own
    // sizes in front; the numbers are not.
    ByteWriter w;
    // A block's size counts its own four bytes. Here that is 4 for the size, 4 for the number of
    // entries and 16 for each entry (two 32-bit numbers and four 16-bit bone slots), 40 in all.
    w.U32(4 + 4 + 2 * 16).U32(2);
    w.U32(2).U32(2);
    // The slots past the bone count are stored too, so the filler 7 appears twice.
    U16(U16(U16(U16(w, 0), 2), 7), 7);
    w.U32(1).U32(0);
    U16(U16(U16(U16(w, 0), 0), 0), 0);
    w.U32(2).U32(21).U32(25);
    w.U32(8).U32((1u << 1) | (1u << 5));
    w.U32(2).U32(28);
    // 84 is 3 vertices of 28 bytes; the size and the byte count add 8, so the block's size is 92.
    w.U32(4 + 4 + 84).U32(84);
    for (int i = 0; i < 84; ++i)
        w.U8(uint8_t(i * 3));
    EXPECT_EQ(w.bytes, MetaStreamTest::FirstSection(file));

    Ptr<K3MeshCPUSkinningData> back = new K3MeshCPUSkinningData;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(file, *back));
    ASSERT_EQ(2, back->mEntries.GetSize());
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(data->mEntries[i].mNumVerts, back->mEntries[i].mNumVerts);
        EXPECT_EQ(data->mEntries[i].mBoneCount, back->mEntries[i].mBoneCount);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(data->mEntries[i].mBoneIndices[k], back->mEntries[i].mBoneIndices[k]);
    }
    EXPECT_EQ(2, back->mPositionFormat);
    EXPECT_EQ(21, back->mWeightFormat);
    EXPECT_EQ(25, back->mNormalFormat);
    EXPECT_TRUE(back->mVertexStreams == data->mVertexStreams);
    EXPECT_EQ(2u, back->mNormalCount);
    EXPECT_EQ(28u, back->mVertexSize);
    EXPECT_TRUE(MetaStreamTest::Equivalent(back->mData, data->mData));
    // Writing the read object again must give the same file, which also covers stored values that
    // the field checks above leave out.
    EXPECT_EQ(file, MetaStreamTest::WriteObject(*back));

    // A copy holds the same values in storage of its own.
    K3MeshCPUSkinningData copy(*back);
    EXPECT_NE(copy.mData.GetData(), back->mData.GetData());
    EXPECT_EQ(file, MetaStreamTest::WriteObject(copy));
}

TEST(CPUSkinningDataCheck, DataTheSkinningCannotRunOnIsRefused) {
    struct CheckCase {
        const char* mName;
        std::function<void(K3MeshCPUSkinningData&, K3MeshData&)> mChange;
        // Empty when the data passes.
        const char* mWhy;
    };
    // Each case starts from data that passes and names the exact message, so rewording one in
    // Check means changing it here. The vertex limit is an upper bound: a mesh of 100 vertices
    // accepts runs that cover 3, a mesh of 2 does not.
    const CheckCase cases[] = {
        {"as made", [](K3MeshCPUSkinningData&, K3MeshData&) {}, ""},
        {"unused bone slots are not looked at", [](K3MeshCPUSkinningData& d, K3MeshData&) { d.mEntries[1] = MakeRun(1, {}, 900); }, ""},
        {"vertex format without vectors is not looked at",
         [](K3MeshCPUSkinningData& d, K3MeshData&) {
             // Streams, count and size have to change together, or the count and size checks would
             // refuse the data: no vectors leave 20 + 0 bytes. With no vector to read, even format
             // -1 passes.
             d.mVertexStreams = BitSetBase<1>();
             d.mNormalCount = 0;
             d.mVertexSize = 20;
             d.mNormalFormat = -1;
         },
         ""},
        {"runs may cover fewer vertices and bytes",
         [](K3MeshCPUSkinningData& d, K3MeshData& m) { m.mVertexCount = 100; }, ""},
        {"five bones", [](K3MeshCPUSkinningData& d, K3MeshData&) { d.mEntries[0].mBoneCount = 5; },
         "run 0 has 5 bones, at most 4"},
        {"bone past the palette", [](K3MeshCPUSkinningData& d, K3MeshData&) { d.mEntries[0] = MakeRun(2, {1, 3}); },
         "run 0 uses bone 3, the first bone palette has 3"},
        {"only the first palette counts",
         [](K3MeshCPUSkinningData&, K3MeshData& m) {
             // The second palette becomes a copy of the first with a fourth bone, then the first
             // is cut to two. Run 0 uses bones 0 and 2; bone 2 now exists in the second palette
             // alone, so the data is refused.
             m.mBonePalettes.AddElement();
             m.mBonePalettes[1] = m.mBonePalettes[0];
             m.mBonePalettes[1].AddElement();
             m.mBonePalettes[0].Truncate(2);
         },
         "run 0 uses bone 2, the first bone palette has 2"},
        {"no palettes", [](K3MeshCPUSkinningData&, K3MeshData& m) { m.mBonePalettes.Truncate(0); },
         "no bones in the first bone palette"},
        {"empty first palette", [](K3MeshCPUSkinningData&, K3MeshData& m) { m.mBonePalettes[0].Truncate(0); },
         "no bones in the first bone palette"},
        {"more vertices than the mesh", [](K3MeshCPUSkinningData&, K3MeshData& m) { m.mVertexCount = 2; },
         "runs cover 3 vertices, the mesh has 2"},
        {"a run count that wraps 32 bits",
         [](K3MeshCPUSkinningData& d, K3MeshData& m) {
             // 2 + 4294967295 is 4294967297, which in 32 bits would wrap to 1 and slip under both
             // the vertex and the byte limit. The sum therefore has to be wider than 32 bits.
             d.mEntries[1].mNumVerts = 0xFFFFFFFFu;
             m.mVertexCount = 0xFFFFFFFFu;
         },
         "runs cover 4294967297 vertices, the mesh has 4294967295"},
        {"more bytes than held", [](K3MeshCPUSkinningData& d, K3MeshData&) { d.mData.SetData(83, nullptr); },
         "runs take 84 bytes, the data holds 83"},
        {"vertex size", [](K3MeshCPUSkinningData& d, K3MeshData&) { d.mVertexSize = 32; },
         "vertex size 32, 2 vectors make 28"},
        {"vector count against the stream bits",
         [](K3MeshCPUSkinningData& d, K3MeshData&) { d.mVertexStreams.Set(K3MeshData::kStream_Tangent); },
         "2 vectors per vertex, the stream bits name 3"},
        {"position format", [](K3MeshCPUSkinningData& d, K3MeshData&) { d.mPositionFormat = 3; },
         "formats 3 (position), 21 (weights), 25 (vectors) are not skinned"},
        {"weight format", [](K3MeshCPUSkinningData& d, K3MeshData&) { d.mWeightFormat = 20; },
         "formats 2 (position), 20 (weights), 25 (vectors) are not skinned"},
        {"vector format", [](K3MeshCPUSkinningData& d, K3MeshData&) { d.mNormalFormat = 24; },
         "formats 2 (position), 21 (weights), 24 (vectors) are not skinned"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Ptr<K3MeshCPUSkinningData> data = MakeData();
        K3MeshData mesh = MakeMesh(data);
        c.mChange(*data, mesh);
        String why;
        EXPECT_EQ(*c.mWhy == 0, data->Check(mesh, &why));
        EXPECT_EQ(std::string(c.mWhy), why.c_str());
    }
}

TEST(CPUSkinnedVertexBuffer, HoldsThePositionAndTheDataVectors) {
    struct StrideCase {
        std::vector<uint32_t> mStreamBits;
        uint32_t mStride;
        // Kind and index of each attribute after the position.
        std::vector<std::pair<int32_t, int32_t>> mVectors;
    };
    // 12 bytes of position plus 8 for each vector, so three vectors give 12 + 3 * 8 = 36. The
    // larger cases set their bits in reverse, yet the attributes are expected as normal, tangent,
    // second normal: the order of setting does not matter. The second normal is a normal with
    // index 1.
    const StrideCase cases[] = {
        {{}, 12, {}},
        {{K3MeshData::kStream_Normal}, 20, {{eVertexSemantic_Normal, 0}}},
        {{K3MeshData::kStream_Tangent, K3MeshData::kStream_Normal}, 28,
         {{eVertexSemantic_Normal, 0}, {eVertexSemantic_Tangent, 0}}},
        {{K3MeshData::kStream_SecondNormal, K3MeshData::kStream_Tangent, K3MeshData::kStream_Normal}, 36,
         {{eVertexSemantic_Normal, 0}, {eVertexSemantic_Tangent, 0}, {eVertexSemantic_Normal, 1}}},
    };
    for (const StrideCase& c : cases) {
        SCOPED_TRACE(c.mStride);
        // Only the stream bits are set, no runs and no formats, which is enough to lay out the
        // buffer; the number of vertices comes from the mesh.
        Ptr<K3MeshCPUSkinningData> data = new K3MeshCPUSkinningData;
        for (const uint32_t bit : c.mStreamBits)
            data->mVertexStreams.Set(bit);
        K3MeshData mesh = MakeMesh(data);
        mesh.mVertexCount = 9;
        Ptr<K3MeshVertexState> state = new K3MeshVertexState;
        K3MeshCPUSkinningTarget target;

        K3MeshBuffer* const buffer = AddSkinnedVertexBuffer(target, *state, mesh);
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(buffer, target.mpSkinnedVertexBuffer.Get());
        EXPECT_EQ(2, target.mSkinnedPositionFormat);
        // Skinned vectors use format 20 at 8 bytes each, the stored ones format 25 at 4 bytes, so
        // the same vectors take different strides before and after skinning.
        EXPECT_EQ(20, target.mSkinnedVectorFormat);
        EXPECT_EQ(c.mStride, buffer->mStride);
        EXPECT_EQ(9u, buffer->mCount);
        EXPECT_EQ(eGFXUsage_Dynamic, buffer->mResourceUsage);
        ASSERT_EQ(int32_t(1 + c.mVectors.size()), state->GetAttributeCount());
        EXPECT_EQ(eVertexSemantic_Position, state->GetAttribute(0).mAttribute);
        EXPECT_EQ(2, state->GetAttribute(0).mFormat);
        for (size_t i = 0; i < c.mVectors.size(); ++i) {
            const GFXPlatformAttributeParams& row = state->GetAttribute(int32_t(i + 1));
            EXPECT_EQ(c.mVectors[i].first, row.mAttribute) << i;
            EXPECT_EQ(c.mVectors[i].second, row.mAttributeIndex) << i;
            EXPECT_EQ(20, row.mFormat) << i;
            EXPECT_EQ(int32_t(12 + 8 * i), row.mBufferOffset) << i;
        }
    }
}

// The clone's own position and normal move to the skinned buffer; its
// other attributes stay where they were and a tangent is added.
TEST(CPUSkinnedVertexBuffer, RebindsWhatTheStateHasAndAddsTheRest) {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    // Each row is format, semantic and index. Position and normal take 12 and 4 bytes, which puts
    // the texture coordinate at offset 16.
    const K3MeshAttributeDesc own[] = {
        {2, eVertexSemantic_Position, 0}, {25, eVertexSemantic_Normal, 0}, {1, eVertexSemantic_TexCoord, 0}};
    ASSERT_NE(nullptr, state->AddVertexBuffer(5, own, 3, eGFXUsage_Static, false, nullptr));

    Ptr<K3MeshCPUSkinningData> data = new K3MeshCPUSkinningData;
    data->mVertexStreams.Set(K3MeshData::kStream_Normal);
    data->mVertexStreams.Set(K3MeshData::kStream_Tangent);
    K3MeshData mesh = MakeMesh(data);
    mesh.mVertexCount = 5;
    K3MeshCPUSkinningTarget target;
    ASSERT_NE(nullptr, AddSkinnedVertexBuffer(target, *state, mesh));

    struct Row {
        int32_t mKind, mIndex, mFormat, mBuffer, mOffset;
    };
    // Buffer 0 is the state's own, 1 the skinned one. Rebound attributes keep their place in the
    // list but take the new buffer, format and offset, so the normal goes from format 25 to 20.
    // The texture coordinate is still at 16, as the first buffer is not repacked. The tangent goes
    // to the end of the list, at offset 12 + 8 = 20.
    const Row expected[] = {
        {eVertexSemantic_Position, 0, 2, 1, 0},
        {eVertexSemantic_Normal, 0, 20, 1, 12},
        {eVertexSemantic_TexCoord, 0, 1, 0, 16},
        {eVertexSemantic_Tangent, 0, 20, 1, 20},
    };
    ASSERT_EQ(2, state->GetVertexBufferCount());
    ASSERT_EQ(int32_t(std::size(expected)), state->GetAttributeCount());
    for (int32_t i = 0; i < int32_t(std::size(expected)); ++i) {
        SCOPED_TRACE(i);
        const GFXPlatformAttributeParams& row = state->GetAttribute(i);
        EXPECT_EQ(expected[i].mKind, row.mAttribute);
        EXPECT_EQ(expected[i].mIndex, row.mAttributeIndex);
        EXPECT_EQ(expected[i].mFormat, row.mFormat);
        EXPECT_EQ(expected[i].mBuffer, row.mBufferIndex);
        EXPECT_EQ(expected[i].mOffset, row.mBufferOffset);
    }
    EXPECT_EQ(28u, target.mpSkinnedVertexBuffer->mStride);

    // Without skinning data nothing is added and the target stays as it was.
    K3MeshData plain = MakeMesh(nullptr);
    // A new target, so that -1 and null below are its initial values and show that nothing was
    // written. The state is the one used above, hence still two buffers.
    K3MeshCPUSkinningTarget untouched;
    EXPECT_EQ(nullptr, AddSkinnedVertexBuffer(untouched, *state, plain));
    EXPECT_EQ(2, state->GetVertexBufferCount());
    EXPECT_EQ(-1, untouched.mSkinnedPositionFormat);
    EXPECT_EQ(-1, untouched.mSkinnedVectorFormat);
    EXPECT_EQ(nullptr, untouched.mpSkinnedVertexBuffer.Get());
}

// The fuzzer's seeds, written from the stored layout, all load with their
// runs, formats and bytes, and pass the load check; they and the saved
// inputs replay through the fuzzer's own code.
TEST(CPUSkinningDataStream, SeedsAndSavedFuzzInputsReadConsistently) {
    ConsoleCapture console;
    for (const SkinningDataFuzz::StoredSkinning& stored : SkinningDataFuzz::StoredRecords()) {
        SCOPED_TRACE(stored.mRuns.size());
        const Bytes seed = SkinningDataFuzz::WriteStoredSkinning(stored);
        Ptr<K3MeshCPUSkinningData> data = new K3MeshCPUSkinningData;
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(seed, *data)) << console.Text();
        ASSERT_EQ(int32_t(stored.mRuns.size()), data->mEntries.GetSize());
        uint32_t vertices = 0;
        for (int32_t r = 0; r < data->mEntries.GetSize(); ++r) {
            const K3MeshCPUSkinningEntry& entry = data->mEntries[r];
            EXPECT_EQ(stored.mRuns[size_t(r)].mVertices, entry.mNumVerts);
            // Equality is required before the loop below uses the entry's count to index the
            // seed's bone list.
            ASSERT_EQ(stored.mRuns[size_t(r)].mBones.size(), entry.mBoneCount);
            for (uint32_t k = 0; k < entry.mBoneCount; ++k)
                EXPECT_EQ(stored.mRuns[size_t(r)].mBones[k], entry.mBoneIndices[k]);
            vertices += entry.mNumVerts;
        }
        EXPECT_EQ(2, data->mPositionFormat);
        EXPECT_EQ(21, data->mWeightFormat);
        EXPECT_EQ(20 + 4 * data->mNormalCount, data->mVertexSize);
        // The runs account for all the bytes held, so the last byte, compared next with the seed's
        // fill value, shows that the data was read to its end.
        ASSERT_EQ(int32_t(vertices * data->mVertexSize), data->mData.GetSize());
        EXPECT_EQ(stored.mFill, static_cast<const uint8_t*>(data->mData.GetData())[data->mData.GetSize() - 1]);
        // The reason text is optional; null asks for the verdict alone.
        EXPECT_TRUE(data->Check(SkinningDataFuzz::MakeMesh(), nullptr)) << console.Text();
        EXPECT_TRUE(SkinningDataFuzz::ReadSkinningDataInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "skinning_data");
    // Without this, a folder that yields no inputs would leave the loop empty and the test
    // passing.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(SkinningDataFuzz::ReadSkinningDataInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace

