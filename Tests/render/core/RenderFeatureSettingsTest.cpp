/*
 * Tests the global render feature settings: quality level, per-feature switches, name lookup,
 * platform levels and render scale. The fixture drops the settings and shuts the device down
 * around each test, and installs a log as the scene service so that refresh requests can be
 * counted. Level changes are seen from the other side, through the level the post effects' pass
 * table was last built for. Apart from the test of the neutral answers, each test must call
 * InitRenderFeatures before its queries mean anything.
 */
#include "GameEngine/render/core/EffectFeatures.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/PostEffects.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderPreferenceService.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the refreshes the settings ask of the scene layer.
class RefreshLog final : public RenderPreferenceService {
public:
    // Keeps the flags of each call in order, so a test can check both how many refreshes were
    // asked for and what they covered.
    void MarkRenderObjectsForUpdate(uint32_t flags) override { mRefreshes.push_back(flags); }
    void UpdateLights(uint32_t) override {}
    void RelayoutText() override {}
    void UnloadTexturesForQuality() override {}

    std::vector<uint32_t> mRefreshes;
};

// No device: the capabilities are those the test sets.
class RenderFeatureSettingsTest : public testing::Test {
protected:
    // Settings and capabilities are global and outlive a test, so whatever an earlier one left is
    // cleared before this one starts.
    void SetUp() override {
        DestroyRenderFeatures();
        RenderDevice::Shutdown();
    }
    // Runs before the fixture's members are destroyed, so the settings go away while the log is
    // still installed as the service.
    void TearDown() override {
        DestroyRenderFeatures();
        RenderDevice::Shutdown();
    }

    // Bit f set when render feature f is enabled.
    static uint32_t EnabledMask() {
        uint32_t mask = 0;
        for (int32_t feature = 0; feature < kRenderFeatureCount; ++feature)
            if (IsRenderFeatureEnabled(feature))
                mask |= 1u << feature;
        return mask;
    }

    // Must be declared before mScope, which is built from it; members are destroyed in reverse
    // order, so the log also outlives its installation.
    RefreshLog mLog;
    ScopedService<RenderPreferenceService> mScope{mLog};
};

TEST_F(RenderFeatureSettingsTest, WithoutSettingsEveryQueryIsNeutral) {
    EXPECT_EQ(-1, GetRenderQualityLevel());
    EXPECT_EQ(eEffectQuality_Low, GetRenderTechnique());
    EXPECT_EQ(0u, EnabledMask());
    EXPECT_FALSE(IsRenderFeatureEnabled(-1));
    EXPECT_EQ(1.0f, GetRenderScale());
    EXPECT_FALSE(IsRenderScaled());
    EXPECT_EQ(-1, FindRenderFeature(Symbol("dof")));
    EXPECT_EQ(0u, GetPlatformQualityLevels(kEffectPlatformPC));
    EXPECT_EQ(0u, GetRunningPlatformQualityLevels());

    // 7 is only a marker: if SetRenderQualityLevel(1) reached the post effects, the table's level
    // would no longer read 7.
    PostEffects::BuildPassTable(7);
    SetRenderQualityLevel(1);
    SetRenderFeatureEnabled(eRenderFeature_Glow, false);
    SetRenderScale(0.5f);
    EXPECT_EQ(-1, GetRenderQualityLevel());
    EXPECT_EQ(7, PostEffects::GetPassTableLevel()) << "no level change reached the post effects";
    EXPECT_TRUE(mLog.mRefreshes.empty());
    EXPECT_EQ(1.0f, GetRenderScale());
}

// Which features each level turns on, by the device capabilities 2
// (readable depth-stencil), 18 (mixed-format targets) and 19.
TEST_F(RenderFeatureSettingsTest, LevelsTurnOnFeaturesByCapability) {
    // Masks are read as in EnabledMask. At level 0 the readable depth-stencil adds bit 8, 0xFF to
    // 0x1FF. At level 1 mixed formats add bit 6, 0x9F to 0xDF, and capability 19 adds bits 9 and
    // 10, giving 0x69F. With all three, level 1 is 0x9F + 0x40 + 0x600 = 0x6DF, while level 0
    // gains only bit 8.
    const struct {
        std::vector<uint32_t> mCapabilities;
        uint32_t mLevel0, mLevel1;
    } cases[] = {
        {{}, 0xFF, 0x9F},
        {{RenderDevice::eCap_ReadableDepthStencil}, 0x1FF, 0x9F},
        {{RenderDevice::eCap_MixedTargetFormats}, 0xFF, 0xDF},
        {{RenderDevice::eCap_Fixed19}, 0xFF, 0x69F},
        {{RenderDevice::eCap_ReadableDepthStencil, RenderDevice::eCap_MixedTargetFormats, RenderDevice::eCap_Fixed19},
         0x1FF, 0x6DF},
        // Capabilities the table does not read change nothing.
        {{RenderDevice::eCap_ReadableDepth, RenderDevice::eCap_FourTargets}, 0xFF, 0x9F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCapabilities.size());
        // Clears the capabilities of the row before. Without this the last row would inherit the
        // readable depth-stencil and give 0x1FF at level 0 instead of 0xFF.
        RenderDevice::Shutdown();
        for (const uint32_t capability : c.mCapabilities)
            RenderDevice::SetCapability(capability);
        InitRenderFeatures();
        EXPECT_EQ(c.mLevel0, EnabledMask());
        SetRenderQualityLevel(1);
        EXPECT_EQ(c.mLevel1, EnabledMask());
        // InitRenderFeatures leaves existing settings alone, so they must be dropped for the next
        // row to start at level 0 again.
        DestroyRenderFeatures();
    }
}

TEST_F(RenderFeatureSettingsTest, StartsAtLevelZeroOnPCAndSwitchesLevels) {
    // Builds the table for a level other than 0, so finding 0 after the start proves that
    // InitRenderFeatures passed its level on.
    PostEffects::BuildPassTable(-1);
    InitRenderFeatures();
    EXPECT_EQ(0, GetRenderQualityLevel());
    EXPECT_EQ(eEffectQuality_High, GetRenderTechnique());
    EXPECT_TRUE(IsRenderFeatureEnabled(eRenderFeature_MotionBlur));
    EXPECT_EQ(0, PostEffects::GetPassTableLevel()) << "the first level is set as a change";

    SetRenderQualityLevel(1);
    EXPECT_EQ(1, GetRenderQualityLevel());
    EXPECT_FALSE(IsRenderFeatureEnabled(eRenderFeature_MotionBlur));
    EXPECT_EQ(eEffectQuality_Low, GetRenderTechnique());
    EXPECT_EQ(1, PostEffects::GetPassTableLevel());

    // The same level again tells nobody.
    PostEffects::BuildPassTable(7);
    // The quality level is already 1 while the table was just built for 7; a repeated notification
    // would bring the table back to 1.
    SetRenderQualityLevel(1);
    EXPECT_EQ(7, PostEffects::GetPassTableLevel());

    // Levels are not range-checked; one outside the table turns nothing on.
    SetRenderQualityLevel(5);
    EXPECT_EQ(5, GetRenderQualityLevel());
    EXPECT_EQ(5, PostEffects::GetPassTableLevel());
    EXPECT_EQ(eEffectQuality_Low, GetRenderTechnique());
    EXPECT_EQ(0u, EnabledMask());
    EXPECT_TRUE(mLog.mRefreshes.empty()) << "a level change refreshes no render object";
}

TEST_F(RenderFeatureSettingsTest, OnlyAChangeOfTheDisabledBitRefreshesTheScenes) {
    InitRenderFeatures();
    // The refresh count is a running total, since the log is not cleared between rows. Glow goes
    // 0, 1, 1, 2: enabling what was never disabled and disabling twice add nothing. The two ids
    // just outside the range, -1 and kRenderFeatureCount, are ignored and read as disabled.
    const struct {
        int32_t mFeature;
        bool mbEnabled;
        size_t mRefreshes;  // in all, after this row
        bool mbEnabledAfter;
    } cases[] = {
        {eRenderFeature_Glow, true, 0, true},    // never disabled: nothing
        {eRenderFeature_Glow, false, 1, false},  // disabled
        {eRenderFeature_Glow, false, 1, false},  // disabled twice: one refresh
        {eRenderFeature_Glow, true, 2, true},    // enabled again
        {eRenderFeature_MotionBlur, false, 3, false},
        {-1, false, 3, false},
        {kRenderFeatureCount, false, 3, false},
    };
    for (const auto& c : cases) {
        SetRenderFeatureEnabled(c.mFeature, c.mbEnabled);
        EXPECT_EQ(c.mRefreshes, mLog.mRefreshes.size()) << c.mFeature << " " << c.mbEnabled;
        EXPECT_EQ(c.mbEnabledAfter, IsRenderFeatureEnabled(c.mFeature)) << c.mFeature;
    }
    for (const uint32_t flags : mLog.mRefreshes)
        EXPECT_EQ(0x3FFu, flags);

    // What the user turned off stays off at the other level, and a second
    // start leaves the settings as they are.
    SetRenderQualityLevel(1);
    // Motion blur is on by default at level 0, so finding it off after the return to this level
    // can only come from the switch set above.
    SetRenderQualityLevel(0);
    InitRenderFeatures();
    EXPECT_FALSE(IsRenderFeatureEnabled(eRenderFeature_MotionBlur));
    EXPECT_TRUE(IsRenderFeatureEnabled(eRenderFeature_Glow));

    // A restart starts from the defaults.
    DestroyRenderFeatures();
    // The settings are made anew here, so the switch that survived the level changes and the
    // second start is gone.
    InitRenderFeatures();
    EXPECT_TRUE(IsRenderFeatureEnabled(eRenderFeature_MotionBlur));
}

TEST_F(RenderFeatureSettingsTest, FeaturesAreFoundByName) {
    // The names are found only while the settings exist; before this call even "dof" gives -1.
    InitRenderFeatures();
    const struct {
        const char* mpName;
        int32_t mFeature;
    } cases[] = {
        {"normalmap", eRenderFeature_NormalMap},
        {"shadows", eRenderFeature_Shadows},
        {"shadowshq", eRenderFeature_ShadowsHQ},
        {"dof", eRenderFeature_DOF},
        {"glow", eRenderFeature_Glow},
        {"motionblur", eRenderFeature_MotionBlur},
        {"brush", eRenderFeature_Brush},
        {"lowresalpha", eRenderFeature_LowResAlpha},
        {"lineardepth", eRenderFeature_LinearDepth},
        {"shadowlineardepth", eRenderFeature_ShadowLinearDepth},
        {"particlelineardepth", eRenderFeature_ParticleLinearDepth},
        {"MotionBlur", eRenderFeature_MotionBlur},  // Symbols ignore case
        {"motion blur", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mFeature, FindRenderFeature(Symbol(c.mpName))) << c.mpName;
}

TEST_F(RenderFeatureSettingsTest, PlatformsAllowTheirLevels) {
    InitRenderFeatures();
    // By platform id: None, All, PC, Wii, Xbox, PS3, Mac, iPhone, Android,
    // Vita, Linux, PS4, XBOne, WiiU, Win10.
    const uint32_t expected[kEffectPlatformCount] = {0, 0, 3, 0, 1, 1, 3, 2, 2, 2, 3, 1, 1, 1, 3};
    // The platform id is the index into the expected values. Ids just outside the table give 0,
    // the same answer as None and All, and the running platform's answer equals the PC entry, 3.
    for (int32_t platform = 0; platform < kEffectPlatformCount; ++platform)
        EXPECT_EQ(expected[platform], GetPlatformQualityLevels(platform)) << platform;
    EXPECT_EQ(0u, GetPlatformQualityLevels(-1));
    EXPECT_EQ(0u, GetPlatformQualityLevels(kEffectPlatformCount));
    EXPECT_EQ(3u, GetRunningPlatformQualityLevels());
}

TEST_F(RenderFeatureSettingsTest, TheSceneIsScaledBelowOne) {
    InitRenderFeatures();
    // The limit is strict: 0.999 counts as scaled and 1.0 does not. The setter keeps 1.5 as given,
    // whereas the script function RenderSetScale brings values above 1 down to 1.
    const struct {
        float mScale;
        bool mbScaled;
    } cases[] = {{0.5f, true}, {1.0f, false}, {0.999f, true}, {1.5f, false}, {0.05f, true}};
    for (const auto& c : cases) {
        SetRenderScale(c.mScale);
        EXPECT_EQ(c.mScale, GetRenderScale());
        EXPECT_EQ(c.mbScaled, IsRenderScaled()) << c.mScale;
    }
}

} // namespace
