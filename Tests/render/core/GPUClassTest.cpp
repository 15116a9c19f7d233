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

} // namespace
