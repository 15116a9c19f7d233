// Legacy texture animation of a mesh render object: values of the legacy
// texture kinds gathered per texture into mixers, and the keys the mix
// writes into the agent's runtime set ("sail - Scale U", "sail - Texture",
// "sail - Visible"). A value finds its texture, and the keys' prefix, in
// the compiled data of the mesh's materials.

#include "MeshObjectFixture.h"
#include "MeshTestContent.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Legacy = RenderObject_Mesh::LegacyTextureAnimatedValues;

// The tests feed constant animation values to a mesh with two materials, run the mix, and read the
// result from the agent's runtime property set. Each test makes a controller whose contribution is
// the weight, passes it with a value to the mesh, applies or prepares the mix, then checks the
// keys or the mesh's per-texture records. The fixture owns the values and holds a reference to
// each controller, while the mesh gets raw value pointers, so teardown drops the mesh first.
class MeshLegacyAnimation : public MeshObjectFixture {
protected:
    // The property files exist before the mesh that refers to them, and the mesh key is set before
    // attaching, so the object finds its materials when it binds.
    void SetUp() override {
        MeshObjectFixture::SetUp();
        InstallValueMetaOperations();
        InstallAnimationMixerOperations();
        MakePropFile("canvas.prop", [](PropertySet& set) { MeshTest::FillMaterial(set, "canvas", {{"sail", "sail"}}); });
        // Key prefix and texture name differ here, which lets a test tell them apart: a value is
        // matched by "hull.d3dtx" but its keys start with "Hull".
        MakePropFile("planks.prop",
                     [](PropertySet& set) { MeshTest::FillMaterial(set, "planks", {{"Hull", "hull.d3dtx"}}); });
        mhBoat = MeshTest::HoldMesh("boat.d3dmesh", [](K3MeshData& data) {
            data.mMaterials.PushBack(MeshTest::MaterialReference("canvas.prop", "canvas"));
            data.mMaterials.PushBack(MeshTest::MaterialReference("planks.prop", "planks"));
        });
        SetKey("D3D Mesh", mhBoat);
        Attach();
    }
    // The order matters: the mesh goes before the values and controllers it was given. Clearing
    // the list releases the fixture's references, and only then can the final sweep find those
    // controllers unreferenced.
    void TearDown() override {
        mpMesh.reset();
        mhBoat.Clear();
        mValues.clear();
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
        MeshObjectFixture::TearDown();
    }

    // The extra reference in the list keeps a controller alive even when a test passes the result
    // straight to Add and holds no pointer itself.
    Ptr<PlaybackController> MakeController(float contribution) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetContribution(contribution);
        controller->Play();
        mControllers.push_back(controller);
        return controller;
    }

    // A constant value named after a texture, of a legacy kind.
    template <class T>
    AnimationValueInterfaceBase* MakeValue(const char* texture, uint32_t kind, const T& value) {
        // Each value is its own heap object, so the raw pointer handed out stays good when the
        // vector grows and moves its elements.
        mValues.push_back(std::make_unique<SingleValue<T>>(Symbol(texture), value));
        mValues.back()->SetKind(kind);
        return mValues.back().get();
    }

    // T is deduced from the argument, so text has to be passed as a String; a bare literal would
    // deduce a character array.
    template <class T>
    bool Add(const Ptr<PlaybackController>& controller, const char* texture, uint32_t kind, const T& value) {
        return mpMesh->AddLegacyTextureAnimatedValue(controller, MakeValue(texture, kind, value));
    }

    // Callers preset the output to something other than the expected value, so a read that fills
    // nothing cannot pass by chance.
    template <class T>
    bool ReadKey(const char* key, T& out) const {
        return RuntimeProps()->GetKeyValue<T>(Symbol(key), out);
    }

    Handle<D3DMesh> mhBoat;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
    std::vector<Ptr<PlaybackController>> mControllers;
};

// Kinds 17 to 31 have slots; 16 and 32 check both edges of that range. Kinds 22 and 23 lead to the
// texture and visibility slots instead of a float channel.
TEST(MeshLegacyRecords, KindsPickTheirSlots) {
    const struct {
        uint32_t kind;
        int32_t slot;
    } cases[] = {
        {16, Legacy::kSlotNone},           {17, Legacy::eChannel_MoveU},         {18, Legacy::eChannel_MoveV},
        {19, Legacy::eChannel_ScaleU},     {20, Legacy::eChannel_ScaleV},        {21, Legacy::eChannel_Rotate},
        {22, Legacy::kSlotTexture},        {23, Legacy::kSlotVisible},           {24, Legacy::eChannel_ShearU},
        {25, Legacy::eChannel_ShearV},     {26, Legacy::eChannel_ShearOriginU},  {27, Legacy::eChannel_ShearOriginV},
        {28, Legacy::eChannel_RotateOriginU}, {29, Legacy::eChannel_RotateOriginV},
        {30, Legacy::eChannel_ScaleOriginU}, {31, Legacy::eChannel_ScaleOriginV}, {32, Legacy::kSlotNone},
        {0, Legacy::kSlotNone},            {5, Legacy::kSlotNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Legacy::GetSlotForKind(c.kind), c.slot) << "kind " << c.kind;

    const Legacy fresh;
    for (int32_t channel = 0; channel < Legacy::kChannelCount; ++channel) {
        // Scale is neutral at 1 and the other channels at 0, so a new record leaves the texture's
        // placement unchanged until a weighted value moves it.
        const bool bScale = channel == Legacy::eChannel_ScaleU || channel == Legacy::eChannel_ScaleV;
        EXPECT_EQ(fresh.mChannelValues[channel], bScale ? 1.0f : 0.0f) << Legacy::GetChannelName(channel);
    }
    EXPECT_TRUE(fresh.mVisible);
    EXPECT_STREQ(fresh.GetTextureName(String("fallback")).c_str(), "fallback");
}

TEST_F(MeshLegacyAnimation, RefusesWhatNoMaterialTextureTakes) {
    const Ptr<PlaybackController> controller = MakeController(1.0f);
    EXPECT_FALSE(Add(controller, "rope", 19, 2.0f));
    // An unmatched name must not leave an empty record behind.
    EXPECT_EQ(mpMesh->GetLegacyTextureAnimatedValues().GetSize(), 0);
    EXPECT_FALSE(Add(controller, "", 19, 2.0f));
    EXPECT_FALSE(mpMesh->AddLegacyTextureAnimatedValue(Ptr<PlaybackController>(), MakeValue("sail", 19, 2.0f)));
    // A kind without a slot finds the record and leaves its mixers alone.
    EXPECT_FALSE(Add(controller, "sail", 16, 2.0f));
    EXPECT_FALSE(mpMesh->AddOtherAnimatedValue(controller, MakeValue("sail", 70, 2.0f)));
}

// Two values of one kind and texture share the mixer (at one priority they
// average); the record keeps the material texture's key prefix.
TEST_F(MeshLegacyAnimation, ValuesOfOneTextureShareItsMixers) {
    EXPECT_TRUE(Add(MakeController(1.0f), "hull.d3dtx", 19, 3.0f));
    EXPECT_TRUE(Add(MakeController(1.0f), "hull.d3dtx", 19, 5.0f));
    EXPECT_TRUE(Add(MakeController(1.0f), "hull.d3dtx", 20, 3.0f));
    const DCArray<Legacy>& records = mpMesh->GetLegacyTextureAnimatedValues();
    ASSERT_EQ(records.GetSize(), 1);
    EXPECT_EQ(records[0].mKeyPrefix, Symbol("Hull"));
    // Asserted rather than expected, because the next line dereferences this mixer.
    ASSERT_TRUE(records[0].mChannelMixers[Legacy::eChannel_ScaleU]);
    EXPECT_EQ(records[0].mChannelMixers[Legacy::eChannel_ScaleU]->GetValueCount(), 2u);
    EXPECT_EQ(records[0].mChannelMixers[Legacy::eChannel_ScaleV]->GetValueCount(), 1u);
    // Mixers are made per slot on demand, so slots that took no value stay null.
    EXPECT_FALSE(records[0].mChannelMixers[Legacy::eChannel_MoveU]);
    EXPECT_FALSE(records[0].mTextureMixer);

    mpMesh->ApplyLegacyTextureAnimation();
    float scale = 0.0f;
    EXPECT_TRUE(ReadKey("Hull - Scale U", scale));
    // Both values have full weight, so the mix is (3 + 5) / 2 = 4.
    EXPECT_EQ(scale, 4.0f);
}

// Each frame sets the controller's contribution, applies, and reads the key:
// the channel moves toward the value by its weight and keeps it at weight 0.
TEST_F(MeshLegacyAnimation, AChannelKeepsItsValueWithoutAWeight) {
    const Ptr<PlaybackController> controller = MakeController(0.0f);
    ASSERT_TRUE(Add(controller, "sail", 19, 3.0f));
    const struct {
        float contribution;
        float expected;
    } frames[] = {{0.0f, 1.0f}, {0.5f, 2.0f}, {0.0f, 2.0f}, {1.0f, 3.0f}, {0.0f, 3.0f}};
    // Blending starts from the stored value: 1 at weight 0 stays 1, weight 0.5 gives 1 + (3 - 1) *
    // 0.5 = 2, weight 0 keeps 2, weight 1 reaches 3, and weight 0 keeps 3.
    for (const auto& frame : frames) {
        controller->SetContribution(frame.contribution);
        mpMesh->ApplyLegacyTextureAnimation();
        float value = -1.0f;
        ASSERT_TRUE(ReadKey("sail - Scale U", value));
        EXPECT_FLOAT_EQ(value, frame.expected) << "contribution " << frame.contribution;
    }
    // Only channels with a mixer write a key.
    float other = 0.0f;
    EXPECT_FALSE(ReadKey("sail - Scale V", other));
}

// A flag cannot be blended, so it switches at a threshold: 0.4 leaves the initial true, 0.5 takes
// the value's false, and weight 0 afterwards keeps false rather than returning to true.
TEST_F(MeshLegacyAnimation, VisibilityAppliesFromHalfWeight) {
    const Ptr<PlaybackController> controller = MakeController(0.0f);
    ASSERT_TRUE(Add(controller, "sail", 23, false));
    const struct {
        float contribution;
        bool bExpected;
    } frames[] = {{0.0f, true}, {0.4f, true}, {0.5f, false}, {0.0f, false}};
    for (const auto& frame : frames) {
        controller->SetContribution(frame.contribution);
        mpMesh->ApplyLegacyTextureAnimation();
        bool bVisible = !frame.bExpected;
        ASSERT_TRUE(ReadKey("sail - Visible", bVisible));
        EXPECT_EQ(bVisible, frame.bExpected) << "contribution " << frame.contribution;
    }
}

TEST_F(MeshLegacyAnimation, TextureKeyOnlyForANameContributingHalf) {
    const struct {
        const char* name;
        const char* text;
        float contribution;
        bool bKey;
    } cases[] = {
        {"named", "canvas.d3dtx", 1.0f, true},
        {"half", "canvas.d3dtx", 0.5f, true},
        {"below half", "canvas.d3dtx", 0.49f, false},
        {"empty name", "", 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The runtime set outlives each case, so a key left by an earlier one would make the cases
        // that expect no key fail.
        RuntimeProps()->RemoveKey(Symbol("sail - Texture"));
        // Attaching again keeps the earlier cases' values out of this mix; their controllers are
        // still held by the fixture at their old contributions.
        Attach();
        ASSERT_TRUE(Add(MakeController(c.contribution), "sail", 22, String(c.text)));
        mpMesh->ApplyLegacyTextureAnimation();
        Handle<K3Texture> texture;
        EXPECT_EQ(ReadKey("sail - Texture", texture), c.bKey);
        if (c.bKey)
            EXPECT_EQ(texture.GetObjectName(), Symbol(c.text));
    }
}

TEST_F(MeshLegacyAnimation, PreparingDropsKilledControllersAndNothingWithoutARuntimeSet) {
    const Ptr<PlaybackController> kept = MakeController(1.0f);
    const Ptr<PlaybackController> killed = MakeController(1.0f);
    ASSERT_TRUE(Add(kept, "sail", 17, 0.25f));
    ASSERT_TRUE(Add(killed, "sail", 17, 0.75f));
    // Both values share the MoveU mixer, so after preparing, its count falls from 2 to 1.
    killed->Kill();
    mpMesh->PrepareAnimatedValues(nullptr);
    const Legacy& record = mpMesh->GetLegacyTextureAnimatedValues()[0];
    EXPECT_EQ(record.mChannelMixers[Legacy::eChannel_MoveU]->GetValueCount(), 1u);

    // Cleared before attaching, so the new binding has no runtime set to write to.
    mhRuntimeProps.Clear();
    Attach();
    ASSERT_TRUE(Add(kept, "sail", 17, 0.25f));
    mpMesh->ApplyLegacyTextureAnimation();
    // The record is fetched again because attaching may replace the array behind the earlier
    // reference. At full weight the channel would have reached 0.25; staying at 0 shows that the
    // mix was skipped entirely, not just the key.
    EXPECT_EQ(mpMesh->GetLegacyTextureAnimatedValues()[0].mChannelValues[Legacy::eChannel_MoveU], 0.0f);
}

} // namespace
