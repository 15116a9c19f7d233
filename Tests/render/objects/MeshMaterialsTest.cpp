// The materials and textures of a mesh render object: one material instance
// per distinct material of its resources with their parameter blocks laid
// out in one storage, one texture instance per (usage, texture) pair, the
// material-override query, texture overrides given before and after the
// first rebuild, and mip requests by camera distance reaching the texture
// streaming service.

#include "MeshObjectFixture.h"
#include "MeshTestContent.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/TextureUploadService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace {

using Mesh = RenderObject_Mesh;
using MeshTest::Box;
using MeshTest::FillMaterial;
using MeshTest::HoldMesh;
using MeshTest::MaterialReference;

// Every texture streams; the requests that reach the render side are kept.
class RecordingTextureUploads final : public TextureUploadService {
public:
    // One call to RequestMips as it arrived. The texture is held as a plain pointer, which tests
    // compare with their own handle's Get(), so the texture has to stay cached while a record is
    // in use.
    struct Request {
        K3Texture* mpTexture;
        int32_t mKind;
        float mMips;
    };
    bool NeedsUpload(const K3Texture&) override { return true; }
    void SetLastUsedFrame(K3Texture&, uint32_t) override {}
    // Keeps calls in arrival order and drops no repeats, so a test can check both how many
    // requests an update made and which texture came first.
    bool RequestMips(K3Texture& texture, int32_t kind, float mipCount) override {
        mRequests.push_back({&texture, kind, mipCount});
        return true;
    }
    void BeginFrameRequests(int32_t) override {}
    void CreateToonLookupTexture(K3Texture&, const Color&, const Color&, int32_t) override {}

    std::vector<Request> mRequests;
};

// Builds one texture entry for a mesh. The density is an area ratio, object area per UV area,
// which is why the expected mip counts below take half its base-2 logarithm. Tests that don't look
// at the box can leave it at the unit cube.
K3MeshTexture TextureReference(int32_t type, const char* texture, float density,
                               const BoundingBox& box = Box(0, 0, 0, 1, 1, 1)) {
    K3MeshTexture reference;
    reference.mTextureType = type;
    reference.mhTexture = Handle<K3Texture>(Symbol(texture));
    reference.mMaxObjAreaPerUVArea = density;
    reference.mBoundingBox = box;
    reference.mBoundingSphere.mRadius = 1.0f;
    return reference;
}

// Fixture with three material files that differ in what the tests measure: paint and tar have
// blocks of 6 floats and a runtime set each, while planks has blocks of 3 floats, a hull texture
// and no runtime set. The meshes a test builds stay referenced here until TearDown.
class MeshMaterials : public MeshObjectFixture {
protected:
    void SetUp() override {
        MeshObjectFixture::SetUp();
        MakePropFile("paint.prop", [](PropertySet& set) { FillMaterial(set, "paint", {}, 6, "paint_runtime.prop"); });
        MakePropFile("planks.prop", [](PropertySet& set) { FillMaterial(set, "planks", {{"Hull", "hull.d3dtx"}}, 3); });
        MakePropFile("tar.prop", [](PropertySet& set) { FillMaterial(set, "tar", {}, 6, "tar_runtime.prop"); });
    }
    void TearDown() override {
        // The render object goes first, then the mesh handles it was built from, and the base
        // fixture last, the reverse of the order in which they were set up.
        mpMesh.reset();
        mMeshes.clear();
        MeshObjectFixture::TearDown();
    }

    // A mesh held for the test under a fresh name.
    Handle<D3DMesh> Hold(const std::function<void(K3MeshData&)>& fill) {
        // The name comes from the number of meshes already held: part0.d3dmesh, then
        // part1.d3dmesh. The vector grows during a test and is emptied in TearDown, so no name
        // repeats within one test.
        const std::string name = "part" + std::to_string(mMeshes.size()) + ".d3dmesh";
        mMeshes.push_back(HoldMesh(name.c_str(), fill));
        return mMeshes.back();
    }

    // Writes the mesh keys, attaches a render object and builds its instances at once, so a test
    // can read materials and textures straight away. Tests that must act between attaching and
    // building call Attach and EnsureMeshInstances themselves.
    Mesh& AttachPrepared(const Handle<D3DMesh>& mesh, const std::vector<Handle<D3DMesh>>& list = {}) {
        SetKey("D3D Mesh", mesh);
        DCArray<Handle<D3DMesh>> handles;
        for (const Handle<D3DMesh>& handle : list)
            handles.PushBack(handle);
        // Written even when the list is empty, so that a list from an earlier case in the same
        // test does not carry over into this object.
        SetKey("D3D Mesh List", handles);
        Mesh& object = Attach();
        object.EnsureMeshInstances();
        return object;
    }

    // Copies into a std::vector so that gtest can compare whole index lists and print them on
    // failure.
    static std::vector<int32_t> Indices(const DCArray<int32_t>& indices) {
        return std::vector<int32_t>(indices.begin(), indices.end());
    }

    std::vector<Handle<D3DMesh>> mMeshes;
};

// References naming one material share its instance, across resources too;
// a material that does not load still has one.
TEST_F(MeshMaterials, OneInstancePerMaterial) {
    // Instances are numbered in order of first appearance, the main mesh before the listed one.
    // For planks, paint, planks the first name makes instance 0, the second makes instance 1, and
    // the third finds instance 0 again, giving the indices 0, 1, 0.
    const struct {
        const char* mpCase;
        std::vector<const char*> mFirst;
        std::vector<const char*> mSecond;
        std::vector<const char*> mInstances;
        std::vector<int32_t> mFirstIndices;
        std::vector<int32_t> mSecondIndices;
    } cases[] = {
        {"one material in two resources", {"paint.prop"}, {"paint.prop"}, {"paint.prop"}, {0}, {0}},
        {"two materials", {"paint.prop", "planks.prop"}, {"planks.prop"}, {"paint.prop", "planks.prop"}, {0, 1}, {1}},
        {"repeat in one resource", {"planks.prop", "paint.prop", "planks.prop"}, {}, {"planks.prop", "paint.prop"},
         {0, 1, 0}, {}},
        {"material that does not load", {"missing.prop", "paint.prop"}, {}, {"missing.prop", "paint.prop"}, {0, 1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        const auto materials = [](const std::vector<const char*>& names) {
            // The names are captured by value, so the returned fill function does not depend on
            // the lifetime of the outer lambda's reference parameter.
            return [names](K3MeshData& data) {
                for (const char* name : names)
                    data.mMaterials.PushBack(MaterialReference(name, name));
            };
        };
        const Handle<D3DMesh> first = Hold(materials(c.mFirst));
        const Handle<D3DMesh> second = Hold(materials(c.mSecond));
        Mesh& object = AttachPrepared(first, {second});
        // An assertion rather than an expectation, because the loop below indexes mInstances with
        // the object's own count.
        ASSERT_EQ(object.GetMaterialInstanceCount(), int32_t(c.mInstances.size()));
        for (int32_t i = 0; i < object.GetMaterialInstanceCount(); ++i) {
            const K3MaterialInstance& instance = object.GetMaterialInstance(i);
            EXPECT_EQ(instance.mhDefaultMaterial.GetObjectName(), Symbol(c.mInstances[size_t(i)]));
            EXPECT_EQ(instance.mName, Symbol(c.mInstances[size_t(i)]));
            EXPECT_EQ(instance.mpOwner, &object);
        }
        // A resource with no materials still has its mesh instance, so the count is two in each
        // case and the second index list may simply be empty.
        ASSERT_EQ(object.GetMeshInstances().GetSize(), 2);
        EXPECT_EQ(Indices(object.GetMeshInstances()[0].mMaterialIndices), c.mFirstIndices);
        EXPECT_EQ(Indices(object.GetMeshInstances()[1].mMaterialIndices), c.mSecondIndices);
    }
}

// GPU blocks lie back to back on whole float4s, the CPU blocks after all of them.
TEST_F(MeshMaterials, ParameterBlocksShareOneStorage) {
    const Handle<D3DMesh> mesh = Hold([](K3MeshData& data) {
        data.mMaterials.PushBack(MaterialReference("paint.prop", "paint"));
        data.mMaterials.PushBack(MaterialReference("planks.prop", "planks"));
    });
    Mesh& object = AttachPrepared(mesh);
    ASSERT_EQ(object.GetMaterialInstanceCount(), 2);
    const K3MaterialInstance& paint = object.GetMaterialInstance(0);   // blocks of 6 floats
    const K3MaterialInstance& planks = object.GetMaterialInstance(1);  // blocks of 3 floats
    // Paint's first block opens the shared storage. The other blocks are measured as pointer
    // differences from it, which has meaning only because they all lie in the same allocation.
    const float* const base = paint.mParameterBlocks[0].mpData;
    ASSERT_NE(base, nullptr);
    // Offsets count floats. Paint's 6 floats round up to 8, so its GPU blocks start at 0 and 8;
    // planks' 3 round up to 4, so its blocks start at 16 and 20 and the GPU part ends at 24. Block
    // 2 is the CPU block: its offset counts from the start of the CPU part and is not rounded, so
    // paint has offset 0 at 24 and planks has offset 6 at 30.
    const struct {
        const K3MaterialInstance* mpInstance;
        int32_t mBlock;
        uint32_t mCount;
        uint32_t mOffset;
        ptrdiff_t mFromBase;
    } cases[] = {
        {&paint, 0, 6, 0, 0},   {&paint, 1, 6, 8, 8},    {&paint, 2, 6, 0, 24},
        {&planks, 0, 3, 16, 16}, {&planks, 1, 3, 20, 20}, {&planks, 2, 3, 6, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.mpInstance == &paint ? "paint" : "planks") << " block " << c.mBlock);
        const K3MaterialParameterBlock& block = c.mpInstance->mParameterBlocks[c.mBlock];
        EXPECT_EQ(block.mCount, c.mCount);
        EXPECT_EQ(block.mOffset, c.mOffset);
        EXPECT_EQ(block.mpData - base, c.mFromBase);
    }
}

// Each instance's binding table holds the parameters its features ask for;
// the GPU blocks' parameters point into the object's device buffer at the
// blocks' offsets.
TEST_F(MeshMaterials, BindingTablesFollowTheFeatureMasks) {
    MakePropFile("lacquer.prop", [](PropertySet& set) {
        // Entry flags 0x1 and 0x2 ask for both GPU blocks to be bound.
        FillMaterial(set, "lacquer", {{"Hull", "hull.d3dtx"}, {"Deck", "deck.d3dtx"}}, 6, nullptr, 0x3);
    });
    const Handle<D3DMesh> mesh = Hold([](K3MeshData& data) {
        data.mMaterials.PushBack(MaterialReference("paint.prop", "paint"));
        data.mMaterials.PushBack(MaterialReference("lacquer.prop", "lacquer"));
    });
    Mesh& object = AttachPrepared(mesh);
    ASSERT_EQ(object.GetMaterialInstanceCount(), 2);
    ASSERT_NE(object.GetMaterialParameters(), nullptr);
    constexpr int32_t kNone = -1;
    // Instance 0 is paint, with no textures and no entry flags, so the parameters probed on it
    // must be absent. Instance 1 is lacquer, whose two textures fill the first two samplers and
    // leave the third without a binding.
    const struct {
        const char* mpCase;
        int32_t mInstance;
        int32_t mParameter;
        int32_t mKind;   // kNone: not in the table
    } cases[] = {
        {"no texture: first sampler", 0, 47, kNone},
        {"no flags: vertex block", 0, 14, kNone},
        {"no flags: pixel block", 0, 15, kNone},
        {"first texture", 1, 47, eEffectBinding_Inline},
        {"second texture", 1, 48, eEffectBinding_Inline},
        {"third sampler", 1, 49, kNone},
        {"vertex block", 1, 14, eEffectBinding_Buffer},
        {"pixel block", 1, 15, eEffectBinding_Buffer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        const K3EffectParameterGroup& bindings = object.GetMaterialInstance(c.mInstance).mTextureBindings;
        const int32_t binding = bindings.FindBinding(c.mParameter);
        // Checks presence in both directions: a missing binding fails, and so does one the
        // material never asked for. The kind is read only when the index is valid.
        ASSERT_EQ(binding >= 0, c.mKind != kNone);
        if (binding >= 0)
            EXPECT_EQ(bindings.GetBinding(binding).mKind, c.mKind);
    }
}

// The materials' runtime sets are parents of the agent's scene set while
// the material instances exist.
TEST_F(MeshMaterials, RuntimeSetsAreSceneParentsWhileBuilt) {
    const Handle<D3DMesh> hull = Hold([](K3MeshData& data) {
        data.mMaterials.PushBack(MaterialReference("paint.prop", "paint"));
        data.mMaterials.PushBack(MaterialReference("planks.prop", "planks"));
    });
    const Handle<D3DMesh> deck = Hold([](K3MeshData& data) {
        data.mMaterials.PushBack(MaterialReference("tar.prop", "tar"));
    });
    const Handle<PropertySet> paintRuntime(Symbol("paint_runtime.prop"));
    const Handle<PropertySet> tarRuntime(Symbol("tar_runtime.prop"));
    Mesh& object = AttachPrepared(hull);
    // The steps run in order on one object, each starting from the state the previous one left.
    // Switching from hull to deck must both remove paint's set and add tar's, and the release must
    // remove tar's without destroying the object.
    const struct {
        const char* mpCase;
        std::function<void()> mStep;
        bool mbPaint;
        bool mbTar;
    } steps[] = {
        {"built", [] {}, true, false},
        {"another resource", [&] { SetKey("D3D Mesh", deck); object.EnsureMeshInstances(); }, false, true},
        {"released", [&] { object.ReleaseMaterialInstances(); }, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mpCase);
        step.mStep();
        EXPECT_EQ(SceneProps()->IsMyParent(paintRuntime, false), step.mbPaint);
        EXPECT_EQ(SceneProps()->IsMyParent(tarRuntime, false), step.mbTar);
        // Counts the sets as well as naming them. Planks has no runtime set and must add nothing,
        // so the hull mesh with its two materials gives 1 + 0 = 1.
        EXPECT_EQ(object.GetMaterialPropertySets().size(), size_t(step.mbPaint) + size_t(step.mbTar));
    }
}

// A material override the mesh lists takes effect at the refresh, which lays
// the blocks out again and follows the new material's runtime set.
TEST_F(MeshMaterials, RefreshFollowsMaterialOverrides) {
    const Handle<D3DMesh> mesh = Hold([](K3MeshData& data) {
        data.mMaterials.PushBack(MaterialReference("planks.prop", "planks"));
        // The second value is the index of the material reference the override is allowed for,
        // here 0, the planks entry.
        data.mMaterialOverrides.PushBack({Handle<PropertySet>(Symbol("tar.prop")), 0});
    });
    Mesh& object = AttachPrepared(mesh);
    ASSERT_EQ(object.GetMaterialInstanceCount(), 1);
    // Bound once and read after each refresh, so the test also relies on RefreshMaterialInstances
    // updating the instance in place instead of building a new array.
    const K3MaterialInstance& instance = object.GetMaterialInstance(0);
    const Handle<PropertySet> tarRuntime(Symbol("tar_runtime.prop"));
    // Each step builds on the one before. The refused paint override therefore leaves tar in
    // effect, not the default planks. The CPU block starts after two rounded GPU blocks: 2 x 4 = 8
    // floats for planks, 2 x 8 = 16 for tar.
    const struct {
        const char* mpCase;
        const char* mpOverride;   // null: the key is left alone
        const char* mpMaterial;
        uint32_t mBlockFloats;
        ptrdiff_t mCPUBlockStart;   // after two GPU blocks of whole float4s
        bool mbTarRuntime;
    } steps[] = {
        {"unchanged", nullptr, "planks.prop", 3, 8, false},
        {"listed override", "tar.prop", "tar.prop", 6, 16, true},
        {"unlisted override is refused", "paint.prop", "tar.prop", 6, 16, true},
        {"cleared", "", "planks.prop", 3, 8, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mpCase);
        // The key's name is made from the material reference's name, planks, and does not change
        // when the override puts another material in its place.
        if (step.mpOverride)
            SetKey("planks - Material Override",
                   *step.mpOverride ? Handle<PropertySet>(Symbol(step.mpOverride)) : Handle<PropertySet>());
        object.RefreshMaterialInstances();
        EXPECT_EQ(instance.mhMaterial.GetObjectName(), Symbol(step.mpMaterial));
        EXPECT_EQ(instance.mParameterBlocks[2].mCount, step.mBlockFloats);
        // Block 0 is read again after each refresh, since a new layout may move the storage; only
        // the distance between the two blocks is fixed.
        EXPECT_EQ(instance.mParameterBlocks[2].mpData - instance.mParameterBlocks[0].mpData, step.mCPUBlockStart);
        EXPECT_EQ(SceneProps()->IsMyParent(tarRuntime, false), step.mbTarRuntime);
    }
}

// One texture instance per (type, texture): repeats merge their boxes and
// keep the larger density.
TEST_F(MeshMaterials, TextureInstancesPerTypeAndTexture) {
    const Handle<D3DMesh> first = Hold([](K3MeshData& data) {
        data.mTextures.PushBack(TextureReference(1, "hull.d3dtx", 2.0f, Box(0, 0, 0, 1, 1, 1)));
        data.mTextures.PushBack(TextureReference(2, "hull.d3dtx", 1.0f));
    });
    const Handle<D3DMesh> second = Hold([](K3MeshData& data) {
        // This entry reaches past the first box on min x and max y but stops short of it on max x.
        // A merge that replaced the box instead of growing it would give a max x of 0.5, not 1.
        data.mTextures.PushBack(TextureReference(1, "hull.d3dtx", 5.0f, Box(-1, 0, 0, 0.5f, 3, 1)));
        data.mTextures.PushBack(TextureReference(1, "sail.d3dtx", 1.0f));
    });
    Mesh& object = AttachPrepared(first, {second});
    const DCArray<Mesh::TextureInstance>& textures = object.GetTextureInstances();
    ASSERT_EQ(textures.GetSize(), 3);
    // The same hull texture under types 1 and 2 makes two instances, 0 and 1. The second mesh
    // finds instance 0 again for its type 1 hull and adds sail as instance 2.
    EXPECT_EQ(Indices(object.GetMeshInstances()[0].mTextureIndices), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Indices(object.GetMeshInstances()[1].mTextureIndices), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(textures[0].mUsageKey, 1);
    EXPECT_EQ(textures[1].mUsageKey, 2);
    EXPECT_EQ(textures[0].mMaxTexelDensity, 5.0f);
    EXPECT_EQ(textures[0].mBoundingBox.mMin.x, -1.0f);
    EXPECT_EQ(textures[0].mBoundingBox.mMax.x, 1.0f);
    EXPECT_EQ(textures[0].mBoundingBox.mMax.y, 3.0f);
    EXPECT_EQ(textures[0].mpOwner, &object);
}

// An instance can serve several material references, so an override is accepted only if each of
// them lists it. Planks is used by both meshes and only the first lists tar for it, so the query
// is refused there.
TEST_F(MeshMaterials, MaterialQueryNeedsEveryReferenceToListTheOverride) {
    const Handle<D3DMesh> first = Hold([](K3MeshData& data) {
        data.mMaterials.PushBack(MaterialReference("paint.prop", "paint"));
        data.mMaterials.PushBack(MaterialReference("planks.prop", "planks"));
        data.mMaterialOverrides.PushBack({Handle<PropertySet>(Symbol("tar.prop")), 0});
        data.mMaterialOverrides.PushBack({Handle<PropertySet>(Symbol("tar.prop")), 1});
    });
    const Handle<D3DMesh> second = Hold([](K3MeshData& data) {
        data.mMaterials.PushBack(MaterialReference("planks.prop", "planks"));
    });
    Mesh& object = AttachPrepared(first, {second});
    ASSERT_EQ(object.GetMaterialInstanceCount(), 2);
    // Belongs to no object and no reference maps to it. The answer must be false, although a check
    // that merely looked for a reference lacking the override would find none and say true.
    K3MaterialInstance unmapped;
    const Handle<PropertySet> tar(Symbol("tar.prop"));
    const Handle<PropertySet> paint(Symbol("paint.prop"));
    const struct {
        const char* mpCase;
        K3MaterialInstance* mpInstance;
        Handle<PropertySet> mhMaterial;
        bool mbExpected;
    } cases[] = {
        {"every reference lists it", &object.GetMaterialInstance(0), tar, true},
        {"one of two references lacks it", &object.GetMaterialInstance(1), tar, false},
        {"not listed", &object.GetMaterialInstance(0), paint, false},
        {"no reference maps to the instance", &unmapped, tar, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        EXPECT_EQ(object.MaterialQuery(c.mpInstance, c.mhMaterial), c.mbExpected);
    }
}

// "Render Texture Overrides" given before the first rebuild apply at the
// rebuild; later maps replace every override, an empty one clears them.
TEST_F(MeshMaterials, TextureOverridesBeforeAndAfterTheFirstRebuild) {
    using Overrides = Map<String, String>;
    // Overrides are keyed by the name of the texture to replace, with the name of its replacement
    // as the value.
    const auto map = [](const char* name, const char* texture) {
        Overrides overrides;
        overrides[String(name)] = String(texture);
        return overrides;
    };
    const struct {
        const char* mpCase;
        std::vector<Overrides> mBefore;
        std::vector<Overrides> mAfter;
        const char* mpExpected;   // slot 0's override; empty for none
    } cases[] = {
        {"given before", {map("hull.d3dtx", "tar.d3dtx")}, {}, "tar.d3dtx"},
        {"given after", {}, {map("hull.d3dtx", "tar.d3dtx")}, "tar.d3dtx"},
        {"empty map after clears", {map("hull.d3dtx", "tar.d3dtx")}, {Overrides()}, ""},
        {"later map replaces", {}, {map("hull.d3dtx", "tar.d3dtx"), map("hull.d3dtx", "pitch.d3dtx")}, "pitch.d3dtx"},
        {"other texture name", {map("sail.d3dtx", "tar.d3dtx")}, {}, ""},
    };
    const Handle<D3DMesh> mesh = Hold([](K3MeshData& data) {
        data.mMaterials.PushBack(MaterialReference("planks.prop", "planks"));
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCase);
        SetKey("D3D Mesh", mesh);
        // The key keeps its value between cases, so it is reset before attaching; otherwise the
        // previous case's map would already apply to the new object.
        SetKey("Render Texture Overrides", Overrides());
        Mesh& object = Attach();
        for (const Overrides& overrides : c.mBefore)
            SetKey("Render Texture Overrides", overrides);
        // Confirms that the maps in mBefore arrived while there were no material instances to
        // apply them to. They must be remembered until EnsureMeshInstances builds the instances.
        EXPECT_EQ(object.GetMaterialInstanceCount(), 0);
        object.EnsureMeshInstances();
        for (const Overrides& overrides : c.mAfter)
            SetKey("Render Texture Overrides", overrides);
        ASSERT_EQ(object.GetMaterialInstanceCount(), 1);
        const K3MaterialTextureSlot& slot = object.GetMaterialInstance(0).mTextures[0];
        // The override sits beside the default texture and does not overwrite it, which is what
        // lets a later empty map bring the default back.
        EXPECT_EQ(slot.mhDefault.GetObjectName(), Symbol("hull.d3dtx"));
        if (*c.mpExpected)
            EXPECT_EQ(slot.mhOverride.GetObjectName(), Symbol(c.mpExpected));
        else
            EXPECT_TRUE(slot.mhOverride.IsEmpty());
    }
}

// Adds cached hull and sail textures, so that their handles resolve to real objects, and a way to
// run single frames of mip updates with a recording upload service installed.
class MeshTextureMips : public MeshMaterials {
protected:
    void SetUp() override {
        MeshMaterials::SetUp();
        mhHull = MeshTest::CacheSolidTexture(*mpCache, "hull.d3dtx");
        mhSail = MeshTest::CacheSolidTexture(*mpCache, "sail.d3dtx");
    }
    void TearDown() override {
        // The texture handles are released before the base TearDown, which takes down the cache
        // they came from.
        mhHull.Clear();
        mhSail.Clear();
        MeshMaterials::TearDown();
    }

    // The mesh's sphere has radius 1 around the origin and the object sits
    // at the origin: the camera on +z at distance d + 1 is d from the sphere.
    Mesh& AttachTextures(const std::vector<K3MeshTexture>& textures) {
        const Handle<D3DMesh> mesh = Hold([&textures](K3MeshData& data) {
            data.mBoundingSphere.mRadius = 1.0f;
            for (const K3MeshTexture& texture : textures)
                data.mTextures.PushBack(texture);
        });
        Mesh& object = AttachPrepared(mesh);
        // Building the object may leave other dirty bits set. Clearing them all first means the
        // texture bindings bit set below is the only one the first update sees.
        object.ClearAllRenderDirty();
        // The textures are new: the first update asks whatever the distance.
        object.SetRenderDirty(RenderObjectInterface::eDirty_TextureBindings);
        return object;
    }

    // One frame's update with the camera at distance d from the sphere:
    // 90 degrees across 1024 pixels, so 1024 / d pixels per unit.
    std::vector<RecordingTextureUploads::Request> Update(Mesh& object, float distance, bool bVisible,
                                                         float fieldOfView = 3.14159265358979f / 2.0f) {
        // Declared before the scope that installs it, so it is destroyed after that scope has
        // ended and the service never refers to a dead recorder.
        RecordingTextureUploads uploads;
        const ScopedService<TextureUploadService> installed(uploads);
        RenderFrameContext frame(mHeap, ++mFrame);
        Mesh::TextureMipCamera camera;
        // The extra 1 is the sphere's radius: a distance of 8 puts the camera at z = 9, which is 8
        // from the surface.
        camera.mPosition = Vector3(0.0f, 0.0f, distance + 1.0f);
        camera.mHorizontalFieldOfView = fieldOfView;
        camera.mViewportWidth = 1024.0f;
        object.UpdateTextureMips(frame, bVisible, camera);
        // Plays the part of the end of a frame. Without it the texture bindings bit would survive
        // into the next update, which would then ask again whatever the distance.
        object.ClearAllRenderDirty();
        RenderMemoryShortfall shortfall;
        EXPECT_EQ(frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, mFrame),
                  RenderFrameContext::eProcess_Done);
        // Read after ProcessUploads, the point by which the frame's requests have reached the
        // service. The vector is copied out before the local recorder is destroyed.
        return uploads.mRequests;
    }

    LinearHeap mHeap{65536};
    // Raised before each frame context is made, so no two frames in a test share a number.
    int32_t mFrame = 0;
    Handle<K3Texture> mhHull;
    Handle<K3Texture> mhSail;
};

// Density 4 at distance 8: 0.5 log2(4 x 128^2) + 1 = 9 mips.
TEST_F(MeshTextureMips, RequestsFollowTheDistance) {
    Mesh& object = AttachTextures({TextureReference(1, "hull.d3dtx", 4.0f)});
    // Distances are compared with that of the last request, not of the last update: 8.6 is 0.3
    // beyond the previous step but 0.6 beyond the request at 8, so it asks. Coming nearer asks at
    // the smaller step of 0.3. Doubling the distance costs one mip, 9 at 8 and 8 at 16. The hidden
    // update at 16 asks softly and still counts as the last request, so the visible one after it
    // holds.
    const struct {
        const char* mpCase;
        float mDistance;
        bool mbVisible;
        bool mbRequest;
        int32_t mKind;
        float mMips;
    } steps[] = {
        {"first update", 8.0f, true, true, RenderFrameContext::eTexture_Mips, 9.0f},
        {"0.3 further holds", 8.3f, true, false, 0, 0.0f},
        {"0.6 further asks again", 8.6f, true, true, RenderFrameContext::eTexture_Mips, 8.8957f},
        {"0.3 nearer asks again", 8.3f, true, true, RenderFrameContext::eTexture_Mips, 8.9470f},
        {"twice as far, not visible", 16.0f, false, true, RenderFrameContext::eTexture_MipsSoft, 8.0f},
        {"same distance holds", 16.0f, true, false, 0, 0.0f},
        {"inside the sphere: the floor distance", -2.0f, true, true, RenderFrameContext::eTexture_Mips, 0.0f},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mpCase);
        const std::vector<RecordingTextureUploads::Request> requests = Update(object, step.mDistance, step.mbVisible);
        // Must stop the test on a mismatch, because the lines below read requests[0].
        ASSERT_EQ(requests.size(), step.mbRequest ? 1u : 0u);
        if (!step.mbRequest)
            continue;
        EXPECT_EQ(requests[0].mpTexture, mhHull.Get());
        EXPECT_EQ(requests[0].mKind, step.mKind);
        // At -2 the camera stands at z = -1, where the distance to the sphere is 0 and a floor
        // value takes its place. With density 4 the count is 12 - log2(d), so more than 20 mips
        // means that floor is below 1/256. The exact value is left open.
        if (step.mDistance > 0.0f)
            EXPECT_NEAR(requests[0].mMips, step.mMips, 0.001f);
        else
            EXPECT_GT(requests[0].mMips, 20.0f);   // very near asks for far more than any texture has
    }
}

// A density of zero has no usable logarithm, so it stands for a full request instead of a count. A
// texture that does not load makes no request and must not stop the entries after it: hull and
// sail still arrive, in mesh order.
TEST_F(MeshTextureMips, DensityZeroAsksForEveryMipAndMissingTexturesAreSkipped) {
    Mesh& object = AttachTextures({TextureReference(1, "hull.d3dtx", 0.0f), TextureReference(1, "gone.d3dtx", 4.0f),
                                   TextureReference(2, "sail.d3dtx", 1.0f)});
    const std::vector<RecordingTextureUploads::Request> requests = Update(object, 8.0f, true);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].mpTexture, mhHull.Get());
    EXPECT_EQ(requests[0].mMips, Mesh::kAllMips);
    EXPECT_EQ(requests[1].mpTexture, mhSail.Get());
    EXPECT_NEAR(requests[1].mMips, 8.0f, 0.001f);   // 0.5 log2(128^2) + 1
}

// A camera without a field of view gives no pixel density: every mip is
// asked for, never a NaN count.
TEST_F(MeshTextureMips, DegenerateCamerasAskForEveryMip) {
    Mesh& object = AttachTextures({TextureReference(1, "hull.d3dtx", 4.0f)});
    // Zero, not a number and negative each fail in a different way: a NaN, for one, makes ordinary
    // comparisons false, so a plain test for values at or below zero would let it through.
    const float fieldsOfView[] = {0.0f, std::nanf(""), -1.0f};
    for (const float fieldOfView : fieldsOfView) {
        SCOPED_TRACE(fieldOfView);
        // The distance stays at 8 throughout and Update clears the dirty bits, so without this the
        // second and third cameras would make no request at all.
        object.SetRenderDirty(RenderObjectInterface::eDirty_TextureBindings);
        const std::vector<RecordingTextureUploads::Request> requests = Update(object, 8.0f, true, fieldOfView);
        ASSERT_EQ(requests.size(), 1u);
        // Also rules out a NaN count, since NaN compares unequal to everything.
        EXPECT_EQ(requests[0].mMips, Mesh::kAllMips);
    }
}

// TouchTextures is called directly, without a camera. Touching alone must not ask for mips; with
// bRequireAll set, the one texture is requested in full, with a kind of its own.
TEST_F(MeshTextureMips, ForcedFullLoadAsksForEveryMip) {
    Mesh& object = AttachTextures({TextureReference(1, "hull.d3dtx", 4.0f)});
    RecordingTextureUploads uploads;
    const ScopedService<TextureUploadService> installed(uploads);
    for (const bool bRequireAll : {false, true}) {
        SCOPED_TRACE(bRequireAll);
        // The recorder outlives both passes here, unlike in Update, so it is emptied to keep each
        // count to its own frame.
        uploads.mRequests.clear();
        RenderFrameContext frame(mHeap, ++mFrame);
        object.TouchTextures(frame, bRequireAll);
        RenderMemoryShortfall shortfall;
        frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, mFrame);
        ASSERT_EQ(uploads.mRequests.size(), bRequireAll ? 1u : 0u);
        if (bRequireAll)
            EXPECT_EQ(uploads.mRequests[0].mKind, RenderFrameContext::eTexture_All);
    }
}

} // namespace
