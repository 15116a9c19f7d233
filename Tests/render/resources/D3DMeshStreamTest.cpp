// The "d3dmesh" stream: files written by d3dmesh/write_meshes.py from the
// stored layout load with the script's records and vertices, versions outside
// 19 to 25 and transform positions beyond the four slots are refused, as are
// negative counts and counts beyond the bytes left, the legacy block is
// skipped, written meshes read back and write again the same, internal
// resources are registered under free names and deleted with the mesh (those
// of types that cannot be made are skipped, those whose read fails are
// deleted), skinning data that fails its check leaves a mesh without CPU
// skinning, batches derive their bits from the slots and usage read, and
// copies share the vertex states and skinning data but leave the internal
// resources and listeners to their source.

#include "../../fuzz/MeshFuzzInputs.h"
#include "../../fuzz/SavedFuzzInputs.h"
#include "../../metastream/MetaStreamTestSupport.h"

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace D3DMeshStreamTests {

using namespace MetaStreamTest;

Bytes MeshFixture(const char* name) {
    std::ifstream file(std::filesystem::path(ENGINE_MESH_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

template <class T>
void Append(Bytes& bytes, T value) {
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(T));
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// The script's asynchronous section: indices 0, 1, 2 as 16 bits, then the
// positions (0, 0, 0), (1, 0, 0), (0, 2, -1).
Bytes ScriptIndexBytes() {
    Bytes bytes;
    for (uint16_t index : {0, 1, 2})
        Append(bytes, index);
    return bytes;
}

Bytes ScriptPositionBytes() {
    Bytes bytes;
    for (float value : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, -1.0f})
        Append(bytes, value);
    return bytes;
}

// Replaces every 8-byte `from` in the bytes with `to`.
void ReplaceWord(Bytes& bytes, uint64_t from, uint64_t to) {
    for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, &from, 8) == 0)
            std::memcpy(bytes.data() + at, &to, 8);
    }
}

bool Contains(const Bytes& bytes, const Bytes& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// No job scheduler: the read buffers keep their bytes as pending data and
// start no device jobs.
class D3DMeshStream : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        HandleObjectInfoRegistry::CreateNullRecord();
    }
    void TearDown() override {
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
    }

    ConsoleCapture console;

    // The fixture file read into the mesh, named `name`, with the console
    // cleared first: the read's result.
    int32_t ReadMeshFixture(const char* fileName, D3DMesh& mesh, const char* name = "test.bin") {
        const Bytes file = MeshFixture(fileName);
        EXPECT_FALSE(file.empty()) << fileName;
        console.Clear();
        return ReadObject(file, mesh, name);
    }

    static HandleObjectInfoRegistry& Registry() { return *HandleObjectInfoRegistry::Get(); }

    // Whether the cache holds an object under the name.
    static bool CacheHolds(const char* name) {
        HandleBase found;
        Registry().Find(found, ResourceAddress(eResourceAddress_QbCache, Symbol(name)));
        const HandleObjectInfo* const info = found.GetHandleObjectInfo();
        return info && info != HandleObjectInfoRegistry::GetNullRecord() && info->GetObject();
    }
};

TEST_F(D3DMeshStream, ScriptWrittenFilesLoadWithTheScriptsRecordsAndVertices) {
    const struct {
        const char* mpFile;
        int32_t mVersion;
    } cases[] = {
        // No internal-resource list before 22: the next value is the
        // legacy-block flag.
        {"boat_v19.d3dmesh", 19},
        {"boat_v21.d3dmesh", 21},
        {"boat_v22.d3dmesh", 22},
        {"boat_v25.d3dmesh", 25},
        {"boat_legacy_block.d3dmesh", 25},
        {"boat_legacy_empty.d3dmesh", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFile);
        auto mesh = std::make_unique<D3DMesh>();
        ASSERT_EQ(eMetaOp_Succeed, ReadMeshFixture(c.mpFile, *mesh)) << console.Text();
        EXPECT_EQ(c.mpFile, mesh->mName.ToStdString());
        EXPECT_EQ(c.mVersion, mesh->mVersion);
        EXPECT_EQ(0, mesh->mInternalResources.GetSize());

        const K3MeshData& data = mesh->mMeshData;
        ASSERT_EQ(1, data.mLODs.GetSize());
        const K3MeshLOD& lod = data.mLODs[0];
        EXPECT_EQ(0.25f, lod.mPixelSize);
        EXPECT_TRUE(lod.mVertexStreams.Test(0));
        ASSERT_EQ(1, lod.mBatches.GetSize());
        const K3MeshBatch& batch = lod.mBatches[0];
        EXPECT_EQ(3, batch.mTextureIndices.mIndex[0]);
        EXPECT_EQ(4, batch.mTextureIndices.mIndex[1]);
        EXPECT_EQ(2u, batch.mMaxVertIndex);
        EXPECT_EQ(1u, batch.mNumPrimitives);
        EXPECT_EQ(0, batch.mBonePaletteIndex);
        EXPECT_EQ(-1, batch.mMaterialIndex);
        // Textures (3, 4) and usage 3: 8 + 16 + 2 + 4.
        EXPECT_EQ(30u, batch.mDerivedFlags);
        EXPECT_EQ(1.0f, batch.mBoundingBox.mMax.x);
        EXPECT_EQ(-1.0f, batch.mBoundingBox.mMin.z);
        EXPECT_EQ(1.5f, batch.mBoundingSphere.mRadius);

        ASSERT_EQ(1, data.mBonePalettes.GetSize());
        ASSERT_EQ(1, data.mBonePalettes[0].GetSize());
        EXPECT_EQ(Symbol("root"), data.mBonePalettes[0][0].mBoneName);
        EXPECT_EQ(3, data.mBonePalettes[0][0].mNumVerts);
        EXPECT_EQ(0x5u, data.mMaterialRequirements.mPasses.mWords[0]);
        EXPECT_EQ(0x3u, data.mMaterialRequirements.mChannels.mWords[0]);
        EXPECT_EQ(0x9u, data.mMaterialRequirements.mInputs.mWords[0]);
        EXPECT_EQ(Symbol("boat"), data.mPropertyKeyBase);
        EXPECT_EQ(3u, data.mVertexCount);
        EXPECT_EQ(0x1u, data.mFlags.mFlags);
        EXPECT_EQ(nullptr, data.mpCPUSkinningData.Get());

        // Only position 2 is stored; the others stay identity.
        for (int32_t slot = 0; slot < K3MeshData::kTexCoordTransformCount; ++slot) {
            const K3MeshTexCoordTransform& transform = data.mTexCoordTransforms[slot];
            EXPECT_EQ(slot != 2, transform.IsIdentity()) << slot;
        }
        EXPECT_EQ(2.0f, data.mTexCoordTransforms[2].mScale.y);
        EXPECT_EQ(0.5f, data.mTexCoordTransforms[2].mOffset.x);

        ASSERT_EQ(1, data.mVertexStates.GetSize());
        const K3MeshVertexState& state = *data.mVertexStates[0];
        ASSERT_EQ(1, state.GetVertexBufferCount());
        ASSERT_NE(nullptr, state.GetIndexBuffer());
        EXPECT_EQ(ScriptIndexBytes(), BytesOf(state.GetIndexBuffer()->GetPendingData()));
        EXPECT_EQ(ScriptPositionBytes(), BytesOf(state.GetVertexBuffer(0)->GetPendingData()));
        EXPECT_EQ(2, state.GetAttribute(0).mFormat);

        // The read made the mesh's property set with its visibility key.
        PropertySet* const properties = mesh->mhMeshProperties.Get();
        ASSERT_NE(nullptr, properties);
        bool bVisible = false;
        EXPECT_TRUE(properties->GetKeyValue(Symbol("boat - Visible"), bVisible, 1));
        EXPECT_TRUE(bVisible);
    }
}

TEST_F(D3DMeshStream, OtherVersionsAndTransformsOutsideTheFourSlotsAreRefused) {
    const struct {
        const char* mpFile;
        const char* mpMessage;
    } cases[] = {
        {"boat_v18.d3dmesh", "version 18, versions 19 to 25 are read"},
        {"boat_v26.d3dmesh", "version 26, versions 19 to 25 are read"},
        {"boat_transform_4.d3dmesh", "texture-coordinate transform at position 4, the mesh has 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFile);
        auto mesh = std::make_unique<D3DMesh>();
        EXPECT_EQ(eMetaOp_Fail, ReadMeshFixture(c.mpFile, *mesh));
        EXPECT_NE(std::string::npos, console.Text().find(c.mpMessage)) << console.Text();
        EXPECT_EQ(nullptr, mesh->mhMeshProperties.Get()) << "a failed read makes no property set";
    }
}

// A batch that would draw past the mesh's three indices or three vertices is
// reported with the file's name and dropped; the good batch before it stays.
TEST_F(D3DMeshStream, BatchesPastTheBuffersAreReportedAndDropped) {
    const struct {
        const char* mpFile;
        const char* mpMessage;
    } cases[] = {
        {"boat_batch_start.d3dmesh", "level 0 batch 1: start index 1 and 1 triangles reach index 4, past the 3 indices"},
        {"boat_batch_triangles.d3dmesh", "level 0 batch 1: start index 0 and 2 triangles reach index 6, past the 3 indices"},
        {"boat_batch_vertex.d3dmesh", "level 0 batch 1: highest vertex 3 lies past the 3 vertices"},
        {"boat_batch_vertex_order.d3dmesh", "level 0 batch 1: lowest vertex 2 lies above the highest, 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFile);
        auto mesh = std::make_unique<D3DMesh>();
        ASSERT_EQ(eMetaOp_Succeed, ReadMeshFixture(c.mpFile, *mesh, c.mpFile)) << console.Text();
        EXPECT_EQ(console.Text(), std::string("ERROR: mesh ") + c.mpFile + ": " + c.mpMessage + "; the batch is not drawn\n");
        ASSERT_EQ(mesh->mMeshData.mLODs.GetSize(), 1);
        ASSERT_EQ(mesh->mMeshData.mLODs[0].mBatches.GetSize(), 1);
        EXPECT_EQ(mesh->mMeshData.mLODs[0].mBatches[0].mNumPrimitives, 1u);
    }
}

// Stored files carry the Windows compiler's spelling of the type names.
TEST(D3DMeshTypes, DescriptionsCarryTheWindowsTypeNames) {
    const struct {
        MetaClassDescription* mpDescription;
        const char* mpName;
        uint32_t mMembers;
    } cases[] = {
        {GetMetaClassDescription<D3DMesh>(), "class D3DMesh", 5},
        {GetMetaClassDescription<K3MeshData>(), "class K3MeshData", 14},
        {GetMetaClassDescription<K3MeshLOD>(), "class K3MeshLOD", 6},
        {GetMetaClassDescription<K3MeshBatch>(), "class K3MeshBatch", 12},
        {GetMetaClassDescription<K3MeshTextureIndices>(), "struct K3MeshTextureIndices", 0},
        {GetMetaClassDescription<BoundingBox>(), "class BoundingBox", 2},
        {GetMetaClassDescription<Sphere>(), "class Sphere", 2},
        {GetMetaClassDescription<BitSetBase<1>>(), "class BitSetBase<1>", 0},
        {GetMetaClassDescription<DCArray<K3MeshLOD>>(), "class DCArray<class K3MeshLOD>", 3},
    };
    for (const auto& c : cases) {
        ASSERT_NE(nullptr, c.mpDescription);
        EXPECT_STREQ(c.mpName, c.mpDescription->mpTypeInfoName);
        uint32_t members = 0;
        for (const MetaMemberDescription* member = c.mpDescription->mpFirstMember; member; member = member->mpNextMember)
            ++members;
        EXPECT_EQ(c.mMembers, members) << c.mpName;
    }
    // A bit set is blocked as a member; a box's corners stand without one.
    EXPECT_FALSE(GetMetaClassDescription<BitSetBase<1>>()->mFlags & MetaFlag_NoBlock);
    EXPECT_TRUE(GetMetaClassDescription<BoundingBox>()->mFlags & MetaFlag_NoBlock);
}

// A batch's two texture slots and usage bits, and the bits derived from them.
struct BatchBits {
    int32_t mTexture0, mTexture1;
    uint32_t mUsage;
    uint32_t mDerived;
};

// 8 for a first texture, 16 more for a second one beside it, 2 for usage
// bit 0 and 4 more with bit 1 beside it.
TEST(D3DMeshBatch, DerivedFlagsFromTexturesAndUsage) {
    const BatchBits cases[] = {
        {3, 4, 3, 30}, {-1, 5, 0, 0}, {0, -1, 1, 10}, {2, -1, 2, 8},
        {-1, -1, 3, 6}, {0, 0, 0, 24}, {-1, 5, 2, 0},
    };
    for (const auto& c : cases) {
        K3MeshBatch batch;
        batch.mTextureIndices.mIndex[0] = c.mTexture0;
        batch.mTextureIndices.mIndex[1] = c.mTexture1;
        batch.mBatchUsage.mFlags = c.mUsage;
        EXPECT_EQ(c.mDerived, batch.ComputeDerivedFlags())
            << c.mTexture0 << ", " << c.mTexture1 << " usage " << c.mUsage;
    }
}

// The script stores each batch's texture slots as key and index pairs: -1
// alone leaves both slots as a new batch has them (-1), a key past slot 1
// is read and dropped. The bits follow from what was read.
TEST_F(D3DMeshStream, BatchBitsFollowTheStoredSlotsAndUsage) {
    const BatchBits expected[] = {
        {-1, -1, 3, 6},   // -1 alone
        {-1, 5, 0, 0},    // keys 1, 7, -1
        {-1, 5, 2, 0},    // a second slot without a first; usage bit 1 without bit 0
        {3, -1, 2, 8},
        {0, 0, 1, 26},
    };
    auto mesh = std::make_unique<D3DMesh>();
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(MeshFixture("boat_batch_bits.d3dmesh"), *mesh)) << console.Text();
    ASSERT_EQ(1, mesh->mMeshData.mLODs.GetSize());
    const DCArray<K3MeshBatch>& batches = mesh->mMeshData.mLODs[0].mBatches;
    ASSERT_EQ(int32_t(std::size(expected)), batches.GetSize());
    for (int32_t i = 0; i < batches.GetSize(); ++i) {
        SCOPED_TRACE(i);
        const K3MeshBatch& batch = batches[i];
        EXPECT_EQ(expected[i].mTexture0, batch.mTextureIndices.mIndex[0]);
        EXPECT_EQ(expected[i].mTexture1, batch.mTextureIndices.mIndex[1]);
        EXPECT_EQ(expected[i].mUsage, batch.mBatchUsage.mFlags);
        EXPECT_EQ(expected[i].mDerived, batch.mDerivedFlags);
    }
}

// What a new record starts from; array elements read from a file start
// there too.
TEST(D3DMeshTypes, NewRecordsStartFromTheirDefaults) {
    K3MeshBatch batch;
    EXPECT_EQ(-1, batch.mTextureIndices.mIndex[0]);
    EXPECT_EQ(-1, batch.mTextureIndices.mIndex[1]);
    EXPECT_EQ(-1, batch.mMaterialIndex);
    EXPECT_EQ(-1, batch.mBonePaletteIndex);
    EXPECT_EQ(-1, batch.mLocalTransformIndex);
    EXPECT_EQ(0u, batch.mDerivedFlags);
    K3MeshTexture texture;
    EXPECT_EQ(-1, texture.mTextureType);
    EXPECT_TRUE(texture.mhTexture.IsEmpty());
    K3MeshLocalTransformEntry entry;
    EXPECT_EQ(1.0f, entry.mTransform.mRot.w);
    EXPECT_EQ(0.0f, entry.mTransform.mTrans.x);
    EXPECT_EQ(0, entry.mCameraFacingType);
    const K3MeshData data;
    for (const K3MeshTexCoordTransform& transform : data.mTexCoordTransforms)
        EXPECT_TRUE(transform.IsIdentity());
    EXPECT_EQ(nullptr, data.mpCPUSkinningData.Get());
}

// A mesh built in code with a CPU copy of its buffers, two textures'
// worth of records and a transform.
void FillMesh(D3DMesh& mesh) {
    mesh.mName = "made.d3dmesh";
    K3MeshData& data = mesh.mMeshData;
    K3MeshBatch batch;
    batch.mTextureIndices.mIndex[0] = -1;
    batch.mTextureIndices.mIndex[1] = 5;
    batch.mBatchUsage.mFlags = 1;
    batch.mNumPrimitives = 1;
    K3MeshLOD lod;
    lod.mBatches.PushBack(batch);
    lod.mPixelSize = 4.0f;
    data.mLODs.PushBack(lod);
    K3MeshTexture texture;
    texture.mNameSymbol = Symbol("sail");
    texture.mAverageObjAreaPerUVArea = 3.0f;
    data.mTextures.PushBack(texture);
    data.mMaterials.PushBack(K3MeshMaterial::Make(Handle<PropertySet>(), Symbol("hull")));
    K3MeshMaterialOverride override;
    override.mMaterialIndex = 0;
    data.mMaterialOverrides.PushBack(override);
    DCArray<K3MeshLocalTransformEntry> transforms;
    K3MeshLocalTransformEntry entry;
    entry.mTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    entry.mCameraFacingType = 2;
    transforms.PushBack(entry);
    data.mLocalTransformPalettes.PushBack(transforms);
    data.mTexCoordTransforms[1].mScale = Vector2(1.0f, 0.5f);
    data.mPropertyKeyBase = Symbol("made");
    data.mVertexCount = 3;
    data.mVertexStreams.Set(K3MeshData::kStream_Color0);

    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    const K3MeshAttributeDesc position[] = {{2, eVertexSemantic_Position, 0}};
    K3MeshBuffer* const vertices = state->AddVertexBuffer(3, position, 1, eGFXUsage_Static, false, nullptr);
    Ptr<K3MeshBuffer> indices = K3MeshBuffer::CreateIndexBuffer(3, 0, eGFXUsage_Static);
    state->SetIndexBuffer(indices);
    for (K3MeshBuffer* const buffer : {vertices, indices.Get()}) {
        if (void* const bytes = buffer ? buffer->GetCPUData() : nullptr)
            std::memset(bytes, 0x2A, buffer->GetByteSize());
    }
    data.mVertexStates.PushBack(state);
}

std::unique_ptr<D3DMesh> MakeMesh() {
    auto mesh = std::make_unique<D3DMesh>();
    FillMesh(*mesh);
    return mesh;
}

TEST_F(D3DMeshStream, WrittenMeshesReadBackAndWriteTheSameBytes) {
    // The script's version 21 mesh is written as 25, with the internal
    // resource list and a zero legacy flag.
    {
        auto old = std::make_unique<D3DMesh>();
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(MeshFixture("boat_v21.d3dmesh"), *old)) << console.Text();
        const Bytes written = WriteObject(*old);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(25, old->mVersion);
        Bytes tail;
        Append(tail, int32_t(25));
        tail.push_back('0');   // no tool properties
        Append(tail, int32_t(0));   // no internal resources
        Append(tail, uint32_t(0));   // no legacy block
        EXPECT_TRUE(Contains(StoredSection(written, 1), tail));
        auto again = std::make_unique<D3DMesh>();
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(written, *again)) << console.Text();
        EXPECT_EQ(written, WriteObject(*again));
    }

    auto made = MakeMesh();
    const Bytes first = WriteObject(*made);
    ASSERT_FALSE(first.empty()) << console.Text();
    auto read = std::make_unique<D3DMesh>();
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(first, *read)) << console.Text();
    const K3MeshData& data = read->mMeshData;
    ASSERT_EQ(1, data.mLODs.GetSize());
    const K3MeshBatch& batch = data.mLODs[0].mBatches[0];
    EXPECT_EQ(-1, batch.mTextureIndices.mIndex[0]);
    EXPECT_EQ(5, batch.mTextureIndices.mIndex[1]);
    // The first texture index is negative: no texture bits, usage bit 0 only.
    EXPECT_EQ(2u, batch.mDerivedFlags);
    EXPECT_EQ(Symbol("sail"), data.mTextures[0].mNameSymbol);
    EXPECT_EQ(Symbol("hull"), data.mMaterials[0].mBaseMaterialName);
    EXPECT_EQ(2, data.mLocalTransformPalettes[0][0].mCameraFacingType);
    EXPECT_EQ(3.0f, data.mLocalTransformPalettes[0][0].mTransform.mTrans.z);
    EXPECT_EQ(0.5f, data.mTexCoordTransforms[1].mScale.y);
    EXPECT_TRUE(data.mVertexStreams.Test(K3MeshData::kStream_Color0));
    ASSERT_EQ(1, data.mVertexStates.GetSize());
    EXPECT_EQ(Bytes(36, 0x2A), BytesOf(data.mVertexStates[0]->GetVertexBuffer(0)->GetPendingData()));

    // The records write the same; the read buffers hold their bytes as
    // pending data, which is not written again.
    const Bytes second = WriteObject(*read);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(StoredSection(first, 1), StoredSection(second, 1));
    auto third = std::make_unique<D3DMesh>();
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(second, *third)) << console.Text();
    EXPECT_EQ(second, WriteObject(*third));
}

TEST_F(D3DMeshStream, TransformsAreStoredOnlyWhereTheyAreNotIdentity) {
    auto mesh = MakeMesh();
    mesh->mMeshData.mTexCoordTransforms[1] = K3MeshTexCoordTransform();
    const Bytes identity = StoredSection(WriteObject(*mesh), 1);
    // Any of the four numbers away from identity stores the slot; a NaN is
    // never equal to them.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        uint32_t mSlot;
        Vector2 mScale, mOffset;
    } cases[] = {
        {0, {2.0f, 1.0f}, {0.0f, 0.0f}},
        {3, {1.0f, 1.0f}, {0.25f, 0.0f}},
        {2, {1.0f, 1.0f}, {0.0f, nan}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mSlot);
        mesh->mMeshData.mTexCoordTransforms[c.mSlot].mScale = c.mScale;
        mesh->mMeshData.mTexCoordTransforms[c.mSlot].mOffset = c.mOffset;
        const Bytes one = StoredSection(WriteObject(*mesh), 1);
        mesh->mMeshData.mTexCoordTransforms[c.mSlot] = K3MeshTexCoordTransform();
        // A count of one, then the slot and its two vectors.
        EXPECT_EQ(identity.size() + 4 + 16, one.size());
        Bytes stored;
        Append(stored, uint32_t(1));
        Append(stored, c.mSlot);
        for (float value : {c.mScale.x, c.mScale.y, c.mOffset.x, c.mOffset.y})
            Append(stored, value);
        EXPECT_TRUE(Contains(one, stored));
    }
}

TEST_F(D3DMeshStream, InternalResourcesTakeFreeNamesAndLeaveWithTheMesh) {
    Bytes file = MeshFixture("boat_internal.d3dmesh");
    ASSERT_FALSE(file.empty());
    // The script cannot know the engine's type symbols: it leaves a marker.
    ReplaceWord(file, 0x5354524D41524B52ull, GetMetaClassDescription<String>()->mHash.GetCRC());

    // "res" is taken by a loaded object.
    String taken("taken");
    HandleBase held;
    Registry().SetObject(held, ResourceAddress(eResourceAddress_QbCache, Symbol("res")), &taken,
                         GetMetaClassDescription<String>());
    ASSERT_TRUE(CacheHolds("res"));

    auto mesh = std::make_unique<D3DMesh>();
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, *mesh)) << console.Text();
    // The object of an unknown type was skipped; the mesh data still loaded.
    ASSERT_EQ(2, mesh->mInternalResources.GetSize());
    EXPECT_EQ(1, mesh->mMeshData.mLODs.GetSize());
    const struct {
        const char* mpName;
        const char* mpText;
    } expected[] = {{"res1", "first"}, {"res11", "second"}};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const HandleBase& handle = mesh->mInternalResources[i];
        EXPECT_EQ(Symbol(expected[i].mpName), handle.GetObjectName());
        const auto* const text = static_cast<const String*>(handle.GetHandleObjectInfo()->GetObject());
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(expected[i].mpText, text->ToStdString());
        EXPECT_TRUE(CacheHolds(expected[i].mpName));
    }
    EXPECT_EQ(taken.ToStdString(), "taken") << "the object holding the name is untouched";

    // Written back under the names they were registered with.
    auto again = std::make_unique<D3DMesh>();
    const Bytes written = WriteObject(*mesh);
    ASSERT_FALSE(written.empty());

    // Cleared, the cache holds none of the deleted objects; a mesh read
    // again finds "res1" and "res11" free once more.
    mesh->Clear();
    EXPECT_EQ(0, mesh->mInternalResources.GetSize());
    EXPECT_FALSE(CacheHolds("res1"));
    EXPECT_FALSE(CacheHolds("res11"));
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(written, *again)) << console.Text();
    ASSERT_EQ(2, again->mInternalResources.GetSize());
    EXPECT_EQ(Symbol("res1"), again->mInternalResources[0].GetObjectName());
    EXPECT_EQ(Symbol("res11"), again->mInternalResources[1].GetObjectName());
    // Destroying the mesh deletes them the same way.
    again.reset();
    EXPECT_FALSE(CacheHolds("res1"));

    held.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
    Registry().ReleaseHandleAndFreeIfUnused(held);
}

// A file of the game's locations holds its name even before any handle
// asks for it: internal resources of that name take free names, and the
// file is still the one its name finds.
TEST_F(D3DMeshStream, InternalResourcesLeaveTheNamesOfTheGamesFilesToThem) {
    Bytes file = MeshFixture("boat_internal.d3dmesh");
    ASSERT_FALSE(file.empty());
    ReplaceWord(file, 0x5354524D41524B52ull, GetMetaClassDescription<String>()->mHash.GetCRC());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "d3dmesh_internal_names";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "res") << "a file of the game";
    DestroyAllLocations();
    CreateMasterLocation();
    Ptr<ResourceConcreteLocation> location;
    const std::string path = folder.string() + "/";
    ResourceConcreteLocation_Directory::Create(location, Symbol("<MeshNames>/"), String(path.c_str()), false);
    ASSERT_TRUE(location);
    ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("mesh names"), 10, location.Get()));
    ASSERT_TRUE(MasterHasResource(Symbol("res")));

    auto mesh = std::make_unique<D3DMesh>();
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, *mesh)) << console.Text();
    ASSERT_EQ(2, mesh->mInternalResources.GetSize());
    EXPECT_EQ(Symbol("res1"), mesh->mInternalResources[0].GetObjectName());
    EXPECT_EQ(Symbol("res11"), mesh->mInternalResources[1].GetObjectName());
    EXPECT_FALSE(CacheHolds("res"));

    mesh.reset();
    location = nullptr;
    DestroyAllLocations();
    ClearMasterLocation();
    std::filesystem::remove_all(folder);
}

// Described types the engine alone makes have no New: their objects are
// skipped like those of unknown types, not taken for a lack of memory.
TEST_F(D3DMeshStream, InternalResourcesOfTypesThatCannotBeMadeAreSkipped) {
    for (MetaClassDescription* const type :
         {GetMetaClassDescription<K3MeshVertexState>(), GetMetaClassDescription<K3MeshBuffer>()}) {
        SCOPED_TRACE(type->mpTypeInfoName);
        Bytes file = MeshFixture("boat_internal.d3dmesh");
        ASSERT_FALSE(file.empty());
        ReplaceWord(file, 0x5354524D41524B52ull, type->mHash.GetCRC());
        auto mesh = std::make_unique<D3DMesh>();
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, *mesh)) << console.Text();
        EXPECT_EQ(0, mesh->mInternalResources.GetSize());
        EXPECT_EQ(1, mesh->mMeshData.mLODs.GetSize());
    }
}

// A stored count is checked against the bytes left before anything is
// reserved for it.
TEST_F(D3DMeshStream, CountsBeyondTheBytesLeftAreRefused) {
    constexpr uint32_t kMarker = 0x5EED5EEDu;
    auto made = MakeMesh();
    made->mMeshData.mVertexStates[0]->mVertexCountPerInstance = kMarker;
    const Bytes written = WriteObject(*made);
    ASSERT_FALSE(written.empty()) << console.Text();

    Bytes resources;   // version, no tool properties, the resource count
    Append(resources, int32_t(25));
    resources.push_back('0');
    const size_t resourceCountAt = resources.size();
    Append(resources, int32_t(0));
    Append(resources, uint32_t(0));
    Bytes states;   // the state count, then the first state's first word
    Append(states, int32_t(1));
    Append(states, kMarker);
    const struct {
        const Bytes& mFind;
        size_t mCountAt;
        int32_t mCount;
        const char* mpMessage;
    } cases[] = {
        {resources, resourceCountAt, INT32_MAX, "2147483647 internal resources do not fit in the stream"},
        {resources, resourceCountAt, -1, "-1 internal resources do not fit in the stream"},
        {states, 0, INT32_MAX, "2147483647 vertex states do not fit in the stream"},
        {states, 0, -1, "-1 vertex states do not fit in the stream"},
        {states, 0, INT32_MIN, "-2147483648 vertex states do not fit in the stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpMessage);
        Bytes file = written;
        const auto at = std::search(file.begin(), file.end(), c.mFind.begin(), c.mFind.end());
        ASSERT_NE(file.end(), at);
        std::memcpy(&*at + c.mCountAt, &c.mCount, sizeof(c.mCount));
        console.Clear();
        auto mesh = std::make_unique<D3DMesh>();
        EXPECT_EQ(eMetaOp_Fail, ReadObject(file, *mesh));
        EXPECT_NE(std::string::npos, console.Text().find(c.mpMessage)) << console.Text();
    }
}

// An inner mesh whose read fails after it registered an internal resource
// of its own is deleted, and with it that resource: the cache keeps
// neither.
TEST_F(D3DMeshStream, AnInternalResourceWhoseReadFailsIsDeleted) {
    constexpr uint32_t kMarker = 0x5EED5EEDu;
    MetaClassDescription* const meshType = GetMetaClassDescription<D3DMesh>();
    MetaClassDescription* const stringType = GetMetaClassDescription<String>();
    auto outer = std::make_unique<D3DMesh>();
    auto* const inner = static_cast<D3DMesh*>(meshType->New());
    ASSERT_NE(nullptr, inner);
    FillMesh(*inner);
    inner->mMeshData.mVertexStates[0]->mVertexCountPerInstance = kMarker;
    auto* const leaf = static_cast<String*>(stringType->New());
    ASSERT_NE(nullptr, leaf);
    *leaf = "leaf";
    ASSERT_TRUE(inner->AddInternalResource(Symbol("leaf"), leaf, stringType));
    ASSERT_TRUE(outer->AddInternalResource(Symbol("inner"), inner, meshType));
    Bytes file = WriteObject(*outer);
    ASSERT_FALSE(file.empty()) << console.Text();
    outer.reset();
    ASSERT_FALSE(CacheHolds("leaf"));

    // The inner mesh's state count, made negative.
    Bytes states;
    Append(states, int32_t(1));
    Append(states, kMarker);
    const auto at = std::search(file.begin(), file.end(), states.begin(), states.end());
    ASSERT_NE(file.end(), at);
    const int32_t negative = -1;
    std::memcpy(&*at, &negative, sizeof(negative));

    auto read = std::make_unique<D3DMesh>();
    EXPECT_EQ(eMetaOp_Fail, ReadObject(file, *read));
    EXPECT_NE(std::string::npos, console.Text().find("-1 vertex states do not fit")) << console.Text();
    EXPECT_EQ(0, read->mInternalResources.GetSize());
    EXPECT_FALSE(CacheHolds("inner"));
    EXPECT_FALSE(CacheHolds("leaf"));
}

// Meshes inside meshes: a few levels load, a chain deeper than the reader
// takes is refused before the stack runs out.
TEST_F(D3DMeshStream, NestedMeshesLoadUntilTheyNestTooDeep) {
    MetaClassDescription* const meshType = GetMetaClassDescription<D3DMesh>();
    const struct {
        int32_t mDepth;
        bool mbLoads;
    } cases[] = {{3, true}, {12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mDepth);
        auto outer = MakeMesh();
        D3DMesh* holder = outer.get();
        for (int32_t level = 1; level < c.mDepth; ++level) {
            auto* const inner = static_cast<D3DMesh*>(meshType->New());
            ASSERT_NE(nullptr, inner);
            inner->mName = "inner.d3dmesh";
            ASSERT_TRUE(holder->AddInternalResource(Symbol("inner"), inner, meshType));
            // Attached, a mesh accounts its own size in whole kilobytes.
            const HandleObjectInfo* const info = holder->mInternalResources[0].GetHandleObjectInfo();
            EXPECT_EQ(uint32_t((sizeof(D3DMesh) + 1023) / 1024), info->mObjectSizeKB);
            holder = inner;
        }
        const Bytes file = WriteObject(*outer);
        ASSERT_FALSE(file.empty()) << console.Text();
        outer.reset();
        EXPECT_FALSE(CacheHolds("inner"));

        console.Clear();
        auto read = std::make_unique<D3DMesh>();
        EXPECT_EQ(c.mbLoads ? eMetaOp_Succeed : eMetaOp_Fail, ReadObject(file, *read)) << console.Text();
        EXPECT_EQ(!c.mbLoads, console.Text().find("nest more than") != std::string::npos) << console.Text();
        if (c.mbLoads) {
            ASSERT_EQ(1, read->mInternalResources.GetSize());
            const auto* const inner = static_cast<const D3DMesh*>(read->mInternalResources[0].GetHandleObjectInfo()->GetObject());
            ASSERT_NE(nullptr, inner);
            EXPECT_EQ(1, inner->mInternalResources.GetSize());
        }
        read.reset();
        EXPECT_FALSE(CacheHolds("inner"));
        EXPECT_FALSE(CacheHolds("inner1"));
    }
}

// Skinning data of one run over the three vertices of MakeMesh, each of
// 20 bytes.
Ptr<K3MeshCPUSkinningData> OneRunSkinning(uint32_t bones) {
    Ptr<K3MeshCPUSkinningData> skinning = new K3MeshCPUSkinningData;
    K3MeshCPUSkinningEntry run;
    run.mNumVerts = 3;
    run.mBoneCount = bones;
    skinning->mEntries.PushBack(run);
    skinning->mVertexSize = 20;
    return skinning;
}

TEST_F(D3DMeshStream, SkinningDataThatFailsItsCheckLeavesAMeshWithoutCPUSkinning) {
    auto mesh = MakeMesh();
    // More bones than a run can have.
    const Ptr<K3MeshCPUSkinningData> skinning = OneRunSkinning(5);
    mesh->mMeshData.mpCPUSkinningData = skinning;

    // Without its flag the data is not stored.
    const Bytes withoutFlag = WriteObject(*mesh);
    mesh->mMeshData.mpCPUSkinningData = nullptr;
    EXPECT_EQ(StoredSection(withoutFlag, 1), StoredSection(WriteObject(*mesh), 1));

    mesh->mMeshData.mpCPUSkinningData = skinning;
    mesh->mMeshData.mFlags.mFlags |= K3MeshData::kFlag_CPUSkinning | K3MeshData::kFlag_Skinned;
    const Bytes file = WriteObject(*mesh);
    ASSERT_FALSE(file.empty()) << console.Text();
    console.Clear();
    auto read = std::make_unique<D3DMesh>();
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, *read)) << console.Text();
    EXPECT_NE(std::string::npos, console.Text().find("ERROR: mesh")) << console.Text();
    EXPECT_EQ(nullptr, read->mMeshData.mpCPUSkinningData.Get());
    EXPECT_EQ(uint32_t(K3MeshData::kFlag_Skinned), read->mMeshData.mFlags.mFlags);
    ASSERT_EQ(1, read->mMeshData.mVertexStates.GetSize());
    EXPECT_NE(nullptr, read->mMeshData.mVertexStates[0]->GetVertexBuffer(0));
    // Written again it carries no skinning record, like a mesh that never had one.
    mesh->mMeshData.mpCPUSkinningData = nullptr;
    mesh->mMeshData.mFlags.mFlags = K3MeshData::kFlag_Skinned;
    EXPECT_EQ(StoredSection(WriteObject(*mesh), 1), StoredSection(WriteObject(*read), 1));
}

// The skinned buffer takes the mesh's vertex count: skinning data whose
// count lies past the vertices the state holds is dropped at load, however
// well its runs fit that count.
TEST_F(D3DMeshStream, SkinnedVertexCountsPastTheStatesVerticesLeaveNoCPUSkinning) {
    const struct {
        uint32_t mVertexCount;
        bool mbKept;
    } cases[] = {{3, true}, {4, false}, {0x10000000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mVertexCount);
        auto mesh = MakeMesh();
        K3MeshData& data = mesh->mMeshData;
        data.mBonePalettes.AddElement()->AddElement();
        data.mVertexCount = c.mVertexCount;
        const Ptr<K3MeshCPUSkinningData> skinning = OneRunSkinning(1);
        skinning->mPositionFormat = 2;
        skinning->mWeightFormat = 21;
        const uint8_t vertices[60] = {};
        ASSERT_TRUE(skinning->mData.SetData(int32_t(sizeof(vertices)), vertices));
        data.mpCPUSkinningData = skinning;
        data.mFlags.mFlags |= K3MeshData::kFlag_CPUSkinning | K3MeshData::kFlag_Skinned;
        const Bytes file = WriteObject(*mesh);
        ASSERT_FALSE(file.empty()) << console.Text();
        console.Clear();
        auto read = std::make_unique<D3DMesh>();
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, *read)) << console.Text();
        EXPECT_EQ(c.mbKept, read->mMeshData.mpCPUSkinningData.Get() != nullptr) << console.Text();
        EXPECT_EQ(c.mbKept, console.Text().find("vertex state 0 holds 3") == std::string::npos) << console.Text();
    }
}

// What the mesh answers through its description: its GPU bytes (three
// float3 vertices and three 16-bit indices), and success for the float
// pass it has nothing to do in.
TEST_F(D3DMeshStream, OperationsAnswerTheBuffersBytes) {
    MetaClassDescription* const meshType = GetMetaClassDescription<D3DMesh>();
    EXPECT_STREQ("d3dmesh", meshType->mpExt);
    const struct {
        bool mbWithBuffers;
        int32_t mBytes;
    } cases[] = {{true, 3 * 12 + 3 * 2}, {false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mbWithBuffers);
        auto mesh = c.mbWithBuffers ? MakeMesh() : std::make_unique<D3DMesh>();
        int32_t bytes = -1;
        EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(mesh.get(), meshType, nullptr, eMetaOpRenderIntegerQuery,
                                                        MetaOperationNotHandled, &bytes));
        EXPECT_EQ(c.mBytes, bytes);
        float value = 2.0f;
        EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(mesh.get(), meshType, nullptr, eMetaOpFloatPass,
                                                        MetaOperationNotHandled, &value));
        EXPECT_EQ(2.0f, value);
    }
}

// A test listener of a mesh: counts the calls.
class CountingCallback : public FunctionBase {
public:
    explicit CountingCallback(int32_t* calls) : mpCalls(calls) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    using FunctionBase::Call;
    void Call(void*, MetaClassDescription*) override { ++*mpCalls; }

private:
    int32_t* mpCalls;
};

// Copied mesh data shares the vertex states and the CPU skinning data with
// its source, one reference more on each, and a copied batch keeps its
// derived bits; the copy's destruction gives the references back.
TEST_F(D3DMeshStream, CopiedMeshDataSharesStatesAndSkinningByCount) {
    auto mesh = MakeMesh();
    K3MeshData& data = mesh->mMeshData;
    data.mVertexStates.PushBack(Ptr<K3MeshVertexState>(new K3MeshVertexState));
    data.mpCPUSkinningData = new K3MeshCPUSkinningData;
    data.mLODs[0].mBatches[0].mDerivedFlags = 26;
    const int32_t counts[] = {data.mVertexStates[0]->GetRefCount(), data.mVertexStates[1]->GetRefCount()};

    MetaClassDescription* const dataType = GetMetaClassDescription<K3MeshData>();
    alignas(K3MeshData) unsigned char storage[sizeof(K3MeshData)];
    dataType->CopyConstruct(storage, &data);
    auto* const copy = reinterpret_cast<K3MeshData*>(storage);
    ASSERT_EQ(2, copy->mVertexStates.GetSize());
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(data.mVertexStates[i].Get(), copy->mVertexStates[i].Get());
        EXPECT_EQ(counts[i] + 1, data.mVertexStates[i]->GetRefCount());
    }
    EXPECT_EQ(data.mpCPUSkinningData.Get(), copy->mpCPUSkinningData.Get());
    EXPECT_EQ(26u, copy->mLODs[0].mBatches[0].mDerivedFlags);
    EXPECT_EQ(0.5f, copy->mTexCoordTransforms[1].mScale.y);

    // The source gone, the copy's references keep the shared objects.
    Ptr<K3MeshVertexState> held = data.mVertexStates[1];
    mesh.reset();
    EXPECT_EQ(counts[1] + 1, held->GetRefCount());
    EXPECT_EQ(0, copy->mpCPUSkinningData->mEntries.GetSize());
    dataType->Destroy(copy);
    EXPECT_EQ(counts[1], held->GetRefCount());
}

// The copy takes the records and its own lock on the mesh property set;
// the internal resources and listeners stay with the source, so neither
// the copy's destruction nor its clearing touches them.
TEST_F(D3DMeshStream, ACopiedMeshLeavesInternalResourcesAndListenersToItsSource) {
    MetaClassDescription* const meshType = GetMetaClassDescription<D3DMesh>();
    MetaClassDescription* const stringType = GetMetaClassDescription<String>();
    auto source = MakeMesh();
    source->mVersion = 25;
    source->CreateMeshProperties();
    ASSERT_NE(nullptr, source->mhMeshProperties.Get());
    HandleObjectInfo* const properties = source->mhMeshProperties.GetHandleObjectInfo();
    const int32_t locks = properties->GetLockCount();
    auto* const text = static_cast<String*>(stringType->New());
    ASSERT_NE(nullptr, text);
    *text = "kept";
    ASSERT_TRUE(source->AddInternalResource(Symbol("kept"), text, stringType));
    int32_t calls = 0;
    ASSERT_TRUE(source->mChangeCallbacks.Add(new CountingCallback(&calls)));

    alignas(D3DMesh) unsigned char storage[sizeof(D3DMesh)];
    meshType->CopyConstruct(storage, source.get());
    auto* const copy = reinterpret_cast<D3DMesh*>(storage);
    EXPECT_EQ(source->mName, copy->mName);
    EXPECT_EQ(25, copy->mVersion);
    EXPECT_EQ(1, copy->mMeshData.mLODs.GetSize());
    EXPECT_EQ(source->mMeshData.mVertexStates[0].Get(), copy->mMeshData.mVertexStates[0].Get());
    EXPECT_EQ(properties, copy->mhMeshProperties.GetHandleObjectInfo());
    EXPECT_EQ(locks + 1, properties->GetLockCount());
    EXPECT_EQ(0, copy->mInternalResources.GetSize());
    EXPECT_EQ(0u, copy->mChangeCallbacks.Count());

    meshType->Destroy(copy);
    EXPECT_EQ(0, calls);
    EXPECT_EQ(locks, properties->GetLockCount());
    EXPECT_TRUE(CacheHolds("kept"));
    ASSERT_EQ(1, source->mInternalResources.GetSize());
    EXPECT_EQ("kept", static_cast<const String*>(source->mInternalResources[0].GetHandleObjectInfo()->GetObject())
                          ->ToStdString());
    source.reset();
    EXPECT_EQ(1, calls);
    EXPECT_FALSE(CacheHolds("kept"));
}

// A vertex-state entry with no state cannot be written: the write ends with
// 3 at that entry.
// What the mesh data promises but does not hold ends the write with 3: an
// empty vertex-state entry, and the CPU-skinning flag without its record.
TEST_F(D3DMeshStream, AMissingPromisedRecordEndsTheWriteWith3) {
    struct Case {
        const char* mpWhat;
        void (*mpBreak)(K3MeshData&);
        const char* mpMessage;
    };
    const Case cases[] = {
        {"empty vertex state", [](K3MeshData& data) { data.mVertexStates.PushBack(Ptr<K3MeshVertexState>()); },
         "vertex state 1 is missing"},
        {"skinning flag without data",
         [](K3MeshData& data) { data.mFlags.mFlags |= K3MeshData::kFlag_CPUSkinning; },
         "flagged for CPU skinning without skinning data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        console.Clear();
        auto mesh = MakeMesh();
        c.mpBreak(mesh->mMeshData);
        MetaStream_Binary stream;
        Ptr<DataStream> target = DataStreamMemory::Create(Symbol("broken.d3dmesh"));
        ASSERT_TRUE(stream.Open(target, MetaStream::eMetaStream_Write));
        EXPECT_EQ(3, MetaSerializeFull(&stream, mesh.get(), GetMetaClassDescription<D3DMesh>()));
        stream.Close();
        EXPECT_NE(std::string::npos, console.Text().find(c.mpMessage)) << console.Text();
    }
}

// The fuzzer's seeds, written from the stored layout, all load with their
// levels, batches, transforms, skinning runs and buffers; they and the
// saved inputs replay through the fuzzer's own code.
TEST_F(D3DMeshStream, SeedsAndSavedFuzzInputsReadConsistently) {
    for (const MeshFuzz::StoredMesh& m : MeshFuzz::StoredMeshes()) {
        SCOPED_TRACE(m.mpName);
        const Bytes seed = MeshFuzz::WriteStoredMesh(m);
        auto mesh = std::make_unique<D3DMesh>();
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(seed, *mesh)) << console.Text();
        const K3MeshData& data = mesh->mMeshData;
        EXPECT_EQ(m.mVersion, mesh->mVersion);
        EXPECT_EQ(m.mpName, std::string(mesh->mName.c_str()));
        EXPECT_EQ(m.mRegistered, mesh->mInternalResources.GetSize());
        EXPECT_EQ(m.mKeyBase, data.mPropertyKeyBase.GetCRC());
        EXPECT_EQ(m.mFlags, uint32_t(data.mFlags.mFlags));
        EXPECT_EQ(m.mSkinning.size(), data.mpCPUSkinningData ? size_t(data.mpCPUSkinningData->mEntries.GetSize()) : 0);
        const float scale = m.mTransformPosition >= 0 ? 2.0f : 1.0f;
        EXPECT_EQ(scale, data.mTexCoordTransforms[2].mScale.x);
        EXPECT_EQ(scale == 2.0f ? 0.5f : 0.0f, data.mTexCoordTransforms[2].mOffset.x);
        ASSERT_EQ(m.mbGeometry ? 1 : 0, data.mLODs.GetSize());
        ASSERT_EQ(m.mbGeometry ? 1 : 0, data.mVertexStates.GetSize());
        if (m.mbGeometry) {
            ASSERT_EQ(1, data.mLODs[0].mBatches.GetSize());
            const K3MeshBatch& batch = data.mLODs[0].mBatches[0];
            EXPECT_EQ(m.mReadSlots[0], batch.mTextureIndices.mIndex[0]);
            EXPECT_EQ(m.mReadSlots[1], batch.mTextureIndices.mIndex[1]);
            EXPECT_EQ(m.mDerivedBits, batch.mDerivedFlags);
            EXPECT_EQ(1u, batch.mNumPrimitives);
            EXPECT_EQ(0.25f, data.mLODs[0].mPixelSize);
            EXPECT_EQ(1.5f, data.mLODs[0].mBoundingSphere.mRadius);
            const K3MeshVertexState& state = *data.mVertexStates[0];
            EXPECT_EQ(1, state.GetVertexBufferCount());
            EXPECT_EQ(1, state.GetAttributeCount());
            ASSERT_NE(nullptr, state.GetIndexBuffer());
            EXPECT_EQ(3u, state.GetIndexBuffer()->mCount);
            ASSERT_NE(nullptr, state.GetVertexBuffer(0));
            EXPECT_EQ(12u, state.GetVertexBuffer(0)->mStride);
        }
        EXPECT_TRUE(MeshFuzz::ReadMeshInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "d3dmesh");
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(MeshFuzz::ReadMeshInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace D3DMeshStreamTests
