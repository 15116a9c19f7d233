// The mesh instances of a mesh render object: one per distinct loaded
// resource in key order, kept while the set of resources stays the same,
// their levels with binding tables in their own storage (also in copies),
// their own vertex-state clones with the renderer's default colour streams,
// bone maps from the agent's skeleton, the object's bounds, the resource's
// property set as a parent of the scene properties, and the teardown when a
// resource changes. Meshes are built in code.

#include "MeshObjectFixture.h"
#include "MeshTestContent.h"

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/RenderSkeletons.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Mesh = RenderObject_Mesh;
using MeshTest::Ball;
using MeshTest::Box;
using MeshTest::HoldMesh;
using MeshTest::MakeMesh;

class MeshInstances : public MeshObjectFixture {
protected:
    void SetUp() override {
        MeshObjectFixture::SetUp();
        InstallRenderSkeletonService();
    }
    void TearDown() override {
        mpMesh.reset();
        RemoveRenderSkeletonService();
        MeshObjectFixture::TearDown();
    }

    static Handle<Skeleton> HoldSkeleton(const char* name, const std::vector<const char*>& bones) {
        auto* const skeleton = static_cast<Skeleton*>(GetMetaClassDescription<Skeleton>()->New());
        for (const char* bone : bones)
            skeleton->mBones.push_back({Symbol(bone), -1, Transform()});
        Handle<Skeleton> handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(name)),
                                                   skeleton, GetMetaClassDescription<Skeleton>());
        handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return handle;
    }

    void Prepare(Mesh& object) { object.PrepareToDraw(RenderObjectFrameContext()); }

    static std::vector<std::string> InstanceNames(const Mesh& object) {
        std::vector<std::string> names;
        for (const Mesh::MeshInstance& instance : object.GetMeshInstances())
            names.push_back(instance.mhD3DMesh.IsLoaded() ? instance.mhD3DMesh.Get()->mName.c_str() : "?");
        return names;
    }

};

DCArray<Handle<D3DMesh>> List(const std::vector<Handle<D3DMesh>>& handles) {
    DCArray<Handle<D3DMesh>> list;
    for (const Handle<D3DMesh>& handle : handles)
        list.PushBack(handle);
    return list;
}

// "D3D Mesh" first, then the list in order; a resource named twice gets
// one instance, a handle that does not load none.
TEST_F(MeshInstances, OneInstancePerDistinctLoadedResource) {
    const Handle<D3DMesh> hull = HoldMesh("hull.d3dmesh");
    const Handle<D3DMesh> sail = HoldMesh("sail.d3dmesh");
    const Handle<D3DMesh> keel = HoldMesh("keel.d3dmesh");
    const Handle<D3DMesh> missing(Symbol("missing.d3dmesh"));
    const struct {
        const char* mpCase;
        Handle<D3DMesh> mhMesh;
        std::vector<Handle<D3DMesh>> mList;
        std::vector<std::string> mExpected;
    } cases[] = {
        {"mesh and list name one resource", hull, {hull}, {"hull.d3dmesh"}},
        {"mesh first, repeats skipped", keel, {sail, keel, hull, sail}, {"keel.d3dmesh", "sail.d3dmesh", "hull.d3dmesh"}},
        {"an unloadable mesh gives nothing", missing, {sail}, {"sail.d3dmesh"}},
        {"no mesh at all", Handle<D3DMesh>(), {}, {}},
    };
    Mesh& object = Attach();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        SetKey("D3D Mesh", c.mhMesh);
        SetKey("D3D Mesh List", List(c.mList));
        Prepare(object);
        EXPECT_TRUE(object.IsPreparedToDraw());
        EXPECT_EQ(InstanceNames(object), c.mExpected);
        for (const Mesh::MeshInstance& instance : object.GetMeshInstances())
            EXPECT_TRUE(instance.mbSetUp);
        const Handle<D3DMesh> first = object.GetFirstMeshHandle();
        EXPECT_EQ(first.IsLoaded() ? std::string(first.Get()->mName.c_str()) : std::string(),
                  c.mExpected.empty() ? std::string() : c.mExpected.front());
    }
}

// Collecting the referenced resources builds the instances first, then
// adds each instance's mesh record once, however many instances share it.
TEST_F(MeshInstances, CollectingResourcesAddsEachMeshOnce) {
    const Handle<D3DMesh> hull = HoldMesh("hull.d3dmesh");
    const Handle<D3DMesh> sail = HoldMesh("sail.d3dmesh");
    MetaClassDescription* const type = GetMetaClassDescription<Mesh>();
    const auto collect = [type](Mesh& object, MetaCollectResourcesRecord& collector) {
        return PerformMetaOperationDefault(&object, type, nullptr, eMetaOpCollectResources, &collector);
    };

    Mesh& object = Attach();
    SetKey("D3D Mesh", hull);
    SetKey("D3D Mesh List", List({sail, hull}));
    MetaCollectResourcesRecord keyed;
    EXPECT_EQ(collect(object, keyed), eMetaOp_Succeed);
    EXPECT_TRUE(object.IsPreparedToDraw());
    EXPECT_EQ(keyed.mInfos, (std::set<HandleObjectInfo*>{hull.GetHandleObjectInfo(), sail.GetHandleObjectInfo()}));

    // An object without instances adds nothing; two instances of one mesh
    // add its record once.
    Mesh bare;
    bare.EnsureMeshInstances();
    MetaCollectResourcesRecord none;
    EXPECT_EQ(collect(bare, none), eMetaOp_Succeed);
    EXPECT_TRUE(none.mInfos.empty());
    for (int32_t i = 0; i < 2; ++i)
        bare.GetMeshInstances().AddElement()->mhD3DMesh = hull;
    MetaCollectResourcesRecord twice;
    EXPECT_EQ(collect(bare, twice), eMetaOp_Succeed);
    EXPECT_EQ(twice.mInfos, std::set<HandleObjectInfo*>{hull.GetHandleObjectInfo()});
}

// A copy refers to the same mesh (one more reference) and takes a lock of
// its own on the scene properties; destroying it gives both back.
TEST_F(MeshInstances, CopiedInstancesCountTheirReferencesAndLocks) {
    const Handle<D3DMesh> hull = HoldMesh("hull.d3dmesh");
    Mesh::MeshInstance instance;
    instance.mhD3DMesh = hull;
    instance.mhSceneProperties = mhSceneProps;
    HandleObjectInfo* const mesh = hull.GetHandleObjectInfo();
    HandleObjectInfo* const scene = mhSceneProps.GetHandleObjectInfo();
    const int32_t references = mesh->GetRefCount();
    const int32_t locks = scene->GetLockCount();

    MetaClassDescription* const type = GetMetaClassDescription<Mesh::MeshInstance>();
    alignas(Mesh::MeshInstance) unsigned char storage[sizeof(Mesh::MeshInstance)];
    type->CopyConstruct(storage, &instance);
    EXPECT_EQ(mesh->GetRefCount(), references + 1);
    EXPECT_EQ(scene->GetLockCount(), locks + 1);
    const auto* const copy = reinterpret_cast<const Mesh::MeshInstance*>(storage);
    EXPECT_EQ(copy->mhD3DMesh.GetHandleObjectInfo(), mesh);
    EXPECT_EQ(copy->mhSceneProperties.GetHandleObjectInfo(), scene);
    type->Destroy(storage);
    EXPECT_EQ(mesh->GetRefCount(), references);
    EXPECT_EQ(scene->GetLockCount(), locks);
}

// The same resources in another order keep their instances (and their
// levels' storage); another set builds them again.
TEST_F(MeshInstances, UnchangedSetsKeepTheirInstances) {
    const auto oneLevel = [](K3MeshData& data) {
        K3MeshLOD level;
        level.mBatches.PushBack(K3MeshBatch());
        data.mLODs.PushBack(level);
    };
    const Handle<D3DMesh> hull = HoldMesh("hull.d3dmesh", oneLevel);
    const Handle<D3DMesh> sail = HoldMesh("sail.d3dmesh", oneLevel);
    const Handle<D3DMesh> keel = HoldMesh("keel.d3dmesh", oneLevel);
    Mesh& object = Attach();
    SetKey("D3D Mesh List", List({sail, hull}));
    Prepare(object);
    ASSERT_EQ(object.GetMeshInstances().GetSize(), 2);
    const auto storage = [&object] {
        std::vector<const uint8_t*> blocks;
        for (const Mesh::MeshInstance& instance : object.GetMeshInstances())
            blocks.push_back(instance.mLODs.GetSize() ? instance.mLODs[0].GetBindingStorage() : nullptr);
        return blocks;
    };
    const std::vector<const uint8_t*> before = storage();
    EXPECT_NE(before[0], nullptr);

    const struct {
        const char* mpCase;
        std::vector<Handle<D3DMesh>> mList;
        bool mbKept;
        std::vector<std::string> mExpected;
    } cases[] = {
        {"same set, other order", {hull, sail}, true, {"sail.d3dmesh", "hull.d3dmesh"}},
        {"same set, a repeat", {hull, sail, hull}, true, {"sail.d3dmesh", "hull.d3dmesh"}},
        {"another resource", {hull, sail, keel}, false, {"hull.d3dmesh", "sail.d3dmesh", "keel.d3dmesh"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        SetKey("D3D Mesh List", List(c.mList));
        EXPECT_FALSE(object.IsPreparedToDraw());
        Prepare(object);
        EXPECT_EQ(InstanceNames(object), c.mExpected);
        if (c.mbKept) {
            EXPECT_EQ(storage(), before);
        }
    }
}

// Each clone shares the resource's buffers; the renderer's default colour
// streams join unless the mesh carries that colour (stream bits 20, 21).
TEST_F(MeshInstances, ClonesTakeTheDefaultColorsTheMeshLacks) {
    CreateBuiltInRenderResources();
    ASSERT_NE(GetBuiltInVertexState(eBuiltInMesh_DefaultColor0, 0), nullptr);
    ASSERT_NE(GetBuiltInVertexState(eBuiltInMesh_DefaultColor1, 0), nullptr);
    const struct {
        const char* mpName;
        std::vector<uint32_t> mStreams;
        bool mbColor0;
        bool mbColor1;
    } cases[] = {
        {"plain.d3dmesh", {}, true, true},
        {"first.d3dmesh", {20}, false, true},
        {"second.d3dmesh", {21}, true, false},
        {"both.d3dmesh", {20, 21}, false, false},
    };
    Mesh& object = Attach();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        const Handle<D3DMesh> mesh = HoldMesh(c.mpName, [&c](K3MeshData& data) {
            for (const uint32_t bit : c.mStreams)
                data.mVertexStreams.Set(bit);
        });
        SetKey("D3D Mesh", mesh);
        Prepare(object);
        ASSERT_EQ(object.GetMeshInstances().GetSize(), 1);
        const Mesh::MeshInstance& instance = object.GetMeshInstances()[0];
        ASSERT_EQ(instance.mVertexStates.GetSize(), 1);
        const K3MeshVertexState* const clone = instance.mVertexStates[0].mpState;
        const K3MeshVertexState* const source = mesh.Get()->mMeshData.mVertexStates[0];
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone, source);
        EXPECT_EQ(clone->GetVertexBuffer(0), source->GetVertexBuffer(0));
        EXPECT_GE(clone->FindAttribute(eVertexSemantic_Position, 0), 0);
        EXPECT_EQ(clone->FindAttribute(eVertexSemantic_Color, 0) >= 0, c.mbColor0);
        EXPECT_EQ(clone->FindAttribute(eVertexSemantic_Color, 1) >= 0, c.mbColor1);
        // The resource's own state is left as it was.
        EXPECT_LT(source->FindAttribute(eVertexSemantic_Color, 0), 0);
    }
    mpMesh.reset();
    ReleaseBuiltInRenderResources();
}

// A mesh with skinning data draws its clone's positions from a skinned
// buffer of its own; the resource's state keeps reading its shared buffer.
TEST_F(MeshInstances, SkinnedMeshesGiveTheirClonesASkinnedBuffer) {
    Mesh& object = Attach();
    for (const bool bSkinned : {false, true}) {
        SCOPED_TRACE(bSkinned);
        const char* const name = bSkinned ? "skinned.d3dmesh" : "rigid.d3dmesh";
        const Handle<D3DMesh> mesh = HoldMesh(name, [bSkinned](K3MeshData& data) {
            data.mVertexCount = 3;
            if (bSkinned)
                data.mpCPUSkinningData = new K3MeshCPUSkinningData;
        });
        SetKey("D3D Mesh", mesh);
        Prepare(object);
        ASSERT_EQ(object.GetMeshInstances().GetSize(), 1);
        const Mesh::MeshInstance& instance = object.GetMeshInstances()[0];
        ASSERT_EQ(instance.mVertexStates.GetSize(), 1);
        const K3MeshVertexState* const clone = instance.mVertexStates[0].mpState;
        const K3MeshVertexState* const source = mesh.Get()->mMeshData.mVertexStates[0];
        const K3MeshBuffer* const skinned = instance.mSkinningTarget.mpSkinnedVertexBuffer;
        EXPECT_EQ(skinned != nullptr, bSkinned);
        const int32_t row = clone->FindAttribute(eVertexSemantic_Position, 0);
        ASSERT_GE(row, 0);
        EXPECT_EQ(clone->GetVertexBuffer(clone->GetAttribute(row).mBufferIndex),
                  bSkinned ? skinned : source->GetVertexBuffer(0));
        EXPECT_EQ(source->GetVertexBufferCount(), 1);
    }
}

// Bone maps hold the skeleton's index of each palette bone, -1 for one it
// lacks; CPU-skinned meshes map their first palette only, and a mesh
// without palettes maps nothing. A second bind with the same skeleton does
// nothing, even after the skeleton gained the bone.
TEST_F(MeshInstances, BoneMapsIndexTheSkeletonsBones) {
    using Palettes = std::vector<std::vector<const char*>>;
    using Maps = std::vector<std::vector<int32_t>>;
    const Handle<Skeleton> rig = HoldSkeleton("rig.skl", {"root", "spine", "head"});
    const struct {
        const char* mpName;
        Palettes mPalettes;
        bool mbCPUSkinning;
        Maps mPaletteMaps;
        std::vector<int32_t> mSkinningMap;
    } cases[] = {
        {"two.d3dmesh", {{"spine", "tail"}, {"head", "root"}}, false, {{1, -1}, {2, 0}}, {}},
        {"none.d3dmesh", {}, false, {}, {}},
        {"cpu.d3dmesh", {{"head", "spine", "fin"}, {"root"}}, true, {}, {2, 1, -1}},
        {"cpubare.d3dmesh", {}, true, {}, {}},
    };
    Mesh& object = Attach();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        const Handle<D3DMesh> mesh = HoldMesh(c.mpName, [&c](K3MeshData& data) {
            for (const auto& bones : c.mPalettes) {
                DCArray<K3MeshBonePaletteEntry> palette;
                for (const char* bone : bones) {
                    K3MeshBonePaletteEntry entry;
                    entry.mBoneName = Symbol(bone);
                    palette.PushBack(entry);
                }
                data.mBonePalettes.PushBack(palette);
            }
            if (c.mbCPUSkinning)
                data.mpCPUSkinningData = new K3MeshCPUSkinningData;
        });
        SetKey("D3D Mesh", mesh);
        Prepare(object);
        ASSERT_EQ(object.GetMeshInstances().GetSize(), 1);
        Mesh::MeshInstance& instance = object.GetMeshInstances()[0];
        object.BindBoneMaps(instance, rig);
        Maps maps;
        for (const Mesh::BonePaletteInstance& palette : instance.mBonePaletteInstances)
            maps.emplace_back(palette.begin(), palette.end());
        EXPECT_EQ(maps, c.mPaletteMaps);
        const DCArray<int>& skinningMap = instance.mSkinningTarget.mBoneMap;
        EXPECT_EQ(std::vector<int32_t>(skinningMap.begin(), skinningMap.end()), c.mSkinningMap);
        EXPECT_TRUE(instance.mhBoundSkeleton.Equals(rig));
    }

    // Bound once per skeleton handle.
    const Handle<D3DMesh> tailed = HoldMesh("tailed.d3dmesh", [](K3MeshData& data) {
        DCArray<K3MeshBonePaletteEntry> palette;
        K3MeshBonePaletteEntry entry;
        entry.mBoneName = Symbol("tail");
        palette.PushBack(entry);
        data.mBonePalettes.PushBack(palette);
    });
    SetKey("D3D Mesh", tailed);
    Prepare(object);
    Mesh::MeshInstance& instance = object.GetMeshInstances()[0];
    object.BindBoneMaps(instance, rig);
    ASSERT_EQ(instance.mBonePaletteInstances.GetSize(), 1);
    EXPECT_EQ(instance.mBonePaletteInstances[0][0], -1);
    rig.Get()->mBones.push_back({Symbol("tail"), 0, Transform()});
    object.BindBoneMaps(instance, rig);
    EXPECT_EQ(instance.mBonePaletteInstances[0][0], -1);
    const Handle<Skeleton> other = HoldSkeleton("other.skl", {"tail"});
    object.BindBoneMaps(instance, other);
    EXPECT_EQ(instance.mBonePaletteInstances[0][0], 0);
}

// A level's triangle sets bind the parameters 4 and 5, plus 17 and 18 for
// the textures they sample, in tables inside the level's own storage; a
// copied or moved level points its sets at its own storage.
TEST_F(MeshInstances, LevelsKeepTheirSetsInTheirOwnStorage) {
    const Handle<D3DMesh> mesh = HoldMesh("hull.d3dmesh", [](K3MeshData& data) {
        K3MeshLOD level;
        level.mVertexStateIndex = 0;
        for (const auto& textures : {std::pair{-1, -1}, std::pair{0, -1}, std::pair{0, 1}}) {
            K3MeshBatch batch;
            batch.mTextureIndices.mIndex[0] = textures.first;
            batch.mTextureIndices.mIndex[1] = textures.second;
            level.mBatches.PushBack(batch);
        }
        level.mBoundingBox = Box(0, 0, 0, 1, 1, 1);
        data.mLODs.PushBack(level);
    });
    Mesh& object = Attach();
    SetKey("D3D Mesh", mesh);
    Prepare(object);
    ASSERT_EQ(object.GetMeshInstances().GetSize(), 1);
    const Mesh::MeshLODInstance& level = object.GetMeshInstances()[0].mLODs[0];
    ASSERT_EQ(level.mTriangleSets.GetSize(), 3);
    EXPECT_FLOAT_EQ(level.mBoundingBox.mMax.x, 1.0f);

    const struct {
        int32_t mSet;
        bool mbTexture0;
        bool mbTexture1;
    } rows[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    const auto inside = [](const Mesh::MeshLODInstance& owner, const Mesh::TriangleSetInstance& set) {
        const uint8_t* const table = reinterpret_cast<const uint8_t*>(set.mParameterGroup.mpBlock);
        return table >= owner.GetBindingStorage() &&
               table + set.mParameterGroup.mBlockWords * 4u <= owner.GetBindingStorage() + owner.GetBindingStorageSize();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mSet);
        const Mesh::TriangleSetInstance& set = level.mTriangleSets[row.mSet];
        EXPECT_TRUE(inside(level, set));
        EXPECT_GE(set.mParameterGroup.FindBinding(4), 0);
        EXPECT_GE(set.mParameterGroup.FindBinding(5), 0);
        EXPECT_EQ(set.mParameterGroup.FindBinding(17) >= 0, row.mbTexture0);
        EXPECT_EQ(set.mParameterGroup.FindBinding(18) >= 0, row.mbTexture1);
        EXPECT_EQ(set.mLightGroupIndex, -1);
        EXPECT_EQ(set.mDirtyMask, 1023u);
        EXPECT_TRUE(set.mSharedParameterRef.IsEmpty());
    }
    // No two sets share a table.
    EXPECT_NE(level.mTriangleSets[0].mParameterGroup.mpBlock, level.mTriangleSets[1].mParameterGroup.mpBlock);

    // Copies, and a growing array that moves its levels.
    DCArray<Mesh::MeshLODInstance> copies;
    for (int32_t i = 0; i < 12; ++i)
        ASSERT_NE(copies.PushBack(level), nullptr);
    const Mesh::MeshLODInstance assigned = copies[3];
    for (const Mesh::MeshLODInstance* copy : {&std::as_const(copies)[0], &std::as_const(copies)[11], &assigned}) {
        ASSERT_NE(copy->GetBindingStorage(), level.GetBindingStorage());
        ASSERT_EQ(copy->mTriangleSets.GetSize(), 3);
        for (const auto& row : rows) {
            const Mesh::TriangleSetInstance& set = copy->mTriangleSets[row.mSet];
            EXPECT_TRUE(inside(*copy, set)) << row.mSet;
            EXPECT_EQ(set.mParameterGroup.FindBinding(18) >= 0, row.mbTexture1) << row.mSet;
        }
    }
}

// The object's bounds are the union of its set-up instances' and follow
// them; with no instance left they stay as they were.
TEST_F(MeshInstances, BoundsFollowTheInstances) {
    const Handle<D3DMesh> hull = HoldMesh("hull.d3dmesh", [](K3MeshData& data) {
        data.mBoundingBox = Box(-1, 0, -2, 1, 1, 2);
        data.mBoundingSphere = Ball(0, 0.5f, 0, 2);
    });
    const Handle<D3DMesh> mast = HoldMesh("mast.d3dmesh", [](K3MeshData& data) {
        data.mBoundingBox = Box(-0.5f, 0, -0.5f, 0.5f, 6, 0.5f);
        data.mBoundingSphere = Ball(0, 3, 0, 3);
        data.mFlags.mFlags = K3MeshData::kFlag_Skinned;
    });
    const struct {
        const char* mpCase;
        std::vector<Handle<D3DMesh>> mList;
        BoundingBox mBox;
        bool mbDeformable;
    } cases[] = {
        {"hull", {hull}, Box(-1, 0, -2, 1, 1, 2), false},
        {"hull and mast", {hull, mast}, Box(-1, 0, -2, 1, 6, 2), true},
        {"mast", {mast}, Box(-0.5f, 0, -0.5f, 0.5f, 6, 0.5f), true},
        {"nothing keeps the last bounds", {}, Box(-0.5f, 0, -0.5f, 0.5f, 6, 0.5f), true},
    };
    Mesh& object = Attach();
    EXPECT_FALSE(object.HasBoundingBox());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        SetKey("D3D Mesh List", List(c.mList));
        object.ClearAllRenderDirty();
        Prepare(object);
        EXPECT_TRUE(object.HasBoundingBox());
        const BoundingBox& box = object.GetBoundingBox();
        EXPECT_EQ(std::vector<float>({box.mMin.x, box.mMin.y, box.mMin.z, box.mMax.x, box.mMax.y, box.mMax.z}),
                  std::vector<float>({c.mBox.mMin.x, c.mBox.mMin.y, c.mBox.mMin.z, c.mBox.mMax.x, c.mBox.mMax.y,
                                      c.mBox.mMax.z}));
        EXPECT_EQ(object.HasDeformable(), c.mbDeformable);
        EXPECT_EQ(object.GetRenderDirty(), c.mList.empty() ? 0u : 1023u);
    }
    // The two spheres merged: from the hull's bottom (y -1.5) to the mast's top (y 6).
    SetKey("D3D Mesh List", List({hull, mast}));
    Prepare(object);
    EXPECT_NEAR(object.GetBoundingSphere().mRadius, 3.75f, 1e-5f);
    EXPECT_NEAR(object.GetBoundingSphere().mCenter.y, 2.25f, 1e-5f);
}

// A set-up resource's property set is a parent of the scene properties, its
// visibility key drives the instance, and a change of the resource (its
// data cleared) tears the instance down and asks for a rebuild.
TEST_F(MeshInstances, ResourceChangeTearsTheInstanceDown) {
    const Handle<D3DMesh> hull = HoldMesh("hull.d3dmesh", [](K3MeshData& data) {
        K3MeshLOD level;
        level.mBatches.PushBack(K3MeshBatch());
        data.mLODs.PushBack(level);
    });
    D3DMesh* const mesh = hull.Get();
    const Handle<PropertySet> meshProps = mesh->mhMeshProperties;
    ASSERT_TRUE(meshProps.IsLoaded());
    const Symbol visibleKey("hull.d3dmesh_key - Visible");
    Mesh& object = Attach();
    Props()->SetKeyBool(visibleKey, false);
    SetKey("D3D Mesh", hull);
    Prepare(object);
    ASSERT_EQ(object.GetMeshInstances().GetSize(), 1);
    const Mesh::MeshInstance& instance = object.GetMeshInstances()[0];
    EXPECT_TRUE(SceneProps()->IsMyParent(meshProps, false));
    EXPECT_FALSE(instance.mbVisible);
    SetKey("hull.d3dmesh_key - Visible", true);
    EXPECT_TRUE(instance.mbVisible);
    EXPECT_EQ(mesh->mChangeCallbacks.Count(), 1u);

    object.ClearAllRenderDirty();
    mesh->Clear();
    EXPECT_FALSE(object.IsPreparedToDraw());
    EXPECT_EQ(object.GetRenderDirty(), 1023u);
    EXPECT_EQ(instance.mLODs.GetSize(), 0);
    EXPECT_EQ(instance.mVertexStates.GetSize(), 0);
    EXPECT_FALSE(SceneProps()->IsMyParent(meshProps, false));
    EXPECT_FALSE(Props()->HasKeyCallback(visibleKey, nullptr));

    // The next preparation sets the changed resource up again.
    Prepare(object);
    ASSERT_EQ(object.GetMeshInstances().GetSize(), 1);
    EXPECT_TRUE(object.GetMeshInstances()[0].mbSetUp);
    EXPECT_EQ(mesh->mChangeCallbacks.Count(), 1u);

    // Destroying the object leaves nothing behind on the resource or the sets.
    mpMesh.reset();
    EXPECT_EQ(mesh->mChangeCallbacks.Count(), 0u);
    EXPECT_FALSE(Props()->HasKeyCallback(visibleKey, nullptr));
}

// A set-up resource that goes, unloaded by the cache or deleted with the
// mesh that holds it as an internal resource, tears its instance down while
// it goes (its record no longer counts as loaded by then); the next
// preparation finds nothing to load and keeps no instance.
TEST_F(MeshInstances, UnloadedResourceLeavesNoInstanceBehind) {
    for (const bool bInternal : {false, true}) {
        SCOPED_TRACE(bInternal ? "internal resource of a mesh" : "unloaded by the cache");
        Handle<D3DMesh> hull;
        std::unique_ptr<D3DMesh> holder;
        if (bInternal) {
            holder = std::make_unique<D3DMesh>();
            ASSERT_TRUE(holder->AddInternalResource(Symbol("hull.d3dmesh"), MakeMesh("hull.d3dmesh"),
                                                    GetMetaClassDescription<D3DMesh>()));
            hull = Handle<D3DMesh>(holder->mInternalResources[0]);
        } else {
            hull = HoldMesh("hull.d3dmesh");
        }
        const Handle<PropertySet> meshProps = hull.Get()->mhMeshProperties;
        Mesh& object = Attach();
        SetKey("D3D Mesh", hull);
        Prepare(object);
        ASSERT_EQ(object.GetMeshInstances().GetSize(), 1);
        ASSERT_TRUE(SceneProps()->IsMyParent(meshProps, false));

        if (bInternal) {
            holder->Clear();
        } else {
            AdvanceRenderUseCounter();
            ASSERT_TRUE(hull.GetHandleObjectInfo()->Unload());
        }
        EXPECT_FALSE(object.IsPreparedToDraw());
        EXPECT_FALSE(object.GetMeshInstances()[0].mbSetUp);
        EXPECT_FALSE(SceneProps()->IsMyParent(meshProps, false));
        EXPECT_FALSE(Props()->HasKeyCallback(Symbol("hull.d3dmesh_key - Visible"), nullptr));

        Prepare(object);
        EXPECT_EQ(object.GetMeshInstances().GetSize(), 0);
        EXPECT_FALSE(object.GetFirstMeshHandle().GetHandleObjectInfo());
        mpMesh.reset();
    }
}

} // namespace
