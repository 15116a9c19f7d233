// The GPU tier and vendor: nothing classifies the adapter, so both stay
// unknown, and only the unknown values have names.

#include "GameEngine/render/core/GPUClass.h"

#include <gtest/gtest.h>

namespace {

TEST(GPUClass, TierAndVendorStayUnknown) {
    EXPECT_EQ(eGPUTier_Unknown, GetGPUTier());
    EXPECT_EQ(eGPUVendor_Unknown, GetGPUVendor());
    EXPECT_NE(6, GetGPUVendor()) << "the text renderer's vendor test never holds";
}

TEST(GPUClass, OnlyTheUnknownValuesHaveNames) {
    struct NameCase {
        int32_t mValue;
        const char* mpTier;
        const char* mpVendor;
    };
    const NameCase cases[] = {
        {0, "UnknownGPU", "UnknownVendor"},
        {1, nullptr, nullptr},
        {6, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.mValue);
        const char* const tier = GetGPUTierName(c.mValue);
        const char* const vendor = GetGPUVendorName(c.mValue);
        EXPECT_STREQ(c.mpTier, tier);
        EXPECT_STREQ(c.mpVendor, vendor);
    }
}

// Each class's values give its quality, at both ends of the class.
TEST(GPUClass, QualityFollowsTheClassOfTheTier) {
    struct QualityCase {
        int32_t mTier;
        int32_t mQuality;
    };
    const QualityCase cases[] = {
        {-5, 2}, {0, 2},             // unknown
        {1, 0},  {9, 0},             // low-end mobile
        {10, 1}, {18, 1},            // medium mobile
        {19, 2}, {25, 2},            // high-end mobile
        {26, 3}, {27, 3},            // ultra high-end mobile
        {28, 2},                     // low-end desktop
        {29, 3},                     // medium standard
        {30, 4}, {31, 4}, {1000, 4}, // high-end standard
    };
    for (const QualityCase& c : cases) {
        SCOPED_TRACE(c.mTier);
        EXPECT_EQ(c.mQuality, GetGPUQuality(c.mTier));
    }
}

} // namespace
