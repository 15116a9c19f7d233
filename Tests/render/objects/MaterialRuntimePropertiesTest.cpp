// A material's runtime property set as loading builds it: the owner keys it
// reads, the renames it inherits from parent materials, its render-texture
// keys, and the lookups through parent and nested materials.

#include "MaterialInstanceFixture.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/render/resources/K3MaterialEnumValues.h"

namespace {

using namespace MaterialTest;

// Each test writes its materials with MakeMaterial, whose callbacks fill the compiled data and the
// owner keys before the set is loaded. What loading built is then read back through DataOf, and
// the renamed keys through the set that mhRuntimeProperties holds. Tests that expect such a set
// pass kRuntime and give the material a runtime name; the others check owner keys or lookups that
// need no runtime set. A parent or nested material is made first, because the callbacks of the
// material that uses it capture its handle.
class MaterialRuntimePropertiesTest : public MaterialFixture {
protected:
    // Fetches the data held by the loaded set, not the local copy that the fill callback edited.
    // The result can be null, so the tests assert on it before reading through it.
    static K3MaterialData* DataOf(const Handle<PropertySet>& material) {
        PropertySet* const set = material.Get();
        return set ? K3MaterialData::FindInSet(*set) : nullptr;
    }
    // Goes in as the last argument of MakeMaterial, which sets it on the set after both callbacks
    // have run. Left out, the argument is 0.
    static constexpr uint32_t kRuntime = PropertySet::eFlag_MaterialRuntimeProperties;
};

TEST_F(MaterialRuntimePropertiesTest, WithoutTheFlagOnlyTheOwnerKeysAreRead) {
    const Handle<PropertySet> material = MakeMaterial(
        "quiet.prop",
        [](K3MaterialData& data) {
            // A runtime name and a rename are both present, so only the absent flag can account
            // for the empty handle checked at the end.
            data.mRuntimePropertiesName = Symbol("quiet_runtime.prop");
            data.mRuntimeProperties.PushBack({Symbol("Material - Visible"), Symbol("Quiet Visible")});
        },
        [](PropertySet& set) {
            set.SetKeyValue(Symbol("Material - Light Model"), MaterialLightModelValue(eMaterialLightModel_Toon));
            set.SetKeyValue(Symbol("Material - Normal Space"), MaterialNormalSpaceValue(eMaterialNormalSpace_World));
            set.SetKeyValue(Symbol("Material - Blend Mode"), BlendMode(eBlendMode_Add));
        });
    K3MaterialData* const data = DataOf(material);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mpOwner, material.Get());
    EXPECT_EQ(data->mRuntimeLightModel, eMaterialLightModel_Toon);
    EXPECT_EQ(data->mRuntimeNormalSpace, eMaterialNormalSpace_World);
    EXPECT_EQ(data->mRuntimeBlendMode, eBlendMode_Add);
    // The three owner keys above came through all the same: reading them does not depend on a
    // runtime set being built.
    EXPECT_TRUE(data->mhRuntimeProperties.IsEmpty());
}

// A key of another type than the expected one is not taken, and a missing
// key leaves the default.
TEST_F(MaterialRuntimePropertiesTest, OwnerKeysOfAnotherTypeKeepTheDefaults) {
    // The empty fill is skipped by MakeMaterial, so the data keeps its defaults. The light model
    // is stored as a float and the blend mode as a bare int32_t instead of a BlendMode; the normal
    // space is not written at all and covers the missing key.
    const Handle<PropertySet> material = MakeMaterial("typed.prop", {}, [](PropertySet& set) {
        set.SetKeyValue(Symbol("Material - Light Model"), 3.0f);
        set.SetKeyValue(Symbol("Material - Blend Mode"), int32_t(6));
    });
    K3MaterialData* const data = DataOf(material);
    ASSERT_NE(data, nullptr);
    // With nothing taken, light model and blend mode stay at -1, while the normal space has a real
    // default, tangent.
    EXPECT_EQ(data->mRuntimeLightModel, -1);
    EXPECT_EQ(data->mRuntimeNormalSpace, eMaterialNormalSpace_Tangent);
    EXPECT_EQ(data->mRuntimeBlendMode, -1);
}

// The parent renames "Material - Blend Mode" and "Material - Visible"; the
// child renames the blend mode itself, so its own name wins and the
// parent's is not copied; the visibility rename is inherited.
TEST_F(MaterialRuntimePropertiesTest, InheritedRenamesYieldToTheMaterialsOwn) {
    const Handle<PropertySet> parent = MakeMaterial(
        "base_paint.prop",
        [](K3MaterialData& data) {
            data.mRuntimePropertiesName = Symbol("base_paint_runtime.prop");
            // Each pair is the material's key first, then the name its value gets in the runtime
            // set.
            data.mRuntimeProperties.PushBack({Symbol("Material - Blend Mode"), Symbol("Paint Blend")});
            data.mRuntimeProperties.PushBack({Symbol("Material - Visible"), Symbol("Paint Visible")});
        },
        [](PropertySet& set) { set.SetKeyValue(Symbol("Material - Visible"), true); }, kRuntime);
    // The parent's data is read through again further down, so a parent that failed to load has to
    // stop the test here.
    ASSERT_NE(DataOf(parent), nullptr);
    const Handle<PropertySet> child = MakeMaterial(
        "hull_paint.prop",
        [](K3MaterialData& data) {
            data.mRuntimePropertiesName = Symbol("hull_paint_runtime.prop");
            data.mRuntimeProperties.PushBack({Symbol("Material - Blend Mode"), Symbol("Hull Blend")});
        },
        [&](PropertySet& set) {
            // The parent is linked while the set is still being filled, so the link is already
            // there when loading builds the child's runtime set.
            set.AddParent(parent);
            set.SetKeyValue(Symbol("Material - Blend Mode"), BlendMode(eBlendMode_Multiply));
            set.SetKeyValue(Symbol("Material - Visible"), false);
        },
        kRuntime);
    K3MaterialData* const data = DataOf(child);
    ASSERT_NE(data, nullptr);
    PropertySet* const runtime = data->mhRuntimeProperties.Get();
    ASSERT_NE(runtime, nullptr);
    EXPECT_TRUE(runtime->HasFlags(PropertySet::eFlag_NotWrittenAsParent));

    BlendMode blend;
    EXPECT_TRUE(runtime->GetKeyValue(Symbol("Hull Blend"), blend, 0));
    EXPECT_EQ(blend.mVal, eBlendMode_Multiply);
    EXPECT_FALSE(runtime->ExistKey(Symbol("Paint Blend"), false)) << "the parent's rename is not copied";
    // Starts as true, and the parent's own value is true as well, so a false result can only have
    // come from the child.
    bool bVisible = true;
    EXPECT_TRUE(runtime->GetKeyValue(Symbol("Paint Visible"), bVisible, 0));
    EXPECT_FALSE(bVisible) << "the child's own value under the inherited name";
    ASSERT_EQ(runtime->GetParentList().size(), 1u);
    // The runtime sets repeat the link between the materials: the child's runtime set has the
    // parent's runtime set as its one parent.
    EXPECT_EQ(runtime->GetParentList().front().mhParent, Handle<PropertySet>(DataOf(parent)->mhRuntimeProperties));

    // The visibility rename belongs to the parent alone, so the same key resolves with the parent
    // search and comes back empty without it. Neither material renames the alpha reference.
    const struct {
        const char* mKey;
        bool mbSearchParents;
        const char* mExpected;
    } names[] = {
        {"Material - Blend Mode", true, "Hull Blend"},
        {"Material - Visible", true, "Paint Visible"},
        {"Material - Visible", false, ""},
        {"Material - Alpha Ref", true, ""},
    };
    for (const auto& row : names)
        EXPECT_EQ(data->GetRuntimeName(Symbol(row.mKey), row.mbSearchParents), Symbol(row.mExpected)) << row.mKey;

    Map<Symbol, Symbol, std::less<Symbol>> collected;
    data->CollectRuntimeProperties(collected, true);
    // The two materials hold three renames, two in the parent and one in the child, but both
    // rename the blend mode. That key is collected once, with the child's name, which leaves two
    // entries.
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected[Symbol("Material - Blend Mode")], Symbol("Hull Blend"));

    // Building again clears the set rather than making a new one.
    data->BuildRuntimeProperties();
    EXPECT_EQ(data->mhRuntimeProperties.Get(), runtime);
    // If the rebuild kept the old link and added the parent again, the count would be 2.
    EXPECT_EQ(runtime->GetParentList().size(), 1u);
}

// Rows: legacy render-texture property, legacy blend-mode key, and the base
// the four render-texture keys are built from.
TEST_F(MaterialRuntimePropertiesTest, RenderTextureKeysComeFromTheLegacyPropertyOrTheName) {
    const struct {
        const char* mLegacy;
        const char* mLegacyBlend;
        const char* mBase;
    } cases[] = {
        {"", "", "screen.prop"},
        {"Monitor", "Monitor Blend", "Monitor"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mBase);
        // The rows load "screen.prop" and "screenMonitor.prop", and the runtime names derive from
        // these, so the second row cannot pick up the first row's sets.
        const std::string file = std::string("screen") + row.mLegacy + ".prop";
        const Handle<PropertySet> material = MakeMaterial(
            row.mLegacy[0] ? file : "screen.prop",
            [&](K3MaterialData& data) {
                // Replaces the name MakeMaterial stored from the file name. Both rows then share
                // one material name, and only the legacy property can change the base of the keys.
                data.mMaterialName = Symbol("screen.prop");
                data.mRuntimePropertiesName = Symbol((file + "_runtime").c_str());
                data.mLegacyRenderTextureProperty = Symbol(row.mLegacy);
                data.mLegacyBlendModeRuntimeProperty = Symbol(row.mLegacyBlend);
            },
            {}, kRuntime);
        K3MaterialData* const data = DataOf(material);
        ASSERT_NE(data, nullptr);
        PropertySet* const runtime = data->mhRuntimeProperties.Get();
        ASSERT_NE(runtime, nullptr);
        const std::string base = row.mBase;
        // Scene and resolution start with values other than the expected ones, so a lookup that
        // succeeds without writing its output is caught.
        Symbol scene(base.c_str());
        EXPECT_TRUE(runtime->GetKeyValue(Symbol((base + " - Render Scene").c_str()), scene, 0));
        EXPECT_TRUE(scene.IsEmpty());
        EnumRenderTextureResolution resolution(eRenderTextureResolution_Small);
        EXPECT_TRUE(runtime->GetKeyValue(Symbol((base + " - Render Resolution").c_str()), resolution, 0));
        EXPECT_EQ(resolution.mVal, eRenderTextureResolution_Default);
        Color clear;
        EXPECT_TRUE(runtime->GetKeyValue(Symbol((base + " - Render Clear Color").c_str()), clear, 0));
        EXPECT_EQ(clear, Color(0.0f, 0.0f, 0.0f, 1.0f));
        EXPECT_TRUE(runtime->ExistKey(Symbol((base + " - Render Camera").c_str()), false));
        // With a legacy property the keys under the material's name must be absent: the legacy
        // base replaces the name and is not added beside it.
        EXPECT_EQ(runtime->ExistKey(Symbol("screen.prop - Render Scene"), false), base == "screen.prop");
        BlendMode blend(eBlendMode_Add);
        // The legacy blend key is used exactly as given, with no suffix added to a base. The row
        // without one expects the lookup to fail.
        EXPECT_EQ(runtime->GetKeyValue(Symbol(row.mLegacyBlend), blend, 0), row.mLegacyBlend[0] != 0);
        if (row.mLegacyBlend[0]) {
            EXPECT_EQ(blend.mVal, eBlendMode_Default);
        }
    }
}

// Index -1 is the material itself; an index at or past the count, or a
// nested material without data, is none.
TEST_F(MaterialRuntimePropertiesTest, NestedMaterialsResolveWithinTheirCount) {
    // Even without a fill, MakeMaterial stores compiled data in the set, so trim can be resolved.
    // The plain set below has none, which makes index 1 fail although it is within the count of
    // two.
    const Handle<PropertySet> trim = MakeMaterial("trim.prop", {});
    const Handle<PropertySet> plain = MakePropFile("plain_set.prop");
    const Handle<PropertySet> material = MakeMaterial("nesting.prop", [&](K3MaterialData& data) {
        data.mCompiledData[0].mNestedMaterials.PushBack({trim});
        data.mCompiledData[0].mNestedMaterials.PushBack({plain});
    });
    K3MaterialData* const data = DataOf(material);
    ASSERT_NE(data, nullptr);
    const K3MaterialCompiledData& entry = data->mCompiledData[0];
    const struct {
        int32_t mIndex;
        bool mbFound;
        K3MaterialData* mpExpected;
    } cases[] = {
        {-1, true, data}, {0, true, DataOf(trim)}, {1, false, data}, {2, false, data}, {1000, false, data},
    };
    for (const auto& row : cases) {
        // Both variables are passed in holding the outer material. A failed lookup leaves the data
        // pointer as it was, so index -1 and the failing rows end on the same pointer and only the
        // returned bool tells them apart.
        K3MaterialData* found = data;
        PropertySet* set = material.Get();
        EXPECT_EQ(data->GetNestedMaterial(found, set, row.mIndex, entry), row.mbFound) << row.mIndex;
        EXPECT_EQ(found, row.mpExpected) << row.mIndex;
    }

    Set<Handle<PropertySet>, std::less<Handle<PropertySet>>> sets;
    data->CollectRuntimePropertySets(sets, 0);
    EXPECT_TRUE(sets.empty()) << "no material here builds a runtime set";
}

// The child has a pass but no textures, and the parent a texture but no passes, so finding the
// texture through the child proves that the search goes on to the parent.
TEST_F(MaterialRuntimePropertiesTest, TexturesAndPassesAreFoundByNameAndType) {
    const Handle<PropertySet> parent = MakeMaterial("wood.prop", [](K3MaterialData& data) {
        K3MaterialTexture grain = MakeTexture("Grain", 0);
        grain.mTextureName = Symbol("grain.d3dtx");
        data.mCompiledData[0].mTextures.PushBack(grain);
    });
    ASSERT_NE(DataOf(parent), nullptr);
    const Handle<PropertySet> child = MakeMaterial(
        "oak.prop",
        [](K3MaterialData& data) {
            K3MaterialPassData pass;
            pass.mPassType = eMaterialPass_ShadowMap;
            // An arbitrary marker that lets the check below recognise this very pass.
            pass.mMaterialCrc = 77;
            data.mCompiledData[0].mPasses.PushBack(pass);
        },
        [&](PropertySet& set) { set.AddParent(parent); });
    K3MaterialData* const data = DataOf(child);
    ASSERT_NE(data, nullptr);
    // The search goes by the texture's resource name, "grain.d3dtx", not by its parameter name
    // "Grain", which serves to identify the record found.
    const K3MaterialTexture* const found = data->FindTextureByName(0, Symbol("grain.d3dtx"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mName, Symbol("Grain"));
    // The parent's texture was added to entry 0 only, so the same name asked for with 1 finds
    // nothing.
    EXPECT_EQ(data->FindTextureByName(1, Symbol("grain.d3dtx")), nullptr);
    ASSERT_NE(data->FindPass(eMaterialPass_ShadowMap, 0), nullptr);
    EXPECT_EQ(data->FindPass(eMaterialPass_ShadowMap, 0)->mMaterialCrc, 77u);
    EXPECT_EQ(data->FindPass(eMaterialPass_Main, 0), nullptr);
}

} // namespace
