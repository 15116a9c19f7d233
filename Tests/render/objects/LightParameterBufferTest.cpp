// The lights block built from what a light-group instance gathered. The
// object sits at the origin with a zero-radius sphere; lights follow nodes
// placed around it. Expected values are worked by hand from the lights'
// keys.

#include "GameEngine/render/objects/LightParameterBuffer.h"

#include "LightTestScene.h"

#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <string>

namespace {

constexpr int32_t kLightsBufferId = 5;

class LightParameterBufferTest : public LightTestFixture {
protected:
    LightInstance& MakePoint(const char* name, const Vector3& position, LightType type = eLightType_Point) {
        LightInstance& light = MakeLight(name);
        light.SetLightType(type);
        light.SetMaxDistance(10.0f);
        light.SetNode(MakeNode(position));
        return light;
    }
    // A light whose importance is exactly proportional to `importance`: black
    // (luminance 0) with a colour correction of 1, so its colour is (0, 0, 0, 1).
    LightInstance& MakeRanked(const char* name, const Vector3& position, float importance) {
        LightInstance& light = MakePoint(name, position);
        light.SetColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
        light.SetColorCorrection(1.0f);
        light.SetSpecularIntensity(2.0f * importance - 1.0f);
        return light;
    }
    // Gathers the default group for the object at the origin and fills.
    const float* Fill(const K3LightInputs& inputs = K3LightInputs()) {
        if (!mpInstance)
            mpInstance = &MakeInstance();
        mpInstance->Gather(Transform(), 1.0f);
        FillLightParameterBuffer(mBlock, mFlags, *mpInstance, inputs);
        return mBlock;
    }
    // Drops every instance, light and group, for the next row.
    void Restart() {
        mInstances.clear();
        mLights.clear();
        mScene.mGroups.clear();
        mpInstance = nullptr;
    }
    // The slot that holds `light`, or -1.
    int32_t SlotOf(const LightInstance& light) const {
        for (int32_t slot = 0; slot < LightGroupInstance::kKeyLightCount; ++slot)
            if (mpInstance->GetKeyLight(slot).mpLight == &light)
                return slot;
        return -1;
    }

    LightGroupInstance* mpInstance = nullptr;
    float mBlock[kLightBlockFloats];
    uint32_t mFlags = 0;
};

TEST(LightParameterBufferLayout, OffsetsAreTheEffectTables) {
    struct MemberCase {
        const char* mpName;
        uint32_t mOffset;
    };
    const MemberCase cases[] = {
        {"sLightMinDistance", eLightParam_MinDistance},
        {"sLightInvDeltaDistance", eLightParam_InvDeltaDistance},
        {"sLightPositionX", eLightParam_PositionX},
        {"sLightPositionY", eLightParam_PositionY},
        {"sLightPositionZ", eLightParam_PositionZ},
        {"sSHParam0", eLightParam_SH0},
        {"sSHParam123", eLightParam_SH0 + 4},
        {"sSHParam45678", eLightParam_SH0 + 16},
        {"sSHMin", eLightParam_SHMin},
        {"sLightPrimaryShadowDirection", eLightParam_PrimaryShadowDirection},
        {"sLightWrapAroundA", eLightParam_WrapAroundA},
        {"sLightWrapAroundB", eLightParam_WrapAroundB},
        {"sLightToonOpacity", eLightParam_ToonOpacity},
        {"sLightAmbientOcclusion", eLightParam_AmbientOcclusion},
        {"sLightColorCorrection", eLightParam_ColorCorrection},
        {"sLight0Color", eLightParam_Light0Color},
        {"sLight0SpecularColor", eLightParam_Light0SpecularColor},
        {"sLightPrimaryRimDirection", eLightParam_PrimaryRimDirection},
        {"sLightPrimaryRimWrapAround", eLightParam_PrimaryRimWrapAround},
        {"sLightPrimaryRimColor", eLightParam_PrimaryRimColor},
        {"sLightPrimaryRimOcclusion", eLightParam_PrimaryRimOcclusion},
        {"sLightColorR", eLightParam_ColorR},
        {"sLightColorG", eLightParam_ColorG},
        {"sLightColorB", eLightParam_ColorB},
        {"sLightSpecularColorR", eLightParam_SpecularColorR},
        {"sLightSpecularColorG", eLightParam_SpecularColorG},
        {"sLightSpecularColorB", eLightParam_SpecularColorB},
        {"sLightRimColorR", eLightParam_RimColorR},
        {"sLightRimColorG", eLightParam_RimColorG},
        {"sLightRimColorB", eLightParam_RimColorB},
        {"sLightRimWrapAround", eLightParam_RimWrapAround},
        {"sLightRimOcclusion", eLightParam_RimOcclusion},
        {"sLightReflectionSHParams", eLightParam_ReflectionSHParams},
        {"sLightReflectionColor", eLightParam_ReflectionColor},
        {"sLightReflectionMipCount", eLightParam_ReflectionMipCount},
        {"sLightmapSpecularPosition", eLightParam_LightmapSpecularPosition},
        {"sLightmapSpecularIntensity", eLightParam_LightmapSpecularIntensity},
    };
    for (const MemberCase& c : cases) {
        const int32_t index = FindEffectBufferMember(c.mpName);
        ASSERT_GE(index, 0) << c.mpName;
        EXPECT_EQ(c.mOffset, GetEffectBufferMember(index).mOffset) << c.mpName;
        EXPECT_EQ(kLightsBufferId, GetEffectBufferMember(index).mBufferId) << c.mpName;
    }
    EXPECT_EQ(kLightBlockFloats, GetEffectParameterInfo(kLightsBufferId).mSizeInFloats);
}

// Zeros but for the emission in the first coefficient, the minimum of 0
// and the emission, and one reflection mip; the feature word is untouched.
TEST_F(LightParameterBufferTest, NoLightsLeaveOnlyTheEmission) {
    mFlags = 0x40;
    K3LightInputs inputs;
    inputs.mEmissionColor = Color(0.25f, -0.5f, 0.75f, 1.0f);
    const float* block = Fill(inputs);
    for (uint32_t i = 0; i < kLightBlockFloats; ++i) {
        float expected = 0.0f;
        if (i >= eLightParam_SH0 && i < eLightParam_SH0 + 4)
            expected = (&inputs.mEmissionColor.r)[i - eLightParam_SH0];
        else if (i == eLightParam_SHMin + 1)
            expected = -0.5f;
        else if (i == eLightParam_ReflectionMipCount)
            expected = 1.0f;
        EXPECT_EQ(expected, block[i]) << i;
    }
    EXPECT_EQ(0x40u, mFlags);
}

// One light at weight 1: every per-slot value in component w, the colours
// in the slot-0 members, the rim as primary rim, nothing in the harmonics.
TEST_F(LightParameterBufferTest, OnePrimaryFillsComponentW) {
    LightInstance& light = MakePoint("lamp", Vector3(0.0f, 0.0f, 2.0f));
    light.SetColor(Color(1.0f, 0.0f, 1.0f, 1.0f));
    light.SetIntensity(2.0f);
    light.SetColorCorrection(0.5f);
    light.SetDiffuseIntensity(0.5f);
    light.SetSpecularIntensity(3.0f);
    light.SetMinDistance(2.0f);
    light.SetWrapAround(1.0f);
    light.SetToonOpacity(0.75f);
    light.SetAmbientOcclusion(0.25f);
    light.SetRimIntensity(0.5f);
    light.SetRimWrapAround(0.25f);
    light.SetRimOcclusion(1.5f);
    const float* block = Fill();
    ASSERT_EQ(0, SlotOf(light));
    ASSERT_EQ(1.0f, mpInstance->GetKeyLight(0).mWeight);

    // Effective colour (2, 0, 2, 0.5).
    struct SlotCase {
        uint32_t mOffset;
        float mValue;
    };
    const SlotCase slots[] = {
        {eLightParam_MinDistance, 1.25f},      {eLightParam_InvDeltaDistance, -0.125f},
        {eLightParam_PositionX, 0.0f},         {eLightParam_PositionZ, 2.0f},
        {eLightParam_WrapAroundA, 0.5f},       {eLightParam_WrapAroundB, 0.5f},
        {eLightParam_ToonOpacity, 0.75f},      {eLightParam_AmbientOcclusion, 0.25f},
        {eLightParam_ColorCorrection, 0.25f},  {eLightParam_ColorR, 1.0f},
        {eLightParam_ColorG, 0.0f},            {eLightParam_ColorB, 1.0f},
        {eLightParam_SpecularColorR, 6.0f},    {eLightParam_SpecularColorB, 6.0f},
        {eLightParam_RimColorR, 1.0f},         {eLightParam_RimColorB, 1.0f},
        {eLightParam_RimWrapAround, 1.25f},    {eLightParam_RimOcclusion, 2.0f},
    };
    for (const SlotCase& c : slots) {
        EXPECT_FLOAT_EQ(c.mValue, block[c.mOffset + 3]) << c.mOffset;
        for (int32_t other = 0; other < 3; ++other)
            EXPECT_EQ(0.0f, block[c.mOffset + other]) << c.mOffset << " component " << other;
    }
    const float whole[][2] = {
        {eLightParam_Light0Color + 0, 1.0f},         {eLightParam_Light0Color + 2, 1.0f},
        {eLightParam_Light0Color + 3, 0.25f},        {eLightParam_Light0SpecularColor + 0, 6.0f},
        {eLightParam_Light0SpecularColor + 3, 1.5f}, {eLightParam_PrimaryRimDirection + 2, 1.0f},
        {eLightParam_PrimaryRimWrapAround, 1.25f},   {eLightParam_PrimaryRimColor + 0, 1.0f},
        {eLightParam_PrimaryRimColor + 2, 1.0f},     {eLightParam_PrimaryRimOcclusion, 2.0f},
    };
    for (const auto& c : whole)
        EXPECT_FLOAT_EQ(c[1], block[uint32_t(c[0])]) << c[0];
    for (uint32_t i = eLightParam_SH0; i < eLightParam_SHMin + 4; ++i)
        EXPECT_EQ(0.0f, block[i]) << i;
    EXPECT_EQ(uint32_t(eLightFeature_Diffuse | eLightFeature_Specular | eLightFeature_Rim), mFlags);
}

// Bias + slope x distance: 1 at the min distance, 0 at the max; a reach all
// inside the min distance is a steep 256; no reach, no terms.
TEST_F(LightParameterBufferTest, AttenuationTerms) {
    struct RangeCase {
        float mMin, mMax;
        float mBias, mSlope;
    };
    const RangeCase cases[] = {
        {2.0f, 10.0f, 1.25f, -0.125f},
        {10.0f, 10.0f, 256.0f, -25.6f},
        {12.0f, 10.0f, 256.0f, -25.6f},
        {9.995f, 10.0f, 256.0f, -25.6f},
        {0.0f, 0.01f, 0.0f, 0.0f},
        {0.0f, 4.0f, 1.0f, -0.25f},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.mMin) + " to " + std::to_string(c.mMax));
        Restart();
        LightInstance& light = MakePoint("lamp", Vector3(0.0f, 0.001f, 0.0f));
        light.SetMinDistance(c.mMin);
        light.SetMaxDistance(c.mMax);
        const float* block = Fill();
        ASSERT_EQ(0, SlotOf(light));
        EXPECT_FLOAT_EQ(c.mBias, block[eLightParam_MinDistance + 3]);
        EXPECT_FLOAT_EQ(c.mSlope, block[eLightParam_InvDeltaDistance + 3]);
    }
}

// Importances 10, 8, 6, 3, 2: the fourth key light fades to (3 - 2) / (6 - 2)
// = 0.25 per pixel, and the 0.75 left of it goes to the harmonics beside the
// fifth light, now a further light.
TEST_F(LightParameterBufferTest, FadingFourthKeyLightSplitsIntoTheHarmonics) {
    MakeRanked("a", Vector3(1.0f, 0.0f, 0.0f), 10.0f);
    MakeRanked("b", Vector3(-1.0f, 0.0f, 0.0f), 8.0f);
    MakeRanked("c", Vector3(0.0f, -1.0f, 0.0f), 6.0f);
    LightInstance& fading = MakeRanked("d", Vector3(0.0f, 0.0f, 1.0f), 3.0f);
    LightInstance& further = MakeRanked("e", Vector3(0.0f, 1.0f, 0.0f), 2.0f);
    const float* block = Fill();
    const int32_t slot = SlotOf(fading);
    ASSERT_GE(slot, 1);
    ASSERT_FLOAT_EQ(0.25f, mpInstance->GetKeyLight(slot).mWeight);
    ASSERT_EQ(1u, mpInstance->GetFurtherLights().size());
    ASSERT_EQ(&further, mpInstance->GetFurtherLights()[0]);
    for (int32_t s = 0; s < LightGroupInstance::kKeyLightCount; ++s)
        EXPECT_FLOAT_EQ(s == slot ? 0.25f : 1.0f, block[eLightParam_ColorCorrection + 3 - s]) << s;

    // Both at distance 1 from a point: fade (1 - (1 - 0.01) / 9.99)^2.
    const float fade = std::pow(1.0f - 0.99f / 9.99f, 2.0f);
    ScalarSH expected;
    AddDirectionalLightSH(expected, Vector3(0.0f, 0.0f, 1.0f), 0.75f * 0.25f, 0.0f);
    AddDirectionalLightSH(expected, Vector3(0.0f, 1.0f, 0.0f), fade, 0.0f);
    for (int32_t k = 0; k < kSHCoefficientCount; ++k) {
        for (int32_t channel = 0; channel < 3; ++channel)
            EXPECT_EQ(0.0f, block[eLightParam_SH0 + 4 * k + channel]) << k;
        EXPECT_NEAR(expected.mCoefficients[k], block[eLightParam_SH0 + 4 * k + 3], 1e-6f) << k;
    }
    EXPECT_TRUE(mFlags & eLightFeature_SH);
}

// Lights standing exactly at the object's centre have no direction: the
// fading key light, the further light, the rim and the shadow light add
// finite values.
TEST_F(LightParameterBufferTest, LightsAtTheReferencePointStayFinite) {
    const float importances[] = {10.0f, 8.0f, 6.0f, 3.0f, 2.0f};
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int32_t i = 0; i < 5; ++i)
        MakeRanked(names[i], Vector3(0.0f, 0.0f, 0.0f), importances[i]).SetRimIntensity(1.0f);
    MakePoint("shadow", Vector3(0.0f, 0.0f, 0.0f), eLightType_PointShadows);
    const float* block = Fill();
    ASSERT_EQ(1u, mpInstance->GetFurtherLights().size());
    for (uint32_t i = 0; i < kLightBlockFloats; ++i)
        EXPECT_TRUE(std::isfinite(block[i])) << i;
    EXPECT_GT(block[eLightParam_SH0 + 3], 0.0f);
}

// Lightmapped batches take diffuse light only from lights dynamic on the
// lightmap; specular is written either way.
TEST_F(LightParameterBufferTest, BakedBlocksSkipStaticDiffuse) {
    struct BakedCase {
        bool mbBaked;
        bool mbDynamicOnLightMap;
        bool mbDiffuse;
    };
    const BakedCase cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    LightInstance& light = MakePoint("lamp", Vector3(0.0f, 0.0f, 1.0f));
    for (const BakedCase& c : cases) {
        SCOPED_TRACE(std::string("baked ") + (c.mbBaked ? "yes" : "no") + ", dynamic " +
                     (c.mbDynamicOnLightMap ? "yes" : "no"));
        light.SetDynamicOnLightMap(c.mbDynamicOnLightMap);
        K3LightInputs inputs;
        inputs.mbBaked = c.mbBaked;
        mFlags = 0;
        const float* block = Fill(inputs);
        EXPECT_EQ(c.mbDiffuse ? 1.0f : 0.0f, block[eLightParam_ColorR + 3]);
        EXPECT_EQ(c.mbDiffuse ? 1.0f : 0.0f, block[eLightParam_Light0Color]);
        EXPECT_EQ(1.0f, block[eLightParam_SpecularColorR + 3]);
        EXPECT_EQ(1.0f, block[eLightParam_Light0SpecularColor]);
        EXPECT_EQ(c.mbDiffuse, bool(mFlags & eLightFeature_Diffuse));
        EXPECT_TRUE(mFlags & eLightFeature_Specular);
    }
}

// Lights without a slot go to the harmonics: point kinds among the further
// lights and directional lights with their direction, ambient kinds only as
// the constant term and without the harmonics bit; a baked block takes none
// of them unless they are dynamic on the lightmap.
TEST_F(LightParameterBufferTest, SlotlessLightsGoToTheHarmonics) {
    struct KindCase {
        LightType mType;
        bool mbBaked;
        bool mbDirection;
        float mLevel;
    };
    // Point kinds half-way to their reach: fade (1 - 2 / 4)^2 = 0.25, times
    // D = 2; a directional light is not faded.
    const KindCase cases[] = {
        {eLightType_PointSimple, false, true, 0.5f},
        {eLightType_LocalAmbientFalloff, false, false, 0.5f},
        {eLightType_Directional, false, true, 2.0f},
        {eLightType_PointSimple, true, true, 0.0f},
        {eLightType_Directional, true, true, 0.0f},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.mType) + (c.mbBaked ? " baked" : ""));
        Restart();
        LightInstance& light = MakePoint("fill", Vector3(0.0f, 0.0f, 2.0f), c.mType);
        light.SetColor(Color(1.0f, 0.0f, 1.0f, 1.0f));
        light.SetMaxDistance(4.0f);
        light.SetMinDistance(0.0f);
        light.SetDiffuseIntensity(2.0f);
        K3LightInputs inputs;
        inputs.mbBaked = c.mbBaked;
        mFlags = 0;
        const float* block = Fill(inputs);
        ASSERT_EQ(0, mpInstance->GetKeyLightCount());
        ScalarSH expected;
        if (c.mbDirection)
            AddDirectionalLightSH(expected, Vector3::Forward, c.mLevel, 0.0f);
        else
            expected.mCoefficients[0] = c.mLevel;
        for (int32_t k = 0; k < kSHCoefficientCount; ++k) {
            EXPECT_NEAR(expected.mCoefficients[k], block[eLightParam_SH0 + 4 * k + 0], 1e-6f) << k;
            EXPECT_EQ(0.0f, block[eLightParam_SH0 + 4 * k + 1]) << k;
        }
        EXPECT_EQ(c.mbDirection && c.mLevel > 0.0f, bool(mFlags & eLightFeature_SH));
    }
}

// A probe sample, saturation-blended about its luminance, tinted and scaled;
// the first four luminances become the reflection's harmonics.
TEST_F(LightParameterBufferTest, ProbeSampleIsTintedIntoTheHarmonics) {
    Color sample[kSHCoefficientCount];
    for (Color& c : sample)
        c = Color(1.0f, 0.0f, 0.0f, 0.5f);
    K3LightInputs inputs;
    inputs.mpLightProbeSH = sample;
    inputs.mLightEnvColor = Color(1.0f, 0.5f, 2.0f, 0.0f);
    inputs.mLightEnvIntensity = 2.0f;
    inputs.mLightEnvSaturation = 0.5f;
    const float* block = Fill(inputs);
    // Luminance 0.3: red (0.7 x 0.5 + 0.3) x 1 x 2, green and blue
    // (-0.3 x 0.5 + 0.3) x tint x 2.
    const float expected[4] = {1.3f, 0.15f, 0.6f, 0.5f};
    for (int32_t k = 0; k < kSHCoefficientCount; ++k)
        for (int32_t channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(expected[channel], block[eLightParam_SH0 + 4 * k + channel], 1e-6f) << k << channel;
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_NEAR(0.6f, block[eLightParam_ReflectionSHParams + k], 1e-6f) << k;
    EXPECT_TRUE(mFlags & eLightFeature_SH);
}

// The reflection's colour is the square root of tint x intensity (negative
// clamped), scaled; its mip count covers the texture's width.
TEST_F(LightParameterBufferTest, ReflectionTerms) {
    struct MipCase {
        int32_t mWidth;
        float mMips;
    };
    const MipCase cases[] = {{-4, 1.0f}, {0, 1.0f}, {2, 1.0f}, {3, 2.0f}, {256, 8.0f}, {257, 9.0f}, {300, 9.0f}};
    K3LightInputs inputs;
    inputs.mReflectionTint = Color(0.25f, 1.0f, -1.0f, 0.0f);
    inputs.mReflectionIntensity = 4.0f;
    for (const MipCase& c : cases) {
        inputs.mReflectionTextureWidth = c.mWidth;
        const float* block = Fill(inputs);
        EXPECT_EQ(c.mMips, block[eLightParam_ReflectionMipCount]) << c.mWidth;
    }
    const float colour[3] = {6.0f, 12.0f, 0.0f};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(colour[i], mBlock[eLightParam_ReflectionColor + i]) << i;
}

// The lights an instance keeps one of: the local ambient joins the
// emission in the first coefficient (when allowed), the lightmap-specular
// light gives its position and strength, the shadow light its direction
// (towards a point shadow light from the object).
TEST_F(LightParameterBufferTest, InstanceWideLights) {
    struct Value {
        uint32_t mOffset;
        float mValue;
    };
    struct WideCase {
        const char* mpName;
        LightType mType;
        Vector3 mPosition;
        std::function<void(LightInstance&)> mSetUp;
        bool mbBaked;
        std::vector<Value> mValues;
    };
    const auto ambient = [](LightInstance& light) {
        light.SetColor(Color(1.0f, 0.0f, 1.0f, 1.0f));
        light.SetIntensity(0.5f);
    };
    const auto none = [](LightInstance&) {};
    const Vector3 kAbove(0.0f, 0.0f, 3.0f);
    const Vector3 kBelow(0.0f, 0.0f, -4.0f);
    const WideCase cases[] = {
        {"local ambient", eLightType_LocalAmbient, kAbove, ambient, false,
         {{eLightParam_SH0 + 0, 0.75f}, {eLightParam_SH0 + 1, 0.25f}, {eLightParam_SH0 + 2, 0.75f},
          {eLightParam_SH0 + 3, 1.0f}}},
        {"local ambient, baked", eLightType_LocalAmbient, kAbove, ambient, true,
         {{eLightParam_SH0 + 0, 0.25f}, {eLightParam_SH0 + 2, 0.25f}, {eLightParam_SH0 + 3, 1.0f}}},
        {"lightmap specular", eLightType_LightmapSpecular, Vector3(1.0f, 2.0f, 3.0f),
         [](LightInstance& light) {
             light.SetIntensity(2.0f);
             light.SetSpecularIntensity(1.5f);
         },
         false,
         {{eLightParam_LightmapSpecularPosition + 0, 1.0f},
          {eLightParam_LightmapSpecularPosition + 1, 2.0f},
          {eLightParam_LightmapSpecularPosition + 2, 3.0f},
          {eLightParam_LightmapSpecularIntensity, 3.0f}}},
        {"point shadows", eLightType_PointShadows, kBelow, none, false,
         {{eLightParam_PrimaryShadowDirection + 0, 0.0f}, {eLightParam_PrimaryShadowDirection + 2, -1.0f}}},
        {"directional shadows", eLightType_DirectionalShadows, kBelow, none, false,
         {{eLightParam_PrimaryShadowDirection + 0, Vector3::Forward.x},
          {eLightParam_PrimaryShadowDirection + 1, Vector3::Forward.y},
          {eLightParam_PrimaryShadowDirection + 2, Vector3::Forward.z}}},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Restart();
        c.mSetUp(MakePoint(c.mpName, c.mPosition, c.mType));
        K3LightInputs inputs;
        inputs.mEmissionColor = Color(0.25f, 0.25f, 0.25f, 1.0f);
        inputs.mbBaked = c.mbBaked;
        const float* block = Fill(inputs);
        for (const Value& v : c.mValues)
            EXPECT_FLOAT_EQ(v.mValue, block[v.mOffset]) << v.mOffset;
    }
}

// The unlit block: nothing but the colour in the first coefficient.
TEST(LightParameterBufferClear, LeavesOnlyTheColour) {
    float block[kLightBlockFloats];
    std::fill(block, block + kLightBlockFloats, 7.0f);
    ClearLightParameterBuffer(block, Color(0.1f, 0.2f, 0.3f, 0.4f));
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (uint32_t i = 0; i < kLightBlockFloats; ++i) {
        const bool bCoefficient = i >= eLightParam_SH0 && i < eLightParam_SH0 + 4;
        EXPECT_EQ(bCoefficient ? colour[i - eLightParam_SH0] : 0.0f, block[i]) << i;
    }
}

} // namespace
