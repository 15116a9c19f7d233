// The Shader, light-group, Mesh, Photo and Texture script functions as a
// game calls them, in a whole engine with the demo's lighthouse open: the
// keeper wears the keeper's coat (keeper.d3dtx in texture slot 0), the
// stairs the stairs' stone, and the keeper's ears have no mesh. The calls
// are made from Lua; what they leave in the agents' sets, the keeper's
// material instance and the textures is read here where Lua cannot see it.

#include "AgentModuleLookup.h"
#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/app/content/DemoMaterialContent.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/objects/K3MaterialInstance.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Runs script functions through Lua and then inspects the C++ objects they should have changed:
// the agents' base and own property sets, material instances, mesh instances and sampler words.
// The fixture puts the content in place, starts the engine, opens the scene and makes sure the
// keeper's single material instance exists, which Coat and CoatSlot rely on. Where a function
// works by writing a property key, a test runs the pending callbacks before it reads the object
// that listens to the key; what is rebuilt while drawing needs frames as well.
constexpr uint32_t kTexturesDirty = K3MaterialInstance::eFlag_TexturesDirty;

class ShaderScriptFunctions : public EngineTest::EngineFixture {
protected:
    // The order matters: the content is copied before the engine starts, the Lua helpers need the
    // state of a running engine, and the agent and its mesh can be found only once the scene is
    // open.
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        // A texture of exactly one mip level.
        std::filesystem::copy_file(std::string(ENGINE_TEXTURE_FIXTURES) + "/rgb565_3x2.d3dtx",
                                   GameFolder() + "single_mip.d3dtx");
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("lighthouse", 4), nullptr);
        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        // Lets the Lua snippets pass Symbol('stairs.d3dtx') where others pass plain text, so both
        // ways of naming a texture are tried.
        ScriptTest::RegisterSymbolMaker(L, "Symbol");
        mpKeeper = Agent::FindAgent(Symbol("keeper"));
        ASSERT_TRUE(mpKeeper);
        mpMesh = EngineTest::FindAgentModule<RenderObject_Mesh>("keeper");
        ASSERT_NE(mpMesh, nullptr);
        // Material instances are asked for explicitly before they are counted. Exactly one is
        // required because Coat reads index 0 without a check.
        mpMesh->EnsureMeshInstances();
        ASSERT_EQ(mpMesh->GetMaterialInstanceCount(), 1);
    }
    void TearDown() override {
        // Lets go of the agent before the base fixture tears down, so the test holds no reference
        // into the scene by then.
        mpKeeper = nullptr;
        EngineFixture::TearDown();
    }

    // Looked up again at each call, not stored, so a test that has the materials set up again
    // reads the current instance.
    K3MaterialInstance& Coat() const { return mpMesh->GetMaterialInstance(0); }
    K3MaterialTextureSlot& CoatSlot() const { return Coat().mTextures[DemoMaterial::kTextureSlot]; }
    // Null for an agent the scene does not have; tests that go on to use the set of such a name
    // check it first.
    static PropertySet* BaseSet(const char* agent) {
        const Ptr<Agent> found = Agent::FindAgent(Symbol(agent));
        return found ? found->GetBaseProperties().Get() : nullptr;
    }
    // Where writes to the agent's own set land.
    static PropertySet* OwnSet(const char* agent) {
        const Ptr<Agent> found = Agent::FindAgent(Symbol(agent));
        return found ? found->GetRuntimeProperties() : nullptr;
    }

    Ptr<Agent> mpKeeper;
    RenderObject_Mesh* mpMesh = nullptr;
};

TEST_F(ShaderScriptFunctions, TextureKeysAreNamedAfterTheTexture) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("shader_texture_keys.lua"));
}

// The stairs' stone renames its texture transform to the texture's keys:
// a move written by a script reaches the translation in its pixel block.
TEST_F(ShaderScriptFunctions, TheStairsMaterialTakesTheMoveIntoItsPixelBlock) {
    RenderObject_Mesh* const stairs = EngineTest::FindAgentModule<RenderObject_Mesh>("stairs");
    ASSERT_NE(stairs, nullptr);
    stairs->EnsureMeshInstances();
    ASSERT_EQ(stairs->GetMaterialInstanceCount(), 1);
    K3MaterialInstance& stone = stairs->GetMaterialInstance(0);
    // One transform with a scale of 1 is the starting point; the matrix checks at the end rely on
    // it.
    ASSERT_EQ(stone.mTransforms.size(), 1u);
    EXPECT_EQ(stone.mTransforms[0].mComponents[eMaterialTransform2D_ScaleU], 1.0f);
    ASSERT_TRUE(ScriptTest::RunLua("ShaderSetMoveU('stairs', 'stairs', 0.5) ShaderSetMoveV('stairs', 'stairs', 0.25)"));
    // The written keys reach the material's transform through property callbacks, so these run
    // before the components are read.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(stone.mTransforms[0].mComponents[eMaterialTransform2D_MoveU], 0.5f);
    EXPECT_EQ(stone.mTransforms[0].mComponents[eMaterialTransform2D_MoveV], 0.25f);
    // The components change with the callbacks, but the pixel block is read only after frames have
    // run.
    RunFrames(2);
    const K3MaterialParameterBlock& pixel = stone.mParameterBlocks[1];
    // Guards the reads below, which index the block's raw floats by fixed offsets.
    ASSERT_GE(pixel.mCount, DemoMaterial::kTransformPixelBlockFloats);
    const float* const matrix = pixel.mpData + DemoMaterial::kTransformMatrixOffset;
    const float* const translation = pixel.mpData + DemoMaterial::kTransformTranslationOffset;
    // Elements 0 and 3 are the diagonal of the 2x2 matrix: a move must leave the scale at 1.
    EXPECT_EQ(matrix[0], 1.0f);
    EXPECT_EQ(matrix[3], 1.0f);
    // Only the size of the translation is held, not its sign. The two moves differ, so swapped
    // axes would show, and 0.5 and 0.25 are exact in binary, so plain equality works.
    EXPECT_EQ(std::fabs(translation[0]), 0.5f);
    EXPECT_EQ(std::fabs(translation[1]), 0.25f);
}

// The stairs' mesh is shown by its key "stairs - Visible", which is the
// key ShaderHideTexture writes for the stairs' texture.
TEST_F(ShaderScriptFunctions, HidingTheStairsTextureHidesTheirMesh) {
    RenderObject_Mesh* const stairs = EngineTest::FindAgentModule<RenderObject_Mesh>("stairs");
    ASSERT_NE(stairs, nullptr);
    stairs->EnsureMeshInstances();
    ASSERT_EQ(stairs->GetMeshInstances().GetSize(), 1);
    // A reference, so each later look at mbVisible sees what the callbacks have just changed.
    const RenderObject_Mesh::MeshInstance& instance = stairs->GetMeshInstances()[0];
    EXPECT_TRUE(instance.mbVisible);
    ASSERT_TRUE(ScriptTest::RunLua("ShaderHideTexture('stairs', 'stairs.d3dtx', true)"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(instance.mbVisible);
    ASSERT_TRUE(ScriptTest::RunLua("ShaderHideTexture('stairs', Symbol('stairs.d3dtx'), false)"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(instance.mbVisible);
}

TEST_F(ShaderScriptFunctions, LightGroupsGoToTheBaseSet) {
    PropertySet* const base = BaseSet("keeper");
    ASSERT_NE(base, nullptr);
    const Symbol key("Light Groups");
    // Runs before any group is added, because afterwards the key would exist and its absence could
    // not be tested. An unknown agent must not raise a script error either.
    EXPECT_TRUE(ScriptTest::RunLua(R"lua(
        LightRemoveGroup("keeper", "lamp")
        LightRemoveGroup("nobody", "lamp")
    )lua"));
    EXPECT_FALSE(base->ExistKey(key, false)) << "removing an absent group writes nothing";
    // Symbols ignore case, so "LAMP" adds nothing to "lamp"; "stars" comes and goes, which leaves
    // a set of one.
    EXPECT_TRUE(ScriptTest::RunLua(R"lua(
        LightAddGroup("keeper", "lamp")
        LightAddGroup("keeper", "LAMP")
        LightAddGroup("keeper", "stars")
        LightRemoveGroup("keeper", "stars")
    )lua"));
    Set<Symbol> groups;
    ASSERT_TRUE(base->GetKeyValue(key, groups, 0));
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.count(Symbol("lamp")), 1u);
    EXPECT_FALSE(OwnSet("keeper")->ExistKey(key, false));
}

TEST_F(ShaderScriptFunctions, ShaderSetLightGroupMapsEveryMaterial) {
    const Symbol key("Render Lighting Groups");
    const Symbol material = Coat().mName;
    // Without the third argument the map goes to the base set, with false to the agent's own set.
    // The two group names differ, so a write to the wrong set would be seen.
    EXPECT_TRUE(ScriptTest::RunLua(R"lua(
        ShaderSetLightGroup("keeper", "hall")
        ShaderSetLightGroup("keeper", "porch", false)
        ShaderSetLightGroup("keeper_ears", "hall")
    )lua"));
    // Makes sure the agent exists, so that the missing key further down says something about the
    // function and not about a wrong name.
    ASSERT_NE(BaseSet("keeper_ears"), nullptr);
    Map<Symbol, Symbol> inBase;
    ASSERT_TRUE(BaseSet("keeper")->GetKeyValue(key, inBase, 0));
    ASSERT_EQ(inBase.size(), 1u);
    EXPECT_EQ(inBase[material], Symbol("hall"));
    Map<Symbol, Symbol> inOwn;
    ASSERT_TRUE(OwnSet("keeper")->GetKeyValue(key, inOwn, 0));
    ASSERT_EQ(inOwn.size(), 1u);
    EXPECT_EQ(inOwn[material], Symbol("porch"));
    EXPECT_FALSE(BaseSet("keeper_ears")->ExistKey(key, false)) << "an agent without a mesh is left alone";
    EXPECT_FALSE(OwnSet("keeper_ears")->ExistKey(key, false));
}

// A swap names the slots by their mesh texture; a restore drops every
// override. Only a slot that changes raises its material's texture flag.
TEST_F(ShaderScriptFunctions, SwapsAndRestoresTheCoatsTexture) {
    // The rows build on each other, all on the same slot. The first three change nothing: an
    // unknown replacement, a texture the keeper does not wear, an unknown agent. The fifth still
    // finds the slot by keeper.d3dtx although stairs.d3dtx overrides it by then, and the second
    // restore has nothing left to drop.
    const struct {
        const char* code;
        const char* override;   // null: none
        bool dirty;
    } rows[] = {
        {"ShaderSwapTexture('keeper', 'keeper', 'no_such_texture')", nullptr, false},
        {"ShaderSwapTexture('keeper', 'stairs', 'single_mip')", nullptr, false},
        {"ShaderSwapTexture('nobody', 'keeper', 'stairs')", nullptr, false},
        {"ShaderSwapTexture('keeper', 'keeper.d3dtx', 'stairs')", "stairs.d3dtx", true},
        {"ShaderOverrideTexture('keeper', Symbol('keeper.d3dtx'), 'single_mip.d3dtx')", "single_mip.d3dtx", true},
        {"ShaderRestoreAllTextures('keeper')", nullptr, true},
        {"ShaderRestoreAllTextures('keeper')", nullptr, false},
        // The demo's materials mark no slot with usage bit 0.
        {"ShaderOverrideAllTextures('keeper', 'stairs')", nullptr, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        // Cleared before each row, so a raised flag can only come from that row's call. The other
        // flags stay as they are.
        Coat().mFlags &= ~kTexturesDirty;
        ASSERT_TRUE(ScriptTest::RunLua(row.code));
        if (row.override)
            EXPECT_EQ(CoatSlot().mhOverride.GetObjectName(), Symbol(row.override));
        else
            EXPECT_TRUE(CoatSlot().mhOverride.IsEmpty());
        EXPECT_EQ((Coat().mFlags & kTexturesDirty) != 0, row.dirty);
    }
}

// A swap stays while the coat's material is set up again for another
// quality and while the mesh's own overrides key changes; a restore ends it.
TEST_F(ShaderScriptFunctions, ASwapOutlastsRebuiltMaterials) {
    ASSERT_TRUE(ScriptTest::RunLua("ShaderSwapTexture('keeper', 'keeper', 'stairs')"));
    const Symbol stairs("stairs.d3dtx");
    ASSERT_EQ(CoatSlot().mhOverride.GetObjectName(), stairs);
    // The override is for a texture the coat does not wear: the key changes, yet it gives no
    // reason to touch the coat's slot.
    Map<String, String> overrides;
    overrides[String("lamp.d3dtx")] = String("single_mip.d3dtx");
    OwnSet("keeper")->SetKeyValue(Symbol("Render Texture Overrides"), overrides);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(CoatSlot().mhOverride.GetObjectName(), stairs) << "after the overrides key changed";
    const int32_t quality = GetRenderQualityLevel();
    // Any change of level will do: 0 becomes 1 and everything else becomes 0.
    SetRenderQualityLevel(quality == 0 ? 1 : 0);
    RunFrames(2);
    // Proves that the rebuild took place, without which the next check would show nothing. From
    // level 0 the index must no longer be 0; from level 1 it must no longer be 1.
    EXPECT_NE(Coat().mQualityIndex, quality == 0 ? 0 : 1) << "the coat was set up again";
    EXPECT_EQ(CoatSlot().mhOverride.GetObjectName(), stairs) << "after the material was set up again";
    ASSERT_TRUE(ScriptTest::RunLua("ShaderRestoreAllTextures('keeper')"));
    // The restore is checked after a frame, so an override that drawing puts back would be
    // noticed.
    RunFrames(1);
    EXPECT_TRUE(CoatSlot().mhOverride.IsEmpty());
}

TEST_F(ShaderScriptFunctions, ConstantAlphaNeedsAMesh) {
    const Symbol key("Render Constant Alpha");
    EXPECT_TRUE(ScriptTest::RunLua(R"lua(
        ShaderSetAlphaBuffer("keeper", 0.5)
        ShaderSetAlphaBuffer("keeper_ears", 0.5)
        expect_eq(PropertyGet(AgentGetProperties("keeper"), "Render Constant Alpha"), 0.5)
    )lua"));
    // The key is already visible to Lua above; the mesh takes the value over when the callbacks
    // run.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(mpMesh->GetConstantAlpha(), 0.5f);
    // The call on the agent without a mesh raises no error and leaves no key behind.
    EXPECT_FALSE(OwnSet("keeper_ears")->ExistKey(key, true));
}

// The keeper's mesh has one material; its blend mode is read from the
// material's set, 0 without the key.
TEST_F(ShaderScriptFunctions, MeshQueries) {
    const D3DMesh* const mesh = mpMesh->GetFirstMeshHandle().Get();
    ASSERT_NE(mesh, nullptr);
    PropertySet* const coat = Handle<PropertySet>(Symbol(DemoMaterial::kKeeperCoatName)).Get();
    ASSERT_NE(coat, nullptr);
    const Symbol blendMode(D3DMesh::kMaterialBlendModeKey);
    // Hands the mesh's real vertex count to Lua as a global, so the expected answers do not depend
    // on a number that changes with the content.
    ScriptManager::ExecuteText(String(("vertices = " + std::to_string(mesh->mMeshData.mVertexCount)).c_str()));
    coat->SetKeyValue(blendMode, int32_t(1));
    // With one material, index 0 is the only valid one, so -1 and 1 try both sides of the range.
    // In the answers, {n = 1} is a single nil and {} is no answer at all.
    EXPECT_TRUE(ScriptTest::RunLua(R"lua(
        assert(vertices > 0)
        expect_answers({
            {"MeshGetVertCount", {"keeper"}, {vertices}},
            {"MeshGetVertCount", {"keeper.d3dmesh"}, {vertices}},
            {"MeshGetVertCount", {"no_such_mesh"}, {0}},
            {"MeshGetAlphaMode", {"keeper", 0}, {1}},
            {"MeshGetAlphaMode", {"keeper", -1}, {n = 1}},
            {"MeshGetAlphaMode", {"keeper", 1}, {n = 1}},
            {"MeshGetAlphaMode", {"no_such_mesh", 0}, {n = 1}},
            {"MeshGetDiffuseTexture", {"keeper"}, {n = 1}},
            {"MeshSetAlphaMode", {"keeper", 0, 1}, {}},
            {"MeshSetDiffuseTexture", {"keeper", "stairs"}, {}},
        })
    )lua"));
    // Removes the key set above, so the same query now meets a material without one and must
    // answer 0.
    coat->RemoveKey(blendMode);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(MeshGetAlphaMode('keeper', 0), 0, 'no blend mode key')"));
}

TEST_F(ShaderScriptFunctions, TextureQueriesAndFixedAnswers) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("texture_functions.lua"));
}

// Filtering is field 2 of the sampler word; the other fields stay.
TEST_F(ShaderScriptFunctions, FilteringChangesTheFilterFieldOnly) {
    K3Texture* const stairs = Handle<K3Texture>(Symbol("stairs.d3dtx")).Get();
    ASSERT_NE(stairs, nullptr);
    // Starts with the low 14 bits set: turning filtering off must clear bit 8 alone, which leaves
    // 0x3EFF. The second half starts from 0 and must set that bit alone. Together they show that
    // no neighbouring field is cleared or set.
    stairs->SetSamplerWord(0x3FFF);
    ASSERT_TRUE(ScriptTest::RunLua("TextureSetFiltering('stairs', false)"));
    EXPECT_EQ(stairs->GetSamplerWord(), 0x3FFFu & ~0x100u);
    stairs->SetSamplerWord(0);
    // The name 'none' matches no texture; the call has to pass without a script error.
    ASSERT_TRUE(ScriptTest::RunLua("TextureSetFiltering(Symbol('stairs.d3dtx'), true) TextureSetFiltering('none', true)"));
    EXPECT_EQ(stairs->GetSamplerWord(), 0x100u);
}

} // namespace
