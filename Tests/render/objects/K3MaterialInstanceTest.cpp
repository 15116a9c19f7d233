// The material instance on materials written as "prop" files: its set-up
// (which keys it listens to, where, and which content entries it refuses),
// the writes of its key callbacks and function objects, and its per-draw
// update.

#include "MaterialInstanceFixture.h"

#include "../../support/ConsoleCapture.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/objects/MaterialFunctions.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/resources/BuiltInTextures.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace MaterialTest;
using Flag = K3MaterialInstance::Flag;

// Drives a material instance from set-up through key changes and updates to teardown, and reads
// the results back from its flags and parameter storage. A key set on the material's or the
// agent's set queues callbacks; once they run, the instance stores the value and raises a dirty
// flag, and Update later turns the flags into computed values, uploads and bindings. Block 0 holds
// vertex parameters, block 1 pixel parameters and block 2 the inputs of pre-shader programs, with
// guard floats that show writes past an end. An update without a frame leaves the upload pending.
class MaterialInstanceTest : public MaterialFixture {};

// False from Setup has two meanings: nothing to do, with the data kept, or refused, with the
// instance left without data. mpMaterialData and mQualityIndex tell them apart, as the two halves
// of this test show.
TEST_F(MaterialInstanceTest, SetupTwiceAnswersFalseAndOnlyFollowsOwnerAlpha) {
    const Handle<PropertySet> material = MakeMaterial("plain.prop", {});
    ASSERT_TRUE(SetUpInstance(material));
    EXPECT_EQ(mInstance.mQualityIndex, 0);
    EXPECT_EQ(mInstance.mpMaterialData, K3MaterialData::FindInSet(*material.Get()));
    // Cleared so that its return can only come from the second Setup; owner alpha takes part in
    // the choice of blend mode, so that choice has to be made again.
    mInstance.mFlags &= ~Flag::eFlag_BlendModeDirty;
    const uint32_t before = mInstance.mFlags;

    EXPECT_FALSE(mInstance.Setup({0, true}));
    EXPECT_EQ(mInstance.mFlags, before | Flag::eFlag_OwnerAlpha | Flag::eFlag_BlendModeDirty);
    EXPECT_EQ(mInstance.mParameterBlocks[0].mpData, &mStorage[0]) << "not torn down";

    // Another quality is a new set-up; one past the entries is refused.
    EXPECT_TRUE(mInstance.Setup({1, true}));
    // The material has entries for qualities 0 and 1, so 2 is the first index past them. The
    // set-up for quality 1 does not survive the refusal, hence the null data and the -1.
    EXPECT_FALSE(mInstance.Setup({2, true}));
    EXPECT_EQ(mInstance.mpMaterialData, nullptr);
    EXPECT_EQ(mInstance.mQualityIndex, -1);
}

TEST_F(MaterialInstanceTest, SetupFailsWithoutMaterialData) {
    const Handle<PropertySet> bare = MakePropFile("bare.prop");
    mInstance.Init(&mOwner, mhAgent, Symbol("hull"), bare);
    EXPECT_FALSE(mInstance.Setup({0, false}));
    EXPECT_EQ(mInstance.mpMaterialData, nullptr);
    EXPECT_TRUE(mInstance.mhActiveMaterial.IsEmpty());
}

// Each row is a content entry; only usable ones get a function object, and
// entries whose offsets, slots or ranges leave the instance's storage are
// skipped whole.
TEST_F(MaterialInstanceTest, BindsFunctionsOnlyForUsableEntries) {
    // The last three numbers of MakeParameter are the offsets into the vertex, pixel and
    // pre-shader blocks, and -1 means the parameter is not in that block. "Unused" is in none of
    // them, so there is nothing a function object could write.
    const Handle<PropertySet> material = MakeMaterial("entries.prop", [](K3MaterialData& data) {
        K3MaterialCompiledData& entry = data.mCompiledData[0];
        entry.mParameters.PushBack(MakeParameter("Used", eMaterialParameter_Float, 0, -1, -1));
        entry.mParameters.PushBack(MakeParameter("Unused", eMaterialParameter_Float, -1, -1, -1));
        // A Float4 at 13 needs elements 13 to 16 and the block ends at 15; the Float2 at 15 in the
        // pre-shader block fails by the same single element.
        entry.mParameters.PushBack(MakeParameter("Overruns", eMaterialParameter_Float4, -1, 13, -1));
        entry.mParameters.PushBack(MakeParameter("PreShaderOverrun", eMaterialParameter_Float2, -1, -1, 15));
        // Its offset 0 would fit, so the type alone is what refuses it.
        entry.mParameters.PushBack(MakeParameter("BadType", 9, 0, -1, -1));
        K3MaterialParameter nested = MakeParameter("InMissingNested", eMaterialParameter_Float, 1, -1, -1);
        // The entry has no nested materials, so index 0 already points past the list.
        nested.mNestedMaterialIndex = 0;
        entry.mParameters.PushBack(nested);
        entry.mTextures.PushBack(MakeTexture("Slot2", 2));
        entry.mTextures.PushBack(MakeTexture("Slot8", 8));
        K3MaterialTexture ranged = MakeTexture("ParamsPastEnd", 3);
        // Only one texture parameter is added, at index 0, so a range of one that starts at 1 runs
        // past the end.
        ranged.mFirstParamIndex = 1;
        ranged.mParamCount = 1;
        entry.mTextures.PushBack(ranged);
        entry.mTextureParams.PushBack(K3MaterialTextureParam());
    });
    ASSERT_TRUE(SetUpInstance(material));
    PropertySet& set = *material.Get();
    const struct {
        const char* mKey;
        bool mbBound;
    } cases[] = {
        {"Used", true},          {"Unused", false},          {"Overruns", false},
        {"PreShaderOverrun", false}, {"BadType", false},     {"InMissingNested", false},
        {"Slot2", true},         {"Slot8", false},           {"ParamsPastEnd", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(set.HasKeyCallback(Symbol(row.mKey), nullptr), row.mbBound) << row.mKey;
    // Slot n owns bit 47 + n of the feature mask. For slot 2 that is bit 49, which is bit 17 of
    // the second 32-bit word; comparing the whole word shows that the skipped textures set no bit
    // there.
    EXPECT_EQ(mInstance.mFeatureMask[1], 1u << (47 + 2 - 32)) << "only slot 2 is used";
}

TEST_F(MaterialInstanceTest, TransformBindsThirteenComponentsAndMarksChanges) {
    const Handle<PropertySet> material = MakeMaterial("moving.prop", [](K3MaterialData& data) {
        K3MaterialTransform2D transform;
        transform.mParameterPrefix = Symbol("Water");
        // Index 1 is the pixel block. The vertex offsets stay at their defaults, so nothing of the
        // transform is expected in block 0.
        transform.mScalarOffset0[1] = 4;
        transform.mScalarOffset1[1] = 8;
        data.mCompiledData[0].mTransforms.PushBack(transform);
    });
    ASSERT_TRUE(SetUpInstance(material));
    ASSERT_EQ(mInstance.mTransforms.size(), 1u);
    PropertySet& set = *material.Get();
    // The position in this list is the component number: Scale U at 2 is mComponents[2] below. The
    // pattern carries instance, transform and component, so a key bound to the wrong component
    // fails the check.
    const char* const names[] = {"Move U",         "Move V",         "Scale U",        "Scale V",        "Scale Origin U",
                                 "Scale Origin V", "Shear U",        "Shear V",        "Shear Origin U", "Shear Origin V",
                                 "Rotate Origin U", "Rotate Origin V", "Rotate"};
    for (int32_t k = 0; k < 13; ++k) {
        const std::string key = std::string("Water ") + names[k];
        const MaterialTransform2DFunction pattern(&mInstance, 0, k);
        EXPECT_TRUE(set.HasKeyCallback(Symbol(key.c_str()), &pattern)) << key;
    }

    set.SetKeyValue(Symbol("Water Scale U"), 2.0f);
    set.SetKeyValue(Symbol("Water Scale V"), 1.0f);
    set.SetKeyValue(Symbol("Water Move U"), 0.25f);
    // Setting a key only queues its callbacks; the components and the dirty flag are not to be
    // read before this call.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(mInstance.mTransforms[0].mComponents[2], 2.0f);
    ASSERT_TRUE(mInstance.mFlags & Flag::eFlag_TransformsDirty);

    mInstance.Update(nullptr, nullptr, {}, 0.0f);
    EXPECT_FALSE(mInstance.mFlags & Flag::eFlag_TransformsDirty);
    EXPECT_TRUE(mInstance.mFlags & Flag::eFlag_UploadDirty) << "no frame: the upload waits";
    // The matrix row at 4 and the translation row at 8 of the pixel block.
    EXPECT_FLOAT_EQ(Block(1, 4), 2.0f);
    EXPECT_FLOAT_EQ(Block(1, 7), 1.0f);
    EXPECT_FLOAT_EQ(Block(1, 8), 0.25f);
    EXPECT_EQ(Block(0, 4), 0.0f);
    EXPECT_TRUE(GuardsIntact());

    // The same value again changes nothing.
    mInstance.SetTransformComponent(0, 2, 2.0f);
    EXPECT_FALSE(mInstance.mFlags & Flag::eFlag_TransformsDirty);
}

// A renamed key is heard on the agent's set under its runtime name, and the
// material's own key no longer reaches the instance.
TEST_F(MaterialInstanceTest, RenamedVisibilityComesFromTheAgentSet) {
    const Handle<PropertySet> material = MakeMaterial("renamed.prop", [](K3MaterialData& data) {
        // The pair maps a material key to its name on the agent's set. Only that key moves: Double
        // Sided has no pair and is still heard on the material itself.
        data.mRuntimeProperties.PushBack({Symbol("Material - Visible"), Symbol("Hull Visible")});
    });
    ASSERT_TRUE(SetUpInstance(material));
    EXPECT_FALSE(material.Get()->HasKeyCallback(Symbol("Material - Visible"), nullptr));
    EXPECT_TRUE(material.Get()->HasKeyCallback(Symbol("Material - Double Sided"), nullptr));

    SetAgentKey("Hull Visible", true);
    EXPECT_TRUE(mInstance.mFlags & Flag::eFlag_Visible);
    // False on the material stands against true on the agent: the flag would drop here if the
    // material's key were still heard.
    material.Get()->SetKeyValue(Symbol("Material - Visible"), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(mInstance.mFlags & Flag::eFlag_Visible);
    SetAgentKey("Hull Visible", false);
    EXPECT_FALSE(mInstance.mFlags & Flag::eFlag_Visible);
}

// Writes land in every block the parameter has an offset in; equal values
// change nothing; SpecularPower is scaled by log2(10); GlowIntensity sets
// the glow bit.
TEST_F(MaterialInstanceTest, ParameterWritesCompareScaleAndMark) {
    const Handle<PropertySet> material = MakeMaterial("params.prop", [](K3MaterialData& data) {
        K3MaterialCompiledData& entry = data.mCompiledData[0];
        // Tint sits at 0 in the vertex block and at 4 in the pixel block, so its green is element
        // 1 of the one and its blue element 6 of the other.
        entry.mParameters.PushBack(MakeParameter("Tint", eMaterialParameter_Color, 0, 4, -1));
        entry.mParameters.PushBack(MakeParameter("Shine", eMaterialParameter_Float, -1, 8, -1,
                                                 eMaterialProperty_SpecularPower));
        entry.mParameters.PushBack(MakeParameter("Glow", eMaterialParameter_Float, -1, 9, 2,
                                                 eMaterialProperty_GlowIntensity));
    });
    ASSERT_TRUE(SetUpInstance(material));

    const float tint[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    mInstance.SetParameter(0, tint, 4);
    EXPECT_EQ(mInstance.mFlags & Flag::eFlag_UploadDirty, Flag::eFlag_UploadDirty);
    EXPECT_EQ(Block(0, 1), 0.25f);
    EXPECT_EQ(Block(1, 6), 1.0f);
    mInstance.mFlags &= ~Flag::eFlag_UploadDirty;
    mInstance.SetParameter(0, tint, 4);
    EXPECT_FALSE(mInstance.mFlags & Flag::eFlag_UploadDirty) << "equal values";

    const float one = 1.0f;
    mInstance.SetParameter(1, &one, 1);
    // The factor log2(10) is 3.321928, which turns a power of ten into a power of two, since 10^x
    // = 2^(x * 3.321928).
    EXPECT_NEAR(Block(1, 8), 3.321928f, 1e-6f);

    const float glow = 0.5f;
    // All flags are cleared so that the next check can compare the whole word: the pixel offset 9
    // accounts for the upload bit, the pre-shader offset 2 for the pre-shader bit and the property
    // for the glow bit.
    mInstance.mFlags = 0;
    mInstance.SetParameter(2, &glow, 1);
    EXPECT_EQ(mInstance.mFlags, uint32_t(Flag::eFlag_Glow | Flag::eFlag_UploadDirty | Flag::eFlag_PreShaderDirty));
    EXPECT_EQ(Block(2, 2), 0.5f);
    // Glow is switched by a small threshold and not by a comparison with zero: 1e-7 is above zero
    // and still counts as off.
    const float dim = 1e-7f;
    mInstance.SetParameter(2, &dim, 1);
    EXPECT_FALSE(mInstance.mFlags & Flag::eFlag_Glow);

    // A NaN always differs from what it replaces.
    const float nan = std::nanf("");
    // The first NaN replaces a number and would be a change anyway. Only the second write puts NaN
    // over NaN, where the comparison still finds a difference and marks the upload again.
    mInstance.mFlags = 0;
    mInstance.SetParameter(2, &nan, 1);
    mInstance.mFlags = 0;
    mInstance.SetParameter(2, &nan, 1);
    EXPECT_TRUE(mInstance.mFlags & Flag::eFlag_UploadDirty);
    EXPECT_TRUE(GuardsIntact());
}

// Pre-shader programs read block 2 and write blocks 0 and 1 without
// comparing; an output that would leave its block is dropped, and a program
// that is refused (its offset past the buffer) writes its zeroed result.
TEST_F(MaterialInstanceTest, PreShaderOutputsStayInsideTheirBlocks) {
    const Handle<PropertySet> material = MakeMaterial("computed.prop", [](K3MaterialData& data) {
        K3MaterialCompiledData& entry = data.mCompiledData[0];
        // Push the input float at element 1, double it, end.
        const uint8_t program[] = {6, 1, 12, 1};
        entry.mPreShaderBuffer.SetData(sizeof(program), program);
        // Speed exists only in block 2, at the element the program reads, so a result in block 0
        // or 1 can only have been written by a pre-shader.
        entry.mParameters.PushBack(MakeParameter("Speed", eMaterialParameter_Float, -1, -1, 1));
        // The second row's Float4 at pixel 14 would need elements 14 to 17, and the third row's
        // program offset 400 lies far past the four bytes of the buffer.
        const struct {
            int32_t mValueType, mProgram, mVertex, mPixel;
        } outputs[] = {
            {eMaterialParameter_Float, 0, 3, 5},       // both blocks
            {eMaterialParameter_Float4, 0, -1, 14},    // would leave the pixel block
            {eMaterialParameter_Float, 400, -1, 6},    // no program there
        };
        for (const auto& output : outputs) {
            K3MaterialPreShader preShader;
            preShader.mValueType = output.mValueType;
            preShader.mPreShaderOffset = output.mProgram;
            preShader.mScalarParameterOffset[0] = output.mVertex;
            preShader.mScalarParameterOffset[1] = output.mPixel;
            entry.mPreShaders.PushBack(preShader);
        }
    });
    ASSERT_TRUE(SetUpInstance(material));
    // The three pixel elements start at 9, which no output here produces, to tell a dropped write
    // from a written zero: 14 and 15 must keep it, 6 must lose it. The index steps over block 0
    // and the guard behind it.
    for (const size_t pixel : {6, 14, 15})
        mStorage[kBlockFloats + kGuardFloats + pixel] = 9.0f;

    const float speed = 1.25f;
    mInstance.SetParameter(0, &speed, 1);
    ASSERT_TRUE(mInstance.mFlags & Flag::eFlag_PreShaderDirty);
    // Running the programs clears the pre-shader bit but raises the upload bit, because their
    // results go into the blocks that are uploaded.
    mInstance.Update(nullptr, nullptr, {}, 0.0f);
    EXPECT_FALSE(mInstance.mFlags & Flag::eFlag_PreShaderDirty);
    EXPECT_TRUE(mInstance.mFlags & Flag::eFlag_UploadDirty);
    EXPECT_EQ(Block(0, 3), 2.5f);
    EXPECT_EQ(Block(1, 5), 2.5f);
    EXPECT_EQ(Block(1, 14), 9.0f) << "the overrunning output is dropped";
    EXPECT_EQ(Block(1, 15), 9.0f);
    EXPECT_EQ(Block(1, 6), 0.0f) << "the refused program's zeroed result";
    EXPECT_TRUE(GuardsIntact());
}

// The material's keys reach the parameters through their function objects.
TEST_F(MaterialInstanceTest, MaterialKeysReachParametersThroughFunctions) {
    const Handle<PropertySet> material = MakeMaterial(
        "keyed.prop",
        [](K3MaterialData& data) {
            data.mCompiledData[0].mParameters.PushBack(MakeParameter("Tint", eMaterialParameter_Color, -1, 0, -1));
        },
        [](PropertySet& set) { set.SetKeyValue(Symbol("Tint"), Color(0.1f, 0.2f, 0.3f, 0.4f)); });
    ASSERT_TRUE(SetUpInstance(material));
    // The key got its value when the material was made, before a callback was there to hear it, so
    // the current values are applied once by hand.
    mInstance.ApplyCurrentValues();
    EXPECT_EQ(Block(1, 2), 0.3f);
    // A value of a type that is not a float kind writes nothing.
    material.Get()->SetKeyValue(Symbol("Tint"), int32_t(5));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Block(1, 0), 0.1f);
}

// One change-callback per texture however many slots resolve it; it goes
// only when the last slot lets go.
TEST_F(MaterialInstanceTest, TextureInTwoSlotsKeepsOneCallback) {
    const Handle<K3Texture> planks = MakeTexture2D("planks.d3dtx");
    const Handle<K3Texture> rope = MakeTexture2D("rope.d3dtx");
    const Handle<PropertySet> material = MakeMaterial(
        "textured.prop",
        [](K3MaterialData& data) {
            data.mCompiledData[0].mTextures.PushBack(MakeTexture("Deck", 0));
            data.mCompiledData[0].mTextures.PushBack(MakeTexture("Side", 1));
        },
        [&](PropertySet& set) {
            set.SetKeyValue(Symbol("Deck"), planks);
            set.SetKeyValue(Symbol("Side"), planks);
        });
    ASSERT_TRUE(SetUpInstance(material));
    EXPECT_EQ(mInstance.mTextures[0].mhDefault, planks);
    K3Texture* const texture = planks.Get();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(mInstance.ResolveTexture(0, nullptr), texture);
    EXPECT_EQ(mInstance.ResolveTexture(1, nullptr), texture);
    EXPECT_EQ(texture->GetResetListeners().Count(), 1u);

    // Assigning drops the slot's resolved pointer at once and leaves the new one to the next
    // ResolveTexture. The listener stays because slot 1 still resolves to planks.
    mInstance.SetTexture(0, rope);
    EXPECT_EQ(mInstance.mTextures[0].mpResolved, nullptr);
    EXPECT_EQ(texture->GetResetListeners().Count(), 1u);
    mInstance.SetTexture(1, rope);
    EXPECT_EQ(texture->GetResetListeners().Count(), 0u);
    EXPECT_EQ(mInstance.ResolveTexture(1, nullptr), rope.Get());

    // A texture that is reset drops out of every slot.
    EXPECT_EQ(mInstance.ResolveTexture(0, nullptr), rope.Get());
    mInstance.mFlags = 0;
    rope.Get()->Reset();
    EXPECT_EQ(mInstance.mTextures[0].mpResolved, nullptr);
    EXPECT_EQ(mInstance.mTextures[1].mpResolved, nullptr);
    EXPECT_TRUE(mInstance.mFlags & Flag::eFlag_TexturesDirty);
}

// Overrides win over the assigned and the default texture, and resolving
// walks them in that order.
TEST_F(MaterialInstanceTest, OverridesResolveBeforeAssignedAndDefault) {
    const Handle<K3Texture> planks = MakeTexture2D("planks.d3dtx");
    const Handle<K3Texture> moss = MakeTexture2D("moss.d3dtx");
    const Handle<PropertySet> material = MakeMaterial(
        "override.prop",
        [](K3MaterialData& data) {
            K3MaterialTexture lightmap = MakeTexture("Deck", 4);
            // Type 0 marks the texture as the lightmap, which is how slot 4 becomes mLightmapSlot;
            // the same number is what OverrideTexturesByFlag matches further down.
            lightmap.mTextureTypes.Set(0);
            data.mCompiledData[0].mTextures.PushBack(lightmap);
        },
        [&](PropertySet& set) { set.SetKeyValue(Symbol("Deck"), planks); });
    ASSERT_TRUE(SetUpInstance(material));
    EXPECT_EQ(mInstance.mLightmapSlot, 4);
    EXPECT_EQ(mInstance.ResolveTexture(4, nullptr), planks.Get());

    // The symbol names the texture to be replaced, not the material's key: slot 4 shows planks, so
    // it gets moss.
    mInstance.OverrideTexturesByName(moss, Symbol("planks.d3dtx"));
    EXPECT_EQ(mInstance.ResolveTexture(4, nullptr), moss.Get());
    // The override by name has to go first, or the check of the override by flag would pass on the
    // old one alone.
    mInstance.ClearTextureOverrides();
    EXPECT_EQ(mInstance.ResolveTexture(4, nullptr), planks.Get());
    mInstance.OverrideTexturesByFlag(moss, 0);
    EXPECT_EQ(mInstance.ResolveTexture(4, nullptr), moss.Get());
    EXPECT_EQ(mInstance.ResolveTexture(5, nullptr), nullptr) << "an unused slot";
}

// Three shades show the generated three-band ramp even with a texture
// assigned, and the cutoff parameter gets 1/3 + 1/256.
TEST_F(MaterialInstanceTest, ToonShadesUseTheGeneratedRamp) {
    const Handle<K3Texture> planks = MakeTexture2D("planks.d3dtx");
    const Handle<PropertySet> material = MakeMaterial(
        "toon.prop",
        [](K3MaterialData& data) {
            K3MaterialCompiledData& entry = data.mCompiledData[0];
            entry.mTextures.PushBack(MakeTexture("Ramp", 1, eMaterialTextureProperty_Toon));
            entry.mParameters.PushBack(MakeParameter("Cutoff", eMaterialParameter_Float, -1, 3, -1,
                                                     eMaterialProperty_ToonGradientCutoff));
            // The entry has to declare this optional property; without it the Toon Shades key gets
            // no callback and the shade count would not follow the key.
            entry.mOptionalPropertyTypes.Set(eMaterialIntProperty_ToonShades);
        },
        [&](PropertySet& set) {
            set.SetKeyValue(Symbol("Ramp"), planks);
            set.SetKeyValue(Symbol("Material - Toon Shades"), int32_t(2));
        });
    ASSERT_TRUE(SetUpInstance(material));
    mInstance.ApplyCurrentValues();
    EXPECT_EQ(mInstance.mTextures[1].mhAssigned, planks);
    EXPECT_EQ(mInstance.mTextures[1].mToonShades, 2);
    material.Get()->SetKeyValue(Symbol("Material - Toon Shades"), int32_t(3));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(mInstance.mTextures[1].mToonShades, 3);
    EXPECT_FLOAT_EQ(Block(1, 3), 1.0f / 3.0f + 1.0f / 256.0f);

    // The heap is declared before the context that works on it and so outlives it. The generated
    // ramp is looked up through a frame context, which is why this resolve passes one instead of
    // null.
    LinearHeap heap(65536);
    RenderFrameContext context(heap, 7);
    K3Texture* const ramp = mInstance.ResolveTexture(1, &context);
    EXPECT_EQ(ramp, GetToonTexture(context, 3));
    EXPECT_NE(ramp, planks.Get());
}

TEST_F(MaterialInstanceTest, OutlineAndToonKeysBindOnlyWhenTheEntryHasThem) {
    const Handle<PropertySet> without = MakeMaterial("flat.prop", {});
    ASSERT_TRUE(SetUpInstance(without));
    EXPECT_FALSE(without.Get()->HasKeyCallback(Symbol("Material - Outline Color"), nullptr));
    EXPECT_FALSE(without.Get()->HasKeyCallback(Symbol("Material - Toon Shades"), nullptr));
    // Blend Mode needs nothing from the entry; seeing it bound shows that the set-up did bind keys
    // and left out just the two above.
    EXPECT_TRUE(without.Get()->HasKeyCallback(Symbol("Material - Blend Mode"), nullptr));

    const Handle<PropertySet> with = MakeMaterial("outlined.prop", [](K3MaterialData& data) {
        data.mCompiledData[0].mParameters.PushBack(
            MakeParameter("Outline", eMaterialParameter_Color, -1, 0, -1, eMaterialProperty_OutlineColor));
    });
    // Pointing the instance at another material is enough for Setup to replace the old set-up,
    // although the quality is 0 both times.
    mInstance.mhMaterial = with;
    ASSERT_TRUE(mInstance.Setup({0, false}));
    // The new set-up has to be given its parameter storage before values are written, as the old
    // blocks went with the teardown.
    AssignBlocks();
    EXPECT_FALSE(without.Get()->HasKeyCallback(Symbol("Material - Blend Mode"), nullptr)) << "torn down";
    EXPECT_TRUE(with.Get()->HasKeyCallback(Symbol("Material - Outline Color"), nullptr));

    // The colour reaches the parameter at the next update; the owner's
    // override wins while enabled.
    with.Get()->SetKeyValue(Symbol("Material - Outline Color"), Color(1.0f, 0.0f, 0.0f, 1.0f));
    PropertySet::ProcessPendingCallbacks();
    mInstance.Update(nullptr, nullptr, {}, 0.0f);
    EXPECT_EQ(Block(1, 0), 1.0f);
    // The override is an argument of the update and needs no key change: blue replaces red, so
    // element 0 falls to 0 and element 2 rises to 1.
    mInstance.Update(nullptr, nullptr, {Color(0.0f, 0.0f, 1.0f, 1.0f), true}, 0.0f);
    EXPECT_EQ(Block(1, 0), 0.0f);
    EXPECT_EQ(Block(1, 2), 1.0f);
}

// Agent keys of the instance: a default resolution and the default clear
// colour make no render texture; a material override the owner refuses
// changes nothing.
TEST_F(MaterialInstanceTest, InstanceKeysOnTheAgentSet) {
    const Handle<PropertySet> material = MakeMaterial("hull.prop", {});
    const Handle<PropertySet> other = MakeMaterial("rusty.prop", {});
    const Handle<PropertySet> refused = MakeMaterial("gilded.prop", {});
    ASSERT_TRUE(SetUpInstance(material));
    // Two prefixes are in play: the material's name for the render keys and the shorter "hull" for
    // the override key.
    SetAgentKey("hull.prop - Render Resolution", EnumRenderTextureResolution(eRenderTextureResolution_Default));
    SetAgentKey("hull.prop - Render Clear Color", Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(mInstance.mpRenderTexture, nullptr);

    // The owner decides before anything is exchanged, so a refusal leaves both the material and
    // the dirty bits as they were.
    mOwner.mbAcceptOverrides = false;
    SetAgentKey("hull - Material Override", refused);
    EXPECT_EQ(mInstance.mhMaterial, material);
    EXPECT_EQ(mOwner.GetRenderDirty(), 0u);
    mOwner.mbAcceptOverrides = true;
    SetAgentKey("hull - Material Override", other);
    EXPECT_EQ(mInstance.mhMaterial, other);
    EXPECT_EQ(mOwner.GetRenderDirty(), 0x120u);
    // An empty override goes back to the mesh's own material.
    SetAgentKey("hull - Material Override", Handle<PropertySet>());
    EXPECT_EQ(mInstance.mhMaterial, material);
}

// The material data lists the instances set up on it, newest first, and
// passes its dirty bits to their owners; an instance torn down for its
// owner tells the owner first and leaves the list and the material's sets.
TEST_F(MaterialInstanceTest, MaterialListsItsInstancesUntilTeardown) {
    const Handle<PropertySet> material = MakeMaterial("shared.prop", {});
    ASSERT_TRUE(SetUpInstance(material));
    // This instance gets its own owner, because dirty bits collect in the owner and would
    // otherwise not show which instance passed them on. The owner is declared before the instance
    // and so outlives it.
    RecordingOwner otherOwner;
    K3MaterialInstance other;
    other.Init(&otherOwner, mhAgent, Symbol("mast"), material);
    ASSERT_TRUE(other.Setup({0, false}));
    K3MaterialData* const data = K3MaterialData::FindInSet(*material.Get());
    ASSERT_EQ(data->mInstances.GetHead(), &other);
    ASSERT_EQ(data->mInstances.GetTail(), &mInstance);

    data->NotifyInstances(RenderObjectInterface::eDirty_TextureBindings);
    EXPECT_EQ(mOwner.GetRenderDirty(), uint32_t(RenderObjectInterface::eDirty_TextureBindings));
    EXPECT_EQ(otherOwner.GetRenderDirty(), uint32_t(RenderObjectInterface::eDirty_TextureBindings));

    // Cleared so that the 0x120 below comes from the teardown alone, without the binding bit of
    // the notification.
    otherOwner.ClearAllRenderDirty();
    EXPECT_EQ(other.TeardownForOwner(), -1);
    EXPECT_EQ(otherOwner.mTeardowns, 1);
    EXPECT_EQ(otherOwner.GetRenderDirty(), 0x120u);
    EXPECT_EQ(data->mInstances.GetHead(), &mInstance);
    EXPECT_TRUE(other.mhActiveMaterial.IsEmpty());
    // With an empty key RemoveCallbacksOf looks at all keys of that instance and answers whether
    // it removed something, so false means the teardown left nothing behind.
    EXPECT_FALSE(material.Get()->RemoveCallbacksOf(&other, Symbol())) << "none of its callbacks is left";
    EXPECT_FALSE(Agent()->RemoveCallbacksOf(&other, Symbol()));
    EXPECT_TRUE(material.Get()->HasKeyCallback(Symbol("Material - Visible"), nullptr)) << "the other's stay";
    otherOwner.ClearAllRenderDirty();
    // Having left the list, the torn-down instance no longer passes bits on; a link kept in the
    // list would dangle once the instance is destroyed.
    data->NotifyInstances(RenderObjectInterface::eDirty_RenderState);
    EXPECT_EQ(otherOwner.GetRenderDirty(), 0u);
}

// Render textures come from the scene layer's service; this one keeps
// what it is told.
class RecordingRenderTextures final : public MaterialRenderTextureService {
public:
    RenderTexture* CreateRenderTexture(Scene* ownerScene) override {
        ++mCreated;
        // The pointer is only an identity: it is the address of a private char and must not be
        // read as a RenderTexture. It is the same on each call, so tests count mCreated instead of
        // comparing pointers.
        return reinterpret_cast<RenderTexture*>(&mStandIn);
    }
    void DestroyRenderTexture(RenderTexture*) override { ++mDestroyed; }
    void SetSceneName(RenderTexture*, Symbol name) override { mScene = name; }
    void SetCameraName(RenderTexture*, Symbol name) override { mCamera = name; }
    void SetResolution(RenderTexture*, int32_t resolution) override { mResolution = resolution; }
    void SetClearColor(RenderTexture*, const Color& color) override { mClear = color; }
    int32_t GetCurrentTarget(RenderTexture*) override { return -1; }

    int32_t mCreated = 0;
    int32_t mDestroyed = 0;
    Symbol mScene;
    Symbol mCamera;
    int32_t mResolution = 0;
    Color mClear;

private:
    char mStandIn = 0;
};

// The keys are named from the legacy render-texture property when the
// material has one; values that keep a fresh render texture's defaults make
// none, any other value makes one and is passed on.
TEST_F(MaterialInstanceTest, RenderTextureKeysMakeOneOnlyForNonDefaultValues) {
    RecordingRenderTextures textures;
    // The service object is declared before the scope that installs it, so it is still there when
    // that scope ends. The instance belongs to the fixture and outlives both, which is why the
    // test tears it down by hand while the service can still take the render texture back.
    const ScopedService<MaterialRenderTextureService> installed(textures);
    const Handle<PropertySet> material = MakeMaterial("monitor.prop", [](K3MaterialData& data) {
        data.mLegacyRenderTextureProperty = Symbol("Screen");
    });
    ASSERT_TRUE(SetUpInstance(material));
    SetAgentKey("Screen - Render Resolution", EnumRenderTextureResolution(eRenderTextureResolution_Default));
    SetAgentKey("Screen - Render Clear Color", Color(0.0f, 0.0f, 0.0f, 1.0f));
    SetAgentKey("Screen - Render Scene", Symbol());
    // Named after the material instead of the legacy property, this key is not listened to; its
    // non-empty scene would otherwise have made a render texture.
    SetAgentKey("monitor.prop - Render Scene", Symbol("adv_lighthouse.scene"));
    EXPECT_EQ(textures.mCreated, 0);
    EXPECT_EQ(mInstance.mpRenderTexture, nullptr);

    // The first value that differs from a default makes the render texture. The owner then has
    // something new to bind, hence its dirty bit.
    SetAgentKey("Screen - Render Camera", Symbol("cam_monitor"));
    EXPECT_EQ(textures.mCreated, 1);
    EXPECT_NE(mInstance.mpRenderTexture, nullptr);
    EXPECT_EQ(mOwner.GetRenderDirty(), uint32_t(RenderObjectInterface::eDirty_TextureBindings));
    EXPECT_EQ(textures.mCamera, Symbol("cam_monitor"));
    SetAgentKey("Screen - Render Resolution", EnumRenderTextureResolution(eRenderTextureResolution_Small));
    SetAgentKey("Screen - Render Clear Color", Color(0.0f, 0.0f, 1.0f, 1.0f));
    SetAgentKey("Screen - Render Scene", Symbol("adv_lighthouse.scene"));
    EXPECT_EQ(textures.mCreated, 1);
    EXPECT_EQ(textures.mResolution, eRenderTextureResolution_Small);
    EXPECT_EQ(textures.mClear, Color(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(textures.mScene, Symbol("adv_lighthouse.scene"));

    mInstance.Teardown();
    EXPECT_EQ(textures.mDestroyed, 1);
    EXPECT_EQ(mInstance.mpRenderTexture, nullptr);
}

// Material data that goes while an instance is set up on it (its key
// removed) lets the instance go first: the instance drops its callbacks on
// the nested materials, forgets the data and asks its owner to set it up
// again; updates and the teardown then touch nothing of the data.
TEST_F(MaterialInstanceTest, DataThatGoesLetsItsInstancesGoFirst) {
    const Handle<PropertySet> trim = MakeMaterial("trim.prop", {});
    const Handle<PropertySet> material = MakeMaterial("going.prop", [&](K3MaterialData& data) {
        K3MaterialCompiledData& entry = data.mCompiledData[0];
        // Trim is index 0 of the nested list and the parameter below names that index, so its key
        // is listened to on trim's set.
        entry.mNestedMaterials.PushBack({trim});
        K3MaterialParameter gloss = MakeParameter("TrimGloss", eMaterialParameter_Float, -1, 2, -1);
        gloss.mNestedMaterialIndex = 0;
        entry.mParameters.PushBack(gloss);
    });
    ASSERT_TRUE(SetUpInstance(material));
    ASSERT_TRUE(trim.Get()->HasKeyCallback(Symbol("TrimGloss"), nullptr));
    mOwner.ClearAllRenderDirty();

    // Removing the key destroys the data while the instance still points at it. The instance has
    // to let go before that, since the data's entry is what lists the nested materials that carry
    // its callbacks.
    ASSERT_TRUE(material.Get()->RemoveKey(Symbol(K3MaterialData::kPropertyKey)));
    EXPECT_EQ(mInstance.mpMaterialData, nullptr);
    EXPECT_EQ(mOwner.GetRenderDirty(), 0x120u);
    EXPECT_FALSE(trim.Get()->HasKeyCallback(Symbol("TrimGloss"), nullptr));
    // With the rebuild flags raised and the outline override enabled, the update is asked for its
    // full work while the data pointer is null; the teardown after it has to cope with the same
    // state.
    mInstance.MarkRebuildAll();
    mInstance.Update(nullptr, nullptr, {Color(), true}, 1.0f);
    EXPECT_EQ(mInstance.Teardown(), -1);
    EXPECT_FALSE(material.Get()->RemoveCallbacksOf(&mInstance, Symbol()));
    EXPECT_TRUE(GuardsIntact());
}

// Rows: material default, request, owner alpha, supported material blend
// modes, expected mode and owner dirty bits.
TEST_F(MaterialInstanceTest, BlendModeFollowsRequestDefaultAndOwnerAlpha) {
    // The mask has one bit per blend mode: 0x5 is bits 0 and 2, and bit 2, which 0x1 lacks, is
    // Alpha's. In the two rows that end in Alpha the owner gets 0x20 besides the 0x10 of a changed
    // mode.
    const struct {
        const char* mName;
        int32_t mMaterialMode;
        int32_t mRequest;
        bool mbOwnerAlpha;
        uint32_t mSupported;
        int32_t mExpected;
        uint32_t mDirty;
    } cases[] = {
        {"request -1 takes the material's", eBlendMode_Add, eBlendMode_Default, false, 0x1, eBlendMode_Add, 0x10},
        {"an explicit request wins", eBlendMode_Add, eBlendMode_Alpha, false, 0x5, eBlendMode_Alpha, 0x30},
        {"owner alpha, variant supported", eBlendMode_Normal, eBlendMode_Default, true, 0x5, eBlendMode_Alpha, 0x30},
        {"owner alpha, variant not supported", eBlendMode_Normal, eBlendMode_Default, true, 0x1, eBlendMode_Normal,
         0x10},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mName);
        // The row's index gives blend0.prop to blend3.prop, so no row meets the material of an
        // earlier one.
        const std::string name = std::string("blend") + std::to_string(&row - cases) + ".prop";
        const Handle<PropertySet> material = MakeMaterial(
            name, [&](K3MaterialData& data) { data.mCompiledData[0].mMaterialBlendModes.mWords[0] = row.mSupported; },
            [&](PropertySet& set) {
                set.SetKeyValue(Symbol("Material - Blend Mode"), BlendMode(row.mMaterialMode));
            });
        mInstance.mhMaterial = material;
        ASSERT_TRUE(SetUpInstance(material, row.mbOwnerAlpha));
        mInstance.OnBlendMode(BlendMode(row.mRequest));
        // The decision is forced and starts from Normal with no owner bits, so what is checked
        // afterwards comes from this update and not from the set-up or the row before.
        mInstance.mFlags |= Flag::eFlag_BlendModeDirty;
        mInstance.mBlendMode = eBlendMode_Normal;
        mOwner.ClearAllRenderDirty();
        mInstance.Update(nullptr, nullptr, {}, 0.0f);
        EXPECT_EQ(mInstance.mBlendMode, row.mExpected);
        // Where the answer is Normal the mode does not change, and an unchanged mode leaves the
        // owner alone.
        EXPECT_EQ(mOwner.GetRenderDirty(), row.mExpected == eBlendMode_Normal ? 0u : row.mDirty);
        EXPECT_FALSE(mInstance.mFlags & Flag::eFlag_BlendModeDirty);
    }
}

// Blocks 0 and 1 are staged for upload at their offsets in the owner's
// buffer; block 2 stays on the CPU; the update leaves nothing to redo.
TEST_F(MaterialInstanceTest, UpdateStagesBlocksAndBindsTextures) {
    const Handle<K3Texture> planks = MakeTexture2D("planks.d3dtx");
    const Handle<PropertySet> material = MakeMaterial(
        "drawn.prop",
        [](K3MaterialData& data) {
            K3MaterialCompiledData& entry = data.mCompiledData[0];
            entry.mTextures.PushBack(MakeTexture("Deck", 2));
            entry.mParameters.PushBack(MakeParameter("Tint", eMaterialParameter_Float2, 2, 0, -1));
        },
        [&](PropertySet& set) {
            set.SetKeyValue(Symbol("Deck"), planks);
            set.SetKeyValue(Symbol("Tint"), Vector2(0.75f, 0.5f));
        });
    ASSERT_TRUE(SetUpInstance(material));
    mInstance.ApplyCurrentValues();
    mInstance.MarkRebuildAll();

    K3EffectParameterBuffer buffer;
    buffer.SetSize(3 * kBlockFloats, 1);
    LinearHeap heap(65536);
    RenderFrameContext context(heap, 9);
    EffectParameterSet samplers;
    // Slot 2 is bound through parameter 47 + 2. The binding group is made from this set, so the
    // parameter has to be in it before CreateFromSet for FindBinding to find it later.
    samplers.Add(47 + 2);
    ASSERT_TRUE(mInstance.mTextureBindings.CreateFromSet(heap, samplers));
    mInstance.Update(&context, &buffer, {}, 0.0f);

    EXPECT_EQ(mInstance.mFlags & Flag::eFlag_RebuildAll, 0u);
    EXPECT_EQ(context.GetQueuedBytes(eGFXKind_EffectParameter), 2 * kBlockFloats * sizeof(float));
    const int32_t binding = mInstance.mTextureBindings.FindBinding(47 + 2);
    ASSERT_GE(binding, 0);
    EXPECT_EQ(mInstance.mTextureBindings.GetBinding(binding).mKind, eEffectBinding_Object);
    // This bit is not among those of eFlag_RebuildAll: it stays raised after the update, to say
    // that the group holds textures to be marked as used.
    EXPECT_TRUE(mInstance.mFlags & Flag::eFlag_BindingsToStamp);
    // Torn down, the group still names the released texture: nothing stamps it.
    mInstance.Teardown();
    EXPECT_FALSE(mInstance.mFlags & Flag::eFlag_BindingsToStamp);
}

// The deck material as our script writes it (make_boat_deck.py): the colour
// key reaches the pixel block, the texture key the slot's binding, and the
// pre-shader program fades the colour with the update's time; the expected
// colours come from the script's float32 reference.
TEST_F(MaterialInstanceTest, ScriptWrittenDeckMaterialDrawsItsColourTextureAndFade) {
    const std::filesystem::path fixtures(ENGINE_MATERIAL_FIXTURES);
    ASSERT_TRUE(std::filesystem::exists(fixtures / "boat_deck.prop"));
    std::ifstream prop(fixtures / "boat_deck.prop", std::ios::binary);
    // The material is copied into the test's own folder, so that the handle made from its name
    // below can load it.
    ASSERT_TRUE(SceneTest::WriteFileBytes(
        Folder() + "boat_deck.prop",
        SceneTest::Bytes{std::istreambuf_iterator<char>(prop), std::istreambuf_iterator<char>()}));
    std::ifstream faded(fixtures / "boat_deck_faded.bin", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(faded), std::istreambuf_iterator<char>()};
    uint32_t rowCount = 0;
    // The reference is a 32-bit row count followed by rows of five floats: the time and the four
    // faded channels. Both size checks come before the copies that depend on them; three rows need
    // exactly 4 + 3 * 20 = 64 bytes.
    ASSERT_GE(bytes.size(), sizeof(rowCount));
    std::memcpy(&rowCount, bytes.data(), sizeof(rowCount));
    ASSERT_EQ(bytes.size(), sizeof(rowCount) + rowCount * 5 * sizeof(float));

    // Bound textures are marked used through the texture layer's services.
    struct TextureServices {
        // As a local object this takes the services away again even when a failed assertion leaves
        // the test early.
        TextureServices() { InstallTextureServices(); }
        ~TextureServices() { RemoveTextureServices(); }
    } services;
    const Handle<K3Texture> deckTexture = MakeTexture2D("boat_deck.d3dtx");
    const Handle<PropertySet> material(Symbol("boat_deck.prop"));
    // The capture starts before Get loads the material, so a failure can print what the loading
    // reported.
    ConsoleCapture console;
    ASSERT_NE(material.Get(), nullptr) << console.Text();
    K3MaterialData* const data = K3MaterialData::FindInSet(*material.Get());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->mhRuntimeProperties.Get(), nullptr);
    EXPECT_EQ(data->GetRuntimeName(Symbol("Material - Visible"), true), Symbol("Deck Visible"));

    ASSERT_TRUE(SetUpInstance(material));
    mInstance.ApplyCurrentValues();
    // Visibility is heard on the agent under its runtime name. It has to be on for the textures to
    // be stamped, which the last check relies on.
    SetAgentKey("Deck Visible", true);
    mInstance.MarkRebuildAll();
    LinearHeap heap(65536);
    EffectParameterSet samplers;
    samplers.Add(47);
    ASSERT_TRUE(mInstance.mTextureBindings.CreateFromSet(heap, samplers));
    K3EffectParameterBuffer buffer;
    buffer.SetSize(3 * kBlockFloats, 1);

    for (uint32_t row = 0; row < rowCount; ++row) {
        float expected[5];
        std::memcpy(expected, bytes.data() + sizeof(rowCount) + row * sizeof(expected), sizeof(expected));
        SCOPED_TRACE(expected[0]);
        // A new context per row starts its queued bytes at zero and gives the draw its own frame
        // number, 10 for the first row.
        RenderFrameContext context(heap, int32_t(10 + row));
        // The time is an argument of Update and not a parameter write, so nothing else marks the
        // programs as stale; without this call later rows could keep the colour of the first.
        mInstance.MarkPreShadersDirty();
        mInstance.Update(&context, &buffer, {}, expected[0]);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(Block(1, i), std::vector<float>({0.5f, 0.25f, 1.0f, 1.0f})[size_t(i)]);
            // Elements 0 to 3 hold the key's colour and stay the same in each row, 4 to 7 hold the
            // program's result. The comparison is exact, without a tolerance, because the
            // reference has the same float precision.
            EXPECT_EQ(Block(1, 4 + i), expected[1 + i]) << i;
        }
        EXPECT_EQ(context.GetQueuedBytes(eGFXKind_EffectParameter), 8 * sizeof(float));
        EXPECT_EQ(mInstance.mFlags & Flag::eFlag_RebuildAll, 0u);
    }
    const int32_t binding = mInstance.mTextureBindings.FindBinding(47);
    ASSERT_GE(binding, 0);
    EXPECT_EQ(mInstance.mTextureBindings.GetBinding(binding).mKind, eEffectBinding_Object);
    // With three rows the frames would be 10, 11 and 12, so the stamp has to be that of the last
    // draw, 10 + 3 - 1 = 12.
    EXPECT_EQ(deckTexture.Get()->GetLastUsedFrame(), 10u + rowCount - 1) << "stamped while visible";
    EXPECT_TRUE(GuardsIntact());
}

} // namespace
