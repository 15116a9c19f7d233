// The demo's meshes as write_demo_content writes them, in a whole engine
// with the lighthouse and the harbour open: each loads with its material
// and texture on its agent's mesh object; the keeper's CPU skinning data
// passes its checks against its mesh, and the keeper wears its skeleton
// with the palette's bones mapped; and the demo's effect pack holds a
// ready program for every variant the meshes' materials select, looked up
// through the effect cache as the mesh's draws look them up.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/app/content/DemoMaterialContent.h"
#include "GameEngine/app/content/DemoMeshContent.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/objects/MeshDrawRecords.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

namespace {

struct DemoMeshRow {
    const char* mpAgent;
    const char* mpMesh;
    const char* mpMaterial;
    const char* mpTexture;
    int32_t mLevels;
    uint32_t mVertices;
    uint32_t mTriangles;   // of the first level
    bool mbSkinned;
};

// Vertex counts and triangles worked out from the shapes: a box has 8
// corners and 12 triangles; a step is two quads of 4 corners and 2
// triangles each.
const DemoMeshRow kDemoMeshes[] = {
    {"boat", DemoMesh::kBoatMeshName, DemoMaterial::kBoatPaintName, DemoMaterial::kBoatTextureName, 2, 8, 12, false},
    {"stairs", DemoMesh::kStairsMeshName, DemoMaterial::kStairsStoneName, DemoMaterial::kStairsTextureName, 1,
     8 * DemoMesh::kStairsSteps, 4 * DemoMesh::kStairsSteps, false},
    {"keeper", DemoMesh::kKeeperMeshName, DemoMaterial::kKeeperCoatName, DemoMaterial::kKeeperTextureName, 1, 24, 36,
     true},
};

class DemoMeshes : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
        ScriptManager::ExecuteText(String("SceneOpen(\"harbour\") SceneAdd(\"lighthouse\")"));
        RunFrames(2);
    }

    static const D3DMesh* LoadedMesh(const char* name) { return Handle<D3DMesh>(Symbol(name)).Get(); }
};

TEST_F(DemoMeshes, EachLoadsOnItsAgentWithItsMaterialAndTexture) {
    for (const DemoMeshRow& row : kDemoMeshes) {
        SCOPED_TRACE(row.mpMesh);
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(row.mpAgent));
        ASSERT_TRUE(agent);
        EXPECT_NE(AgentModules::FindModuleObject(agent.Get(), GetMetaClassDescription<RenderObject_Mesh>()), nullptr);
        const D3DMesh* const mesh = LoadedMesh(row.mpMesh);
        ASSERT_NE(mesh, nullptr);
        const K3MeshData& data = mesh->mMeshData;
        EXPECT_EQ(data.mVertexCount, row.mVertices);
        ASSERT_EQ(data.mLODs.GetSize(), row.mLevels);
        ASSERT_EQ(data.mLODs[0].mBatches.GetSize(), 1);
        EXPECT_EQ(data.mLODs[0].mBatches[0].mNumPrimitives, row.mTriangles);
        EXPECT_EQ(data.mLODs[0].mBatches[0].mMaxVertIndex, row.mVertices - 1);
        ASSERT_EQ(data.mVertexStates.GetSize(), 1);
        ASSERT_EQ(data.mMaterials.GetSize(), 1);
        PropertySet* const material = data.mMaterials[0].mhMaterial.Get();
        ASSERT_NE(material, nullptr);
        EXPECT_NE(K3MaterialData::FindInSet(*material), nullptr);
        ASSERT_EQ(data.mTextures.GetSize(), 1);
        EXPECT_NE(data.mTextures[0].mhTexture.Get(), nullptr);
        EXPECT_EQ(data.mTextures[0].mhTexture.GetObjectName(), Symbol(row.mpTexture));
        EXPECT_EQ(data.mMaterials[0].mhMaterial.GetObjectName(), Symbol(row.mpMaterial));
        EXPECT_EQ((data.mFlags.mFlags & K3MeshData::kFlag_Skinned) != 0, row.mbSkinned);
        EXPECT_EQ(data.mpCPUSkinningData != nullptr, row.mbSkinned) << "kept by the load only when it passes";
    }
}

TEST_F(DemoMeshes, TheKeepersSkinningDataPassesItsChecks) {
    const D3DMesh* const mesh = LoadedMesh(DemoMesh::kKeeperMeshName);
    ASSERT_NE(mesh, nullptr);
    const K3MeshData& data = mesh->mMeshData;
    ASSERT_NE(data.mpCPUSkinningData, nullptr);
    const K3MeshCPUSkinningData& skinning = *data.mpCPUSkinningData;
    String why;
    EXPECT_TRUE(skinning.Check(data, &why)) << why.c_str();
    // The body's run, the head's and the arm's, one bone each, covering the mesh.
    ASSERT_EQ(skinning.mEntries.GetSize(), 3);
    ASSERT_EQ(data.mBonePalettes.GetSize(), 1);
    ASSERT_EQ(data.mBonePalettes[0].GetSize(), int32_t(std::size(DemoMesh::kKeeperPalette)));
    uint32_t covered = 0;
    for (int32_t run = 0; run < skinning.mEntries.GetSize(); ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(skinning.mEntries[run].mBoneCount, 1u);
        EXPECT_EQ(skinning.mEntries[run].mBoneIndices[0], run);
        EXPECT_EQ(data.mBonePalettes[0][run].mBoneName, Symbol(DemoMesh::kKeeperPalette[run]));
        covered += skinning.mEntries[run].mNumVerts;
    }
    EXPECT_EQ(covered, data.mVertexCount);
    // The source positions are the shape's: the top of the head is the highest.
    float top = 0.0f;
    const auto* const bytes = static_cast<const uint8_t*>(skinning.mData.GetData());
    for (uint32_t v = 0; v < data.mVertexCount; ++v) {
        float y = 0.0f;
        std::memcpy(&y, bytes + size_t(v) * skinning.mVertexSize + sizeof(float), sizeof(y));
        top = std::max(top, y);
    }
    EXPECT_FLOAT_EQ(top, DemoMesh::kNeckHeight + 2.0f * DemoMesh::kHeadHalfSide);
}

// The keeper's class names its skeleton; the palette's bones are found in
// it by name as the mesh's bone map finds them, and the rest pose leaves
// every skinning matrix the identity, so the CPU skinning puts the keeper
// where its mesh was written.
TEST_F(DemoMeshes, TheKeeperWearsItsSkeletonWithThePalettesBonesMapped) {
    const Ptr<Agent> keeper = Agent::FindAgent(Symbol("keeper"));
    ASSERT_TRUE(keeper);
    SkeletonInstance* const instance = SkeletonInstance::Find(keeper.Get());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetSkeleton().GetObjectName(), Symbol(DemoMesh::kKeeperSkeletonName));
    const Skeleton* const skeleton = instance->GetSkeleton().Get();
    ASSERT_NE(skeleton, nullptr);
    const struct {
        const char* mpName;
        int32_t mParent;
        Vector3 mPlace;
    } bones[] = {{"root", -1, Vector3()},
                 {"body", 0, Vector3()},
                 {"head", 1, Vector3(0.0f, DemoMesh::kNeckHeight, 0.0f)},
                 {"arm", 1, Vector3(DemoMesh::kArmCentreX, DemoMesh::kShoulderHeight, 0.0f)},
                 {"left_foot", 0, DemoMesh::kLeftFootOffset},
                 {"right_foot", 0, DemoMesh::kRightFootOffset}};
    ASSERT_EQ(skeleton->GetBoneCount(), int32_t(std::size(bones)));
    ASSERT_EQ(instance->GetBoneCount(), std::size(bones));
    for (size_t b = 0; b < std::size(bones); ++b) {
        SCOPED_TRACE(bones[b].mpName);
        EXPECT_EQ(skeleton->mBones[b].mName, Symbol(bones[b].mpName));
        EXPECT_EQ(skeleton->mBones[b].mParentIndex, bones[b].mParent);
        EXPECT_EQ(skeleton->mBones[b].mRestTransform.mTrans, bones[b].mPlace);
    }

    RenderSkeletonService* const service = Service<RenderSkeletonService>::Get();
    ASSERT_NE(service, nullptr);
    DCArray<Symbol> names;
    ASSERT_TRUE(service->GetBoneNames(instance->GetSkeleton(), names));
    const D3DMesh* const mesh = LoadedMesh(DemoMesh::kKeeperMeshName);
    ASSERT_NE(mesh, nullptr);
    const int32_t expectedBones[] = {1, 2, 3};   // body, head, arm
    const DCArray<K3MeshBonePaletteEntry>& palette = mesh->mMeshData.mBonePalettes[0];
    ASSERT_EQ(palette.GetSize(), int32_t(std::size(expectedBones)));
    for (int32_t k = 0; k < palette.GetSize(); ++k) {
        const Symbol* const found = std::find(names.begin(), names.end(), palette[k].mBoneName);
        ASSERT_NE(found, names.end()) << k;
        EXPECT_EQ(found - names.begin(), expectedBones[k]);
    }

    ASSERT_TRUE(service->UpdatePose(*keeper, false, true));
    uint32_t count = 0;
    const Matrix4* const matrices = service->GetSkinningMatrices(*keeper, count);
    ASSERT_EQ(count, std::size(bones));
    const Matrix4 identity;
    for (uint32_t b = 0; b < count; ++b)
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_NEAR(matrices[b].m[i], identity.m[i], 1e-6f) << "bone " << b << " element " << i;
}

// The draw flags a mesh draw may ask with: any of the view's flags, the
// shadow-stencil bit, and a light group's feature word less what the
// material's light model switches off.
uint32_t ViewFlagsOf(uint32_t subset) {
    const uint32_t kViewFlags[] = {RenderScene::kFlagSceneSetting, RenderScene::kFlagDrawsText,
                                   RenderScene::kFlagTint, RenderScene::kFlagBrush, RenderFrame::kFlagNoLinearDepth,
                                   MeshViewRecord::kFlagInFog};
    uint32_t flags = 0;
    for (size_t i = 0; i < std::size(kViewFlags); ++i)
        if (subset >> i & 1u)
            flags |= kViewFlags[i];
    return flags;
}

constexpr uint32_t kViewFlagSubsets = 1u << 6;
constexpr uint32_t kShadowedFlag = 0x20;

TEST_F(DemoMeshes, ThePackHoldsAReadyProgramForEveryVariantTheMaterialsSelect) {
    K3EffectCache* const cache = GetEffectCache();
    ASSERT_NE(cache, nullptr);
    int32_t frame = 1000;
    std::set<K3EffectProgram*> programs;
    for (const DemoMeshRow& row : kDemoMeshes) {
        SCOPED_TRACE(row.mpMesh);
        const D3DMesh* const mesh = LoadedMesh(row.mpMesh);
        ASSERT_NE(mesh, nullptr);
        const K3MeshData& data = mesh->mMeshData;
        for (const K3MeshLOD& level : data.mLODs) {
            for (const K3MeshBatch& batch : level.mBatches) {
                ASSERT_GE(batch.mMaterialIndex, 0);
                PropertySet* const set = data.mMaterials[batch.mMaterialIndex].mhMaterial.Get();
                ASSERT_NE(set, nullptr);
                const K3MaterialData* const material = K3MaterialData::FindInSet(*set);
                ASSERT_NE(material, nullptr);
                const auto paint = std::find_if(std::begin(DemoMaterial::kPaints), std::end(DemoMaterial::kPaints),
                                                [material](const DemoMaterial::Paint& p) {
                                                    return Symbol(p.mpMaterialName) == material->mMaterialName;
                                                });
                ASSERT_NE(paint, std::end(DemoMaterial::kPaints));
                ASSERT_EQ(material->mRuntimeLightModel, paint->mLightModel);
                const uint32_t lightModel =
                    ~GetMaterialLightModel(material->mRuntimeLightModel).mLightingOffMask;
                for (int32_t quality = 0; quality < DemoMaterial::kEntryCount; ++quality) {
                    SCOPED_TRACE(quality);
                    const K3MaterialCompiledData* const entry = material->GetCompiledData(quality);
                    ASSERT_NE(entry, nullptr);
                    ASSERT_GT(entry->mPasses.GetSize(), 0);
                    for (const K3MaterialPassData& pass : entry->mPasses) {
                        ASSERT_LE(pass.mPassType, eMaterialPass_LinearDepth);
                        const int32_t type = GetMaterialPass(pass.mPassType).mEffectType;
                        // Either the usage bits or the bits derived from them.
                        for (const uint32_t staticMask : {batch.mBatchUsage.mFlags, batch.mDerivedFlags}) {
                            K3EffectBucket* const bucket =
                                cache->GetEffectVariant(type, staticMask, uint32_t(pass.mMaterialCrc),
                                                        uint32_t(pass.mMaterialCrc >> 32), quality);
                            ASSERT_NE(bucket, nullptr) << "static mask " << staticMask;
                            for (uint32_t subset = 0; subset < kViewFlagSubsets; ++subset) {
                                for (const uint32_t word : {0u, kAllDynamicFeatureBits}) {
                                    for (const uint32_t shadow : {0u, kShadowedFlag}) {
                                        const uint32_t flags = ViewFlagsOf(subset) | (word & lightModel) | shadow;
                                        K3EffectProgram* const program =
                                            cache->GetProgram(nullptr, ++frame, bucket, flags);
                                        ASSERT_NE(program, nullptr) << "flags " << std::hex << flags;
                                        programs.insert(program);
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // Each requested once: its creation done, it is ready to draw.
    for (K3EffectProgram* const program : programs) {
        K3EffectProgramInfo info;
        ASSERT_TRUE(cache->GetProgramInfo(info, program));
        EXPECT_EQ(info.mPassCount, 1u);
        EXPECT_EQ(program->mState.load(), eProgramState_Ready);
    }
}

// The program a batch's main pass draws with, for a quality entry and no
// draw flags, created and ready; null when there is none.
K3EffectProgram* ReadyMainProgram(const K3MeshData& data, const K3MeshBatch& batch, int32_t quality) {
    PropertySet* const set = data.mMaterials[batch.mMaterialIndex].mhMaterial.Get();
    const K3MaterialData* const material = set ? K3MaterialData::FindInSet(*set) : nullptr;
    const K3MaterialCompiledData* const entry = material ? material->GetCompiledData(quality) : nullptr;
    if (!entry || entry->mPasses.GetSize() == 0)
        return nullptr;
    const K3MaterialPassData& pass = entry->mPasses[0];
    K3EffectCache* const cache = GetEffectCache();
    K3EffectBucket* const bucket =
        cache->GetEffectVariant(GetMaterialPass(pass.mPassType).mEffectType, batch.mDerivedFlags,
                                uint32_t(pass.mMaterialCrc), uint32_t(pass.mMaterialCrc >> 32), quality);
    K3EffectProgram* const program = cache->GetProgram(nullptr, 1, bucket, 0);
    K3EffectProgramInfo info;
    return cache->GetProgramInfo(info, program) && program->mState.load() == eProgramState_Ready ? program : nullptr;
}

// Each mesh's vertex state holds every input its programs' vertex shader
// reads (bit kind + 8 x index), so the declaration can be made; and the
// pixel shader reads the material's first texture, bound at the first
// material sampler.
TEST_F(DemoMeshes, EachMeshFeedsItsProgramsInputsAndTexture) {
    constexpr int32_t kFirstMaterialSampler = 47;
    for (const DemoMeshRow& row : kDemoMeshes) {
        SCOPED_TRACE(row.mpMesh);
        const D3DMesh* const mesh = LoadedMesh(row.mpMesh);
        ASSERT_NE(mesh, nullptr);
        const K3MeshData& data = mesh->mMeshData;
        const K3MeshVertexState& layout = *data.mVertexStates[0];
        for (int32_t quality = 0; quality < DemoMaterial::kEntryCount; ++quality) {
            SCOPED_TRACE(quality);
            K3EffectProgram* const program = ReadyMainProgram(data, data.mLODs[0].mBatches[0], quality);
            ASSERT_NE(program, nullptr);
            const GFXPlatformProgram* const device = program->mpPasses[0].mpDeviceProgram;
            ASSERT_NE(device, nullptr);
            EXPECT_NE(device->mVertexInputMask, 0u);
            for (int32_t bit = 0; bit < 64; ++bit) {
                if (!(device->mVertexInputMask >> bit & 1u))
                    continue;
                bool bFed = false;
                for (int32_t a = 0; a < layout.GetAttributeCount(); ++a) {
                    const GFXPlatformAttributeParams& attribute = layout.GetAttribute(a);
                    bFed |= attribute.mAttribute == bit % 8 && attribute.mAttributeIndex == bit / 8;
                }
                EXPECT_TRUE(bFed) << "input " << bit;
            }
            const uint32_t* const parameters = program->mpPasses[0].mParameterSet;
            EXPECT_TRUE(parameters[kFirstMaterialSampler / 32] >> (kFirstMaterialSampler % 32) & 1u);
        }
        // The shader reads the material texture's slot.
        const K3MaterialData* const material = K3MaterialData::FindInSet(*data.mMaterials[0].mhMaterial.Get());
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetCompiledData(0)->mTextures[0].mTextureIndex, DemoMaterial::kTextureSlot);
    }
}

} // namespace
