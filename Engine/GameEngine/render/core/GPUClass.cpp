/*
 * Answers tier and vendor queries with constants, and maps a tier to a quality level by walking
 * ascending thresholds, so the order of the tests matters.
 */
#include "GameEngine/render/core/GPUClass.h"

int32_t GetGPUTier() {
    return eGPUTier_Unknown;
}

int32_t GetGPUQuality(int32_t tier) {
    if (tier <= eGPUTier_Unknown)
        return 2;
    if (tier < eGPUTier_FirstMediumMobile)
        return 0;
    if (tier < eGPUTier_FirstHighEndMobile)
        return 1;
    if (tier < eGPUTier_FirstUltraHighEndMobile)
        return 2;
    if (tier < eGPUTier_LowEndDesktop)
        return 3;
    // Quality does not rise steadily with the tier: 27 gives 3, 28 gives 2 and 29 gives 3.
    if (tier == eGPUTier_LowEndDesktop)
        return 2;
    if (tier == eGPUTier_MediumStandard)
        return 3;
    return 4;
}

int32_t GetGPUVendor() {
    return eGPUVendor_Unknown;
}

const char* GetGPUTierName(int32_t tier) {
    return tier == eGPUTier_Unknown ? "UnknownGPU" : nullptr;
}

const char* GetGPUVendorName(int32_t vendor) {
    return vendor == eGPUVendor_Unknown ? "UnknownVendor" : nullptr;
}
