// The lighting of a mesh render object: the light-group instances its
// materials choose through "Render Lighting Groups" (the default group rule
// included), their bounds, the lights blocks its triangle sets bind, the
// shadow-group links and queries, gathering with a deformable mesh's larger
// radius, and the light environment sampled again only once its node moved.

#include "LightTestScene.h"
#include "MeshObjectFixture.h"
#include "MeshTestContent.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/DeferredLights.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/objects/LightParameterBuffer.h"
#include "GameEngine/render/objects/LightProbeData.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <string>
#include <vector>

namespace {

using Mesh = RenderObject_Mesh;
using MeshTest::Ball;
using MeshTest::Box;
using MeshTest::FillMaterial;
using MeshTest::HoldMesh;
using MeshTest::MaterialReference;

// One material of the test mesh: its file, its light-group key and its bounds.
struct MaterialSpec {
    const char* mpFile;
    const char* mpKey;
    BoundingBox mBox;
    Sphere mSphere;
};

Map<Symbol, Symbol> GroupMap(const std::map<std::string, std::string>& entries) {
    Map<Symbol, Symbol> groups;
    for (const auto& [key, group] : entries)
        groups[Symbol(key.c_str())] = Symbol(group.c_str());
    return groups;
}

std::vector<Symbol> Symbols(const std::vector<std::string>& names) {
    std::vector<Symbol> symbols;
    for (const std::string& name : names)
        symbols.push_back(Symbol(name.c_str()));
    return symbols;
}

using MapBase = Map<Symbol, Symbol>::Base;

class MeshLighting : public MeshObjectFixture {
protected:
    void SetUp() override {
        MeshObjectFixture::SetUp();
        for (const char* name : {"m0.prop", "m1.prop", "m2.prop", "m3.prop"})
            MakePropFile(name, [name](PropertySet& set) { FillMaterial(set, name, {}); });
        mbLegacyDefault = RenderDevice::GetRenderPrefs().mbLegacyUseDefaultLightingGroup;
        mbLegacyLimits = RenderDevice::GetRenderPrefs().mbLegacyLightLimits;
        RenderDevice::GetRenderPrefs().mbLegacyLightLimits = false;
    }
    void TearDown() override {
        mpMesh.reset();
        mLights.clear();
        mMeshes.clear();
        mNodes.clear();
        RenderDevice::GetRenderPrefs().mbLegacyUseDefaultLightingGroup = mbLegacyDefault;
        RenderDevice::GetRenderPrefs().mbLegacyLightLimits = mbLegacyLimits;
        MeshObjectFixture::TearDown();
    }

    // A mesh of one level whose batch b draws material b, its first texture
    // given by `firstTextures` (one per batch; -1 without).
    Handle<D3DMesh> MakeMesh(const std::vector<MaterialSpec>& materials, const std::vector<int32_t>& firstTextures,
                             bool bSkinned = false) {
        const std::string name = "lit" + std::to_string(mMeshes.size()) + ".d3dmesh";
        mMeshes.push_back(HoldMesh(name.c_str(), [&](K3MeshData& data) {
            K3MeshLOD level;
            for (size_t b = 0; b < firstTextures.size(); ++b) {
                K3MeshBatch batch;
                batch.mMaterialIndex = int32_t(b);
                batch.mTextureIndices.mIndex[0] = firstTextures[b];
                level.mBatches.PushBack(batch);
            }
            data.mLODs.PushBack(level);
            for (const MaterialSpec& spec : materials) {
                K3MeshMaterial reference = MaterialReference(spec.mpFile, spec.mpFile);
                reference.mBoundingBox = spec.mBox;
                reference.mBoundingSphere = spec.mSphere;
                data.mMaterials.PushBack(reference);
            }
            if (bSkinned)
                data.mFlags.mFlags = K3MeshData::kFlag_Skinned;
        }));
        return mMeshes.back();
    }

    // The object in the test scene, prepared, its materials keyed as the
    // specs say and its light groups built for those keys.
    Mesh& Prepare(const Handle<D3DMesh>& mesh, const std::vector<MaterialSpec>& materials,
                  const std::map<std::string, std::string>& groups = {}, Node* node = nullptr) {
        SetKey("Render Lighting Groups", GroupMap(groups));
        SetKey("D3D Mesh", mesh);
        mpMesh.reset(new Mesh(mScene.GetScene()));
        Mesh::AgentBinding binding;
        binding.mName = Symbol("skiff");
        binding.mpProperties = Props();
        binding.mpNode = node;
        binding.mhSceneProperties = mhSceneProps;
        binding.mhRuntimeProperties = mhRuntimeProps;
        mpMesh->AttachToAgent(binding);
        mpMesh->EnsureMeshInstances();
        EXPECT_EQ(mpMesh->GetMaterialInstanceCount(), int32_t(materials.size()));
        for (int32_t i = 0; i < mpMesh->GetMaterialInstanceCount() && i < int32_t(materials.size()); ++i)
            mpMesh->GetMaterialInstance(i).mLightGroupKey = Symbol(materials[size_t(i)].mpKey);
        // The first build ran before the keys: the map starts again from the key.
        mpMesh->SetLightingGroups(GroupMap(groups));
        mpMesh->RebuildLightGroups();
        return *mpMesh;
    }

    LightInstance& MakeLight(const char* name, const char* group, const Vector3& position = Vector3(0, 0, 0)) {
        mNodes.push_back(Node::Create());
        mNodes.back()->SetLocalPosition(position);
        mLights.push_back(std::make_unique<LightInstance>());
        LightInstance& light = *mLights.back();
        light.SetName(name);
        light.SetNode(mNodes.back().Get());
        light.SetGroupNames({Symbol(group)});
        light.SetLightType(eLightType_Point);
        light.AttachToScene(mScene.GetScene());
        return light;
    }

    static std::vector<Symbol> InstanceNames(const Mesh& object) {
        std::vector<Symbol> names;
        for (int32_t i = 0; i < object.GetLightGroupInstanceCount(); ++i)
            names.push_back(object.GetLightGroupInstance(i)->GetGroupName());
        return names;
    }

    static MaterialSpec Spec(const char* file, const char* key) {
        return {file, key, Box(1, 1, 1, 2, 2, 2), Ball(1.5f, 1.5f, 1.5f, 1.0f)};
    }

    LightTestScene mScene;
    ScopedService<RenderObjectSceneService> mService{mScene};
    std::vector<Ptr<Node>> mNodes;
    std::vector<std::unique_ptr<LightInstance>> mLights;
    std::vector<Handle<D3DMesh>> mMeshes;
    LinearHeap mHeap{65536};
    bool mbLegacyDefault = true;
    bool mbLegacyLimits = true;
};

// The default group: "default" under the legacy setting or with an empty
// map, else the group named most often, ties to the smaller name.
TEST(MeshLightGroupDefault, FollowsTheLegacySettingAndTheMostCommonGroup) {
    const Symbol g1("g1");
    const Symbol g2("g2");
    const struct {
        const char* mpCase;
        std::map<std::string, std::string> mGroups;
        bool mbLegacy;
        Symbol mExpected;
    } cases[] = {
        {"empty, legacy", {}, true, Symbol("default")},
        {"empty, not legacy", {}, false, Symbol("default")},
        {"legacy ignores the map", {{"A", "g1"}, {"B", "g2"}, {"C", "g2"}}, true, Symbol("default")},
        {"most common", {{"A", "g1"}, {"B", "g2"}, {"C", "g2"}}, false, g2},
        {"tie to the smaller", {{"A", "g1"}, {"B", "g2"}}, false, g1 < g2 ? g1 : g2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        EXPECT_EQ(Mesh::ChooseDefaultLightGroup(GroupMap(c.mGroups), c.mbLegacy), c.mExpected);
    }
}

// Every material lands in the group its key maps to, or in the default
// group; off the legacy setting the default is written into the map. One
// instance per group, in order of first use.
TEST_F(MeshLighting, MaterialsLandInTheirGroups) {
    const struct {
        const char* mpCase;
        std::map<std::string, std::string> mGroups;
        bool mbLegacy;
        std::vector<const char*> mKeys;
        std::vector<std::string> mMaterialGroups;
        std::vector<std::string> mInstances;
        std::map<std::string, std::string> mGroupsAfter;
    } cases[] = {
        {"empty map, legacy", {}, true, {"A", "B"}, {"default", "default"}, {"default"}, {}},
        {"empty map, not legacy", {}, false, {"A", "B"}, {"default", "default"}, {"default"},
         {{"A", "default"}, {"B", "default"}}},
        {"D joins the most common group",
         {{"A", "g1"}, {"B", "g2"}, {"C", "g2"}},
         false,
         {"A", "B", "C", "D"},
         {"g1", "g2", "g2", "g2"},
         {"g1", "g2"},
         {{"A", "g1"}, {"B", "g2"}, {"C", "g2"}, {"D", "g2"}}},
        {"D goes to default under the legacy setting",
         {{"A", "g1"}, {"B", "g2"}, {"C", "g2"}},
         true,
         {"A", "B", "C", "D"},
         {"g1", "g2", "g2", "default"},
         {"g1", "g2", "default"},
         {{"A", "g1"}, {"B", "g2"}, {"C", "g2"}}},
    };
    const char* const files[] = {"m0.prop", "m1.prop", "m2.prop", "m3.prop"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        RenderDevice::GetRenderPrefs().mbLegacyUseDefaultLightingGroup = c.mbLegacy;
        std::vector<MaterialSpec> specs;
        for (size_t i = 0; i < c.mKeys.size(); ++i)
            specs.push_back(Spec(files[i], c.mKeys[i]));
        Mesh& object = Prepare(MakeMesh(specs, std::vector<int32_t>(specs.size(), -1)), specs, c.mGroups);
        EXPECT_EQ(InstanceNames(object), Symbols(c.mInstances));
        for (int32_t i = 0; i < object.GetMaterialInstanceCount(); ++i) {
            const K3MaterialInstance& material = object.GetMaterialInstance(i);
            EXPECT_EQ(material.mLightGroupName, Symbol(c.mMaterialGroups[size_t(i)].c_str())) << i;
            const LightGroupInstance* const instance = object.GetLightGroupInstance(material.mLightGroupIndex);
            ASSERT_NE(instance, nullptr);
            EXPECT_EQ(instance->GetGroupName(), material.mLightGroupName);
            // The scene's group lists the object as lit.
            ASSERT_NE(instance->GetGroup(), nullptr);
            EXPECT_EQ(instance->GetGroup()->GetMeshes(LightGroup::eMeshSet_Lit).count(&object), 1u);
        }
        EXPECT_TRUE(static_cast<const MapBase&>(object.GetLightingGroups()) ==
                    static_cast<const MapBase&>(GroupMap(c.mGroupsAfter)));
        EXPECT_TRUE(object.GetRenderDirty() & RenderObjectInterface::eDirty_LightGroups);
    }
}

// Two materials of one group share an instance bounding both, a material
// that does not load included; recomputing the bounds gives the same box
// (never stretched to the origin) and asks for a gather.
TEST_F(MeshLighting, SharedInstanceBoundsTheUnion) {
    for (const char* second : {"m1.prop", "missing.prop"}) {
        SCOPED_TRACE(second);
        const std::vector<MaterialSpec> specs = {
            {"m0.prop", "A", Box(1, 2, 3, 4, 5, 6), Ball(2.5f, 3.5f, 4.5f, 1.0f)},
            {second, "B", Box(-8, 3, 4, -7, 9, 5), Ball(-7.5f, 6.0f, 4.5f, 1.0f)},
        };
        Mesh& object = Prepare(MakeMesh(specs, {-1, -1}), specs, {{"A", "g1"}, {"B", "g1"}});
        ASSERT_EQ(object.GetLightGroupInstanceCount(), 1);
        LightGroupInstance& instance = *object.GetLightGroupInstance(0);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "rebuilt" : "recomputed");
            EXPECT_EQ(instance.GetBoxMin(), Vector3(-8, 2, 3));
            EXPECT_EQ(instance.GetBoxMax(), Vector3(4, 9, 6));
            // The sphere encloses both materials' spheres.
            for (const MaterialSpec& spec : specs) {
                const float reach =
                    (spec.mSphere.mCenter - instance.GetSphereCentre()).Length() + spec.mSphere.mRadius;
                EXPECT_LE(reach, instance.GetSphereRadius() * 1.0001f);
            }
            instance.MarkGathered();
            object.ClearAllRenderDirty();
            object.RecomputeLightGroupBounds();
            EXPECT_TRUE(instance.NeedsGather());
            EXPECT_TRUE(object.GetRenderDirty() & RenderObjectInterface::eDirty_LightGroups);
        }
        mpMesh.reset();
    }
}

// A toon material orders its instance's key lights by toon priority; a
// material without compiled data cannot ask for it.
TEST_F(MeshLighting, ToonMaterialsOrderTheirInstance) {
    const struct {
        const char* mpFile;
        int32_t mLightModel;
        bool mbToon;
    } cases[] = {
        {"m0.prop", eMaterialLightModel_Toon, true},
        {"m0.prop", eMaterialLightModel_Phong, false},
        {"missing.prop", eMaterialLightModel_Toon, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mpFile) + " " + std::to_string(c.mLightModel));
        const std::vector<MaterialSpec> specs = {Spec(c.mpFile, "A")};
        Mesh& object = Prepare(MakeMesh(specs, {-1}), specs);
        object.GetMaterialInstance(0).mLightModel = c.mLightModel;
        object.RecomputeLightGroupBounds();
        ASSERT_EQ(object.GetLightGroupInstanceCount(), 1);
        EXPECT_EQ(object.GetLightGroupInstance(0)->HasToonOrdering(), c.mbToon);
        mpMesh.reset();
    }
}

// Each triangle set binds the lights block of its material's instance:
// buffer 0 without a first texture, buffer 1 with one; a batch whose
// material index names no material binds nothing.
TEST_F(MeshLighting, TriangleSetsBindTheirInstanceBuffers) {
    const std::vector<MaterialSpec> specs = {Spec("m0.prop", "A"), Spec("m1.prop", "B")};
    const Handle<D3DMesh> mesh = MakeMesh(specs, {-1, 0, -1});
    // The third batch names a material the mesh does not have.
    mesh.Get()->mMeshData.mLODs[0].mBatches[2].mMaterialIndex = 7;
    Mesh& object = Prepare(mesh, specs, {{"A", "g1"}, {"B", "g2"}});
    ASSERT_EQ(object.GetLightGroupInstanceCount(), 2);
    const DCArray<Mesh::TriangleSetInstance>& sets = object.GetMeshInstances()[0].mLODs[0].mTriangleSets;
    ASSERT_EQ(sets.GetSize(), 3);
    const struct {
        int32_t mSet;
        int32_t mInstance;
        int32_t mBuffer;   // -1: none
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mSet);
        const Mesh::TriangleSetInstance& set = sets[c.mSet];
        EXPECT_EQ(set.mLightGroupIndex, c.mInstance);
        const int32_t binding = set.mParameterGroup.FindBinding(5);
        ASSERT_GE(binding, 0);
        const K3EffectParameterBuffer* const expected =
            c.mBuffer < 0 ? nullptr : object.GetLightGroupInstance(c.mInstance)->GetParameterBuffer(c.mBuffer);
        EXPECT_EQ(set.mParameterGroup.GetSlotBuffer(binding), expected);
        if (expected) {
            EXPECT_EQ(expected->GetSizeInFloats(), kLightBlockFloats);
        }
    }
    // Only the buffers some set binds are made.
    EXPECT_EQ(object.GetLightGroupInstance(0)->GetParameterBuffer(1), nullptr);
    EXPECT_EQ(object.GetLightGroupInstance(1)->GetParameterBuffer(0), nullptr);

    // Released, the sets bind nothing and the groups list the object no more.
    LightGroup* const group = mScene.Find("g1");
    ASSERT_NE(group, nullptr);
    object.ReleaseLightGroups();
    EXPECT_EQ(object.GetLightGroupInstanceCount(), 0);
    EXPECT_EQ(sets[0].mLightGroupIndex, -1);
    EXPECT_EQ(sets[0].mParameterGroup.GetSlotBuffer(sets[0].mParameterGroup.FindBinding(5)), nullptr);
    EXPECT_TRUE(group->GetMeshes(LightGroup::eMeshSet_Lit).empty());
}

// Shadow groups: a linked group answers for its lights; a name that names
// no group answers false for every light; without a name the lit groups
// answer. The stencil value is the receive group's.
TEST_F(MeshLighting, ShadowGroupsAnswerForTheirLights) {
    LightInstance& lamp = MakeLight("lamp", "g1");
    LightInstance& sun = MakeLight("sun", "sky");
    mScene.GetLightGroup(mScene.GetScene(), Symbol("g1"), true)->SetStencilValue(4);
    const std::vector<MaterialSpec> specs = {Spec("m0.prop", "A")};
    const struct {
        const char* mpCase;
        const char* mpCast;
        const char* mpReceive;
        bool mbCastsLamp, mbCastsSun, mbReceivesLamp, mbReceivesSun;
        int32_t mStencil;
    } cases[] = {
        {"linked groups", "g1", "g1", true, false, true, false, 4},
        {"groups that do not exist", "nowhere", "nowhere", false, false, false, false, 0},
        {"no groups: the lit groups", "", "", false, true, false, true, -1},
        {"cast linked, receive by light", "g1", "", true, false, false, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        SetKey("Render Shadow Cast Group", Symbol(c.mpCast));
        SetKey("Render Shadow Receive Group", Symbol(c.mpReceive));
        Mesh& object = Prepare(MakeMesh(specs, {-1}), specs, {{"A", "sky"}});
        EXPECT_EQ(object.CastsShadowFrom(&lamp), c.mbCastsLamp);
        EXPECT_EQ(object.CastsShadowFrom(&sun), c.mbCastsSun);
        EXPECT_EQ(object.ReceivesShadowFrom(&lamp), c.mbReceivesLamp);
        EXPECT_EQ(object.ReceivesShadowFrom(&sun), c.mbReceivesSun);
        EXPECT_EQ(object.GetShadowStencilValue(), c.mStencil);
        EXPECT_FALSE(object.IsLitBy(&lamp));
        EXPECT_TRUE(object.IsLitBy(&sun));
        const LightGroup* const g1 = mScene.Find("g1");
        EXPECT_EQ(g1->GetMeshes(LightGroup::eMeshSet_ShadowCasters).count(&object), std::string(c.mpCast) == "g1");
        EXPECT_EQ(g1->GetMeshes(LightGroup::eMeshSet_ShadowReceivers).count(&object),
                  std::string(c.mpReceive) == "g1");
        // No group was made for a name that names none.
        EXPECT_EQ(mScene.Find("nowhere"), nullptr);
        // Gone, the object is in no group's set.
        mpMesh.reset();
        for (int32_t set = 0; set < LightGroup::kMeshSetCount; ++set)
            for (const auto& group : mScene.mGroups)
                EXPECT_TRUE(group->GetMeshes(LightGroup::MeshSet(set)).empty()) << set;
    }
}

// The scene numbers its groups: the first k one bit each, later ones their
// number from 1 above bit k - 1, none past the six bits.
TEST(MeshLightGroupStencil, GroupsAreNumberedAsTheLightMarksReadThem) {
    const struct {
        int32_t mIndex;
        int32_t mBits;
        int32_t mValue;
    } cases[] = {
        {0, 6, 1}, {5, 6, 32}, {6, 6, 0}, {0, 2, 1}, {1, 2, 2}, {2, 2, 4},
        {3, 2, 8}, {16, 2, 60}, {17, 2, 0}, {0, 0, 1}, {62, 0, 63}, {63, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLightGroupStencilValue(c.mIndex, c.mBits), c.mValue) << c.mIndex << " of " << c.mBits;
}

// A deformable mesh gathers for a sphere 10 % larger: a light whose reach
// ends between the two is gathered only by it. Gathered instances are not
// gathered again until something changes; a refill fills without gathering.
TEST_F(MeshLighting, DeformableMeshGathersWithALargerRadius) {
    // The sphere of radius 1 sits 5 units from the light, which reaches 3.95.
    LightInstance& lamp = MakeLight("lamp", "default");
    lamp.SetMaxDistance(3.95f);
    const std::vector<MaterialSpec> specs = {{"m0.prop", "A", Box(4, -1, -1, 6, 1, 1), Ball(5, 0, 0, 1)}};
    for (const bool bSkinned : {false, true}) {
        SCOPED_TRACE(bSkinned ? "deformable" : "rigid");
        Mesh& object = Prepare(MakeMesh(specs, {-1}, bSkinned), specs);
        ASSERT_EQ(object.HasDeformable(), bSkinned);
        ASSERT_EQ(object.GetLightGroupInstanceCount(), 1);
        LightGroupInstance& instance = *object.GetLightGroupInstance(0);
        RenderFrameContext frame(mHeap, 1);
        EXPECT_TRUE(object.GatherLights(frame, false, false));
        EXPECT_EQ(instance.GetKeyLightCount(), bSkinned ? 1 : 0);
        EXPECT_FALSE(instance.NeedsGather());
        EXPECT_TRUE(instance.TakeDirtyFlags() & LightGroupInstance::kGatheredDirtyFlag);
        // The set's buffer 0 took one lights block.
        EXPECT_EQ(frame.GetQueuedBytes(eGFXKind_EffectParameter), kLightBlockFloats * sizeof(float));

        EXPECT_FALSE(object.GatherLights(frame, false, false));
        EXPECT_EQ(frame.GetQueuedBytes(eGFXKind_EffectParameter), kLightBlockFloats * sizeof(float));
        EXPECT_FALSE(object.GatherLights(frame, false, true));
        EXPECT_EQ(frame.GetQueuedBytes(eGFXKind_EffectParameter), 2 * kLightBlockFloats * sizeof(float));
        EXPECT_EQ(instance.TakeDirtyFlags(), 0u);
        RenderMemoryShortfall shortfall;
        frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 1);
        mpMesh.reset();
    }
}

// The lights blocks of one instance: the lightmapped batches' block takes
// the object's emission only; the other adds the scene's ambient colour
// and, with the light environment on, the probe sample, scaled by the
// scene's and the object's intensities.
TEST_F(MeshLighting, LightBlocksTakeTheSceneEnvironment) {
    LightProbeData probes;
    ASSERT_TRUE(probes.Allocate(1, 4));
    for (int32_t k = 0; k < 4; ++k) {
        probes.GetTetrahedra()[0].mCorners[k] = uint16_t(k);
        probes.GetTetrahedra()[0].mNeighbours[k] = -1;
        // 1024 of 32767 stands for 1.0 (32767 is 32).
        probes.GetProbeSH()[k].mRed[0] = 1024;
    }
    mScene.mEnvironment.mAmbientColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    mScene.mEnvironment.mLightEnvColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    mScene.mEnvironment.mLightEnvIntensity = 2.0f;
    mScene.mEnvironment.mLightEnvSaturation = 1.0f;
    mScene.mEnvironment.mpProbeData = &probes;
    mNodes.push_back(Node::Create());
    const std::vector<MaterialSpec> specs = {Spec("m0.prop", "A")};
    // Two batches of the material, one without a first texture, one with:
    // both blocks are made.
    const Handle<D3DMesh> mesh = MakeMesh(specs, {-1, 0});
    mesh.Get()->mMeshData.mLODs[0].mBatches[1].mMaterialIndex = 0;
    Mesh& object = Prepare(mesh, specs, {}, mNodes.back().Get());
    object.SetEmissionColor(Color(0.1f, 0.2f, 0.3f, 1.0f));
    object.SetLightEnvIntensity(1.5f);
    object.UpdateLightEnvironment(*mScene.GetScene());
    ASSERT_EQ(object.GetLightGroupInstanceCount(), 1);
    LightGroupInstance& instance = *object.GetLightGroupInstance(0);

    const struct {
        const char* mpCase;
        bool mbLightEnv;
        float mFirstRed;   // coefficient 0 of buffer 0; buffer 1 holds the emission
    } cases[] = {
        {"ambient", false, 0.1f + 0.25f},
        {"ambient and probes", true, 0.1f + 0.25f + 1.0f * 2.0f * 1.5f},
    };
    int32_t frameNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        instance.GetFeatureWord(0) = 0;
        instance.GetFeatureWord(1) = 0;
        RenderFrameContext frame(mHeap, ++frameNumber);
        object.FillLightGroupParameters(frame, c.mbLightEnv, instance);
        RenderMemoryShortfall shortfall;
        ASSERT_EQ(frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, frameNumber),
                  RenderFrameContext::eProcess_Done);
        ASSERT_NE(instance.GetParameterBuffer(0), nullptr);
        ASSERT_NE(instance.GetParameterBuffer(1), nullptr);
        const float* const first = instance.GetParameterBuffer(0)->GetCPUData();
        const float* const baked = instance.GetParameterBuffer(1)->GetCPUData();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(baked, nullptr);
        EXPECT_NEAR(first[eLightParam_SH0 + 0], c.mFirstRed, 1e-3f);
        EXPECT_NEAR(first[eLightParam_SH0 + 1], 0.2f + 0.5f, 1e-5f);
        EXPECT_NEAR(first[eLightParam_SH0 + 2], 0.3f + 0.75f, 1e-5f);
        EXPECT_NEAR(baked[eLightParam_SH0 + 0], 0.1f, 1e-5f);
        EXPECT_NEAR(baked[eLightParam_SH0 + 1], 0.2f, 1e-5f);
        EXPECT_NEAR(baked[eLightParam_SH0 + 2], 0.3f, 1e-5f);
        // The probe sample sets the harmonics bit of buffer 0's word (word 1) only.
        EXPECT_EQ((instance.GetFeatureWord(1) & eLightFeature_SH) != 0, c.mbLightEnv);
        EXPECT_EQ(instance.GetFeatureWord(0) & eLightFeature_SH, 0u);
    }
}

// The light environment is sampled at its node; moving it 0.02 (squared
// 0.0004) keeps the last sample, moving it 0.04 (0.0016) samples again; a
// named bone below the agent's node stands in for the node; nothing is
// sampled without probe data.
TEST_F(MeshLighting, LightEnvironmentIsSampledAgainOnlyOnceItMoved) {
    LightProbeData probes;
    ASSERT_TRUE(probes.Allocate(1, 4));
    LightProbeData::PackedTetrahedron& cell = probes.GetTetrahedra()[0];
    for (int32_t k = 0; k < 4; ++k) {
        cell.mCorners[k] = uint16_t(k);
        cell.mNeighbours[k] = -1;
    }
    mScene.mEnvironment.mpProbeData = &probes;

    mNodes.push_back(Node::Create());
    Node* const agent = mNodes.back().Get();
    mNodes.push_back(Node::Create());
    Node* const head = mNodes.back().Get();
    head->SetName(Symbol("head"));
    head->Attach(agent, false);
    const std::vector<MaterialSpec> specs = {Spec("m0.prop", "A")};

    const struct {
        const char* mpCase;
        const char* mpNodeName;
        Node* mpMoved;
        float mStep;
        bool mbSampled;
    } cases[] = {
        {"agent node, 0.02", "", agent, 0.02f, false},
        {"agent node, 0.04", "", agent, 0.04f, true},
        {"bone, 0.02", "head", head, 0.02f, false},
        {"bone, 0.04", "head", head, 0.04f, true},
        {"bone named, agent moved 0.02", "head", agent, 0.02f, false},
        {"missing bone: the agent node", "tail", agent, 0.04f, true},
    };
    Scene& scene = *mScene.GetScene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        SetKey("Render LightEnv Node", Symbol(c.mpNodeName));
        Mesh& object = Prepare(MakeMesh(specs, {-1}), specs, {}, agent);
        // The first sample: the fresh object's dirty bits ask for it.
        object.UpdateLightEnvironment(scene);
        EXPECT_TRUE(object.GetRenderDirty() & RenderObjectInterface::eDirty_Lighting);
        object.ClearAllRenderDirty();
        object.UpdateLightEnvironment(scene);
        EXPECT_FALSE(object.GetRenderDirty() & RenderObjectInterface::eDirty_Lighting);

        const Vector3 start = c.mpMoved->GetLocalTransform().mTrans;
        c.mpMoved->SetLocalPosition(start + Vector3(c.mStep, 0.0f, 0.0f));
        object.UpdateLightEnvironment(scene);
        EXPECT_EQ((object.GetRenderDirty() & RenderObjectInterface::eDirty_Lighting) != 0, c.mbSampled);
        // Back where it was (within 0.04 of the sample when not sampled again).
        c.mpMoved->SetLocalPosition(start);
        mpMesh.reset();
    }

    // Without probe data nothing is sampled.
    mScene.mEnvironment.mpProbeData = nullptr;
    Mesh& object = Prepare(MakeMesh(specs, {-1}), specs, {}, agent);
    object.ClearAllRenderDirty();
    object.SetRenderDirty(RenderObjectInterface::eDirty_LightEnvironment);
    object.UpdateLightEnvironment(scene);
    EXPECT_FALSE(object.GetRenderDirty() & RenderObjectInterface::eDirty_Lighting);
    mpMesh.reset();
}

} // namespace
